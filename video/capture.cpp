// Captures the native picture from the line-output hook or from FrameBuffer.
#include "video/capture.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/atomic_file.h"
#include "core/machine.h"
#include "video/fast_renderer.h"
#include "video/line_renderer.h"

namespace {

// One capture runs at a time through this shared state: CaptureBegin clears it, the hook fills it
// line by line and CaptureFinish reads it out.
struct CaptureState {
  LineOutputFn next = nullptr;
  DevicePixel lines[480][320] = {};
  uint8_t handed[480] = {};  // 0: not handed over, 1: 40-cell line, 2: 32-cell line
  int32_t height = 224;      // of the tallest picture a line was handed over in
  bool doubled = false;      // a line was handed over in double resolution
};
CaptureState Capture;

// A narrow picture lies in the middle of its 320-pixel line, 32 + 256 + 32, so the copy starts at
// column 32. Rows are packed by the new width: row 1 of a narrow frame starts at Pixels[256].
void Assemble(NativeFrame& frame, bool narrow, int32_t height) {
  frame.Width = narrow ? 256 : 320;
  frame.Height = height;
  const int32_t skip = narrow ? 32 : 0;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(&frame.Pixels[y * frame.Width], &Capture.lines[y][skip],
                sizeof(DevicePixel) * frame.Width);
}

}  // namespace

void CaptureBegin(LineOutputFn next) {
  Capture.next = next;
  std::memset(Capture.lines, 0, sizeof(Capture.lines));
  std::memset(Capture.handed, 0, sizeof(Capture.handed));
  Capture.height = 224;
  Capture.doubled = false;
}

// `pixels` must hold a full 320 pixels even for a 32-cell line. A line outside 0-479 is not
// recorded but still goes on to `next`, under its original number.
int32_t CaptureLineHook(int32_t line, const DevicePixel* pixels) {
  // From the line renderer the line of the picture; otherwise the line as given.
  const int32_t at = HandedPictureLine >= 0 ? HandedPictureLine : line;
  if (at >= 0 && at < 480) {
    std::memcpy(Capture.lines[at], pixels, sizeof(Capture.lines[at]));
    Capture.handed[at] = (Machine.Video.Reg[12] & 1) ? 1 : 2;
    // Only lines from the line renderer can raise the height; others recorded at 224 or below it
    // are cut off unless it has been raised.
    if (HandedPictureLine >= 0) {
      const int32_t height = PictureLines();
      if (height > Capture.height) Capture.height = height;
      if ((Machine.Video.Reg[12] & 6) == 6) Capture.doubled = true;
    }
  }
  return Capture.next ? Capture.next(line, pixels) : 0;
}

void CaptureFinish(NativeFrame& frame) {
  // With no line handed over, `narrow` stays true, and `any` then makes the black frame 320 wide.
  bool any = false, narrow = true;
  for (uint8_t h : Capture.handed) {
    if (h == 1) narrow = false;
    if (h) any = true;
  }
  if (Capture.doubled)
    for (int32_t y = 0; y < Capture.height; ++y)
      if (!Capture.handed[y]) std::memcpy(Capture.lines[y], WovenLine(y), sizeof(Capture.lines[y]));
  Assemble(frame, any && narrow, Capture.height);
}

// The rows pass through the capture's own line buffer, so a call between CaptureBegin and
// CaptureFinish would overwrite lines already recorded.
void CaptureFrameBuffer(NativeFrame& frame) {
  const bool wide = Machine.Video.Reg[12] & 1;
  for (int32_t y = 0; y < 224; ++y)
    std::memcpy(Capture.lines[y], FrameBufferLine(y, wide), sizeof(Capture.lines[y]));
  Assemble(frame, !wide, 224);
}

uint64_t FrameHash(const NativeFrame& frame) {
  uint64_t h = 0xcbf29ce484222325ull;
  const int32_t count = frame.Width * frame.Height;
  for (int32_t i = 0; i < count; ++i) {
    const DevicePixel p = frame.Pixels[i];
    h = (h ^ (p & 0xFF)) * 0x100000001b3ull;
    h = (h ^ (p >> 8)) * 0x100000001b3ull;
  }
  return h;
}

int32_t WriteFramePpm(const NativeFrame& frame, const char* path, std::string* error) {
  AtomicFile out(path);
  char header[32];
  const int length = std::snprintf(header, sizeof(header), "P6\n%d %d\n255\n", frame.Width,
                                   frame.Height);
  bool ok = out.Write(header, static_cast<size_t>(length));
  uint8_t row[320 * 3];
  for (int32_t y = 0; y < frame.Height && ok; ++y) {
    for (int32_t x = 0; x < frame.Width; ++x) {
      const DevicePixel p = frame.Pixels[y * frame.Width + x];
      const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
      // Repeating the top bits makes full scale reach 255: red 31 gives 248 | 7, green 63 gives
      // 252 | 3. Red 16 gives 128 | 4 = 132.
      row[3 * x] = uint8_t(r << 3 | r >> 2);
      row[3 * x + 1] = uint8_t(g << 2 | g >> 4);
      row[3 * x + 2] = uint8_t(b << 3 | b >> 2);
    }
    ok = out.Write(row, 3 * static_cast<size_t>(frame.Width));
  }
  // Commit runs only if the header and all rows were written.
  if (ok && out.Commit()) return 0;
  if (error != nullptr) *error = out.Error();
  return 1;
}
