// A simulated device display for the line-writer and screenshot tests: the profile's memory
// through the display records, lines of known content, and which pixels a run wrote.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "frontend/device.h"
#include "frontend/line_writers.h"
#include "frontend/settings.h"
#include "platform/device_profile.h"
#include "platform/gapi.h"

using Line = std::array<DevicePixel, 320>;

constexpr DevicePixel kSentinelA = 0xAAAA;
constexpr DevicePixel kSentinelB = 0x5555;

// Picture position pos of line l; never one of the sentinels.
inline DevicePixel Content(int32_t line, int32_t pos) {
  uint32_t h = static_cast<uint32_t>(line * 1000 + pos + 7) * 2654435761u;
  DevicePixel v = static_cast<DevicePixel>(h >> 16);
  if (v == kSentinelA || v == kSentinelB || v == 0) v ^= 0x0101;
  return v;
}

// The handed-over line: 40-cell positions 0-319, or 32-cell positions -32 to 287 with the
// 32 pixels at either side black.
inline Line MakeLine(int32_t line, bool h40) {
  Line l{};
  for (int32_t i = 0; i < 320; ++i) {
    if (h40)
      l[i] = Content(line, i);
    else
      l[i] = (i < 32 || i >= 288) ? 0 : Content(line, i - 32);
  }
  return l;
}

// The value at picture position pos as the writer sees it (black outside a 32-cell picture).
inline DevicePixel Src(int32_t line, int32_t pos, bool h40) {
  if (!h40 && (pos < 0 || pos > 255)) return 0;
  return Content(line, pos);
}

inline DevicePixel Avg(DevicePixel a, DevicePixel b) {
  return static_cast<DevicePixel>(((a >> 1) & 0x7BEF) + ((b >> 1) & 0x7BEF));
}

class DisplayFixture {
 public:
  void UseProfile(const char* name) {
    ASSERT_EQ(DeviceProfileSelect(name), 0);
    const DeviceProfile& p = CurrentDeviceProfile();
    DisplayGeometry = {p.Width, p.Height, p.XPitch, p.YPitch, 16, kfDirect565};
    DisplayPointer = DeviceDisplayOrigin();
    DefaultKeys = GXGetDefaultKeys(GX_NORMALKEYS);
    SettingsSetDefaults();
    CoreOptions = 0;
    std::memset(&Machine.Video, 0, sizeof Machine.Video);
    std::memset(PrevLineCopy, 0, sizeof PrevLineCopy);
    Portrait176Group = Portrait176Phase = 0;
  }
  int32_t W() const { return static_cast<int32_t>(DisplayGeometry.Width); }
  int32_t H() const { return static_cast<int32_t>(DisplayGeometry.Height); }
  static void SetMode(bool h40) { Machine.Video.Reg[12] = h40 ? 0x81 : 0x00; }

  DevicePixel Get(int32_t x, int32_t y) const {
    DevicePixel v;
    std::memcpy(&v,
                DisplayPointer + static_cast<ptrdiff_t>(x) * DisplayGeometry.XPitch +
                    static_cast<ptrdiff_t>(y) * DisplayGeometry.YPitch,
                sizeof v);
    return v;
  }
  void Fill(DevicePixel v) {
    for (int32_t y = 0; y < H(); ++y) {
      for (int32_t x = 0; x < W(); ++x) {
        std::memcpy(DisplayPointer + static_cast<ptrdiff_t>(x) * DisplayGeometry.XPitch +
                        static_cast<ptrdiff_t>(y) * DisplayGeometry.YPitch,
                    &v, sizeof v);
      }
    }
  }
  // The picture in (x, y) order.
  std::vector<DevicePixel> Snapshot() const {
    std::vector<DevicePixel> img(static_cast<size_t>(W()) * H());
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x) img[static_cast<size_t>(y) * W() + x] = Get(x, y);
    return img;
  }

  // Runs the lines twice, over two different backgrounds; a pixel was written when both runs
  // left the same value in it.
  void Capture(LineOutputFn fn, const std::vector<int32_t>& lines, bool h40) {
    SetMode(h40);
    std::vector<DevicePixel> runs[2];
    const DevicePixel backgrounds[2] = {kSentinelA, kSentinelB};
    for (int r = 0; r < 2; ++r) {
      Fill(backgrounds[r]);
      std::memset(PrevLineCopy, 0, sizeof PrevLineCopy);
      Portrait176Group = Portrait176Phase = 0;
      for (int32_t l : lines) {
        Line px = MakeLine(l, h40);
        fn(l, px.data());
      }
      runs[r] = Snapshot();
    }
    image = runs[0];
    written.assign(image.size(), false);
    for (size_t i = 0; i < image.size(); ++i) written[i] = runs[0][i] == runs[1][i];
  }
  bool Written(int32_t x, int32_t y) const { return written[static_cast<size_t>(y) * W() + x]; }
  DevicePixel Pixel(int32_t x, int32_t y) const { return image[static_cast<size_t>(y) * W() + x]; }
  size_t WrittenCount() const {
    size_t n = 0;
    for (bool w : written) n += w;
    return n;
  }

  std::vector<DevicePixel> image;
  std::vector<bool> written;
};
