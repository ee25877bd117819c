// Screenshots: the display memory, as scaled and rotated on the device, saved upright as TGA.
#include "frontend/screenshot.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/atomic_file.h"
#include "frontend/device.h"
#include "frontend/settings.h"
#include "platform/gapi.h"
#include "video/pixel.h"

int32_t ScreenshotCounter;

std::string ScreenshotPath(int32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "Screen%.3d.tga", static_cast<int>(number));
  std::string folder = PlatformSettings.RootFolder.empty() ? "." : PlatformSettings.RootFolder;
  if (folder.back() != '/') folder += '/';
  return folder + name;
}

namespace {

int32_t WriteTga(const std::string& path, const uint8_t* origin, std::vector<uint8_t>& row,
                 std::string* error) {
  const DisplayGeometryRecord& g = DisplayGeometry;
  AtomicFile out(path);
  // No identification field, no colour map, uncompressed true colour, 24 bits per pixel,
  // origin at the bottom left: rows run from the bottom display row up.
  uint8_t header[18] = {0, 0, 2};
  header[12] = static_cast<uint8_t>(g.Width);
  header[13] = static_cast<uint8_t>(g.Width >> 8);
  header[14] = static_cast<uint8_t>(g.Height);
  header[15] = static_cast<uint8_t>(g.Height >> 8);
  header[16] = 24;
  bool ok = out.Write(header, sizeof header);
  for (int64_t y = static_cast<int64_t>(g.Height) - 1; y >= 0; --y) {
    const uint8_t* at = origin + y * g.YPitch;
    for (uint32_t x = 0; x < g.Width; ++x, at += g.XPitch) {
      DevicePixel p;
      std::memcpy(&p, at, sizeof p);
      row[3 * x] = static_cast<uint8_t>(p << 3);
      row[3 * x + 1] = static_cast<uint8_t>((p >> 3) & 0xFC);
      row[3 * x + 2] = static_cast<uint8_t>((p >> 8) & 0xF8);
    }
    ok = ok && out.Write(row.data(), row.size());
  }
  if (ok && out.Commit()) return 0;
  if (error != nullptr) *error = out.Error();
  return 1;
}

// Any entry of the name is taken, whatever it is (a FIFO is not opened, which would wait for
// a writer; a link is not followed), so a screenshot never writes over anything.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

int32_t ScreenshotWriteTga(const std::string& path, const uint8_t* origin, std::string* error) {
  std::vector<uint8_t> row;
  try {
    row.assign(3 * static_cast<size_t>(DisplayGeometry.Width), 0);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return WriteTga(path, origin, row, error);
}

int32_t SaveScreenshot(std::string* error) {
  std::vector<uint8_t> row;
  try {
    row.assign(3 * static_cast<size_t>(DisplayGeometry.Width), 0);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  const uint8_t* origin = static_cast<const uint8_t*>(GXBeginDraw());
  const bool viaGapi = origin != nullptr;
  // A display found through the raw frame buffer is not reachable through the game API; its
  // pointer stays valid for the whole process, so read it directly.
  if (!viaGapi && DisplayIsRaw) origin = DisplayPointer;
  if (!origin) {
    if (error != nullptr) *error = "no display memory";
    return 1;
  }

  std::string name = ScreenshotPath(ScreenshotCounter);
  while (Exists(name)) {
    ++ScreenshotCounter;
    // At 1000 the search stops and the last name tried is overwritten.
    if (ScreenshotCounter >= 1000) break;
    name = ScreenshotPath(ScreenshotCounter);
  }
  int32_t result = WriteTga(name, origin, row, error);
  if (result != 0 && error != nullptr) *error = name + ": " + *error;
  if (viaGapi) GXEndDraw();
  return result;
}
