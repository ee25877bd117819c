// Captures the native picture from the line-output hook or from FrameBuffer.
#include "video/capture.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "video/fast_renderer.h"

namespace {

struct CaptureState {
  LineOutputFn next = nullptr;
  DevicePixel lines[224][320] = {};
  uint8_t handed[224] = {};  // 0: not handed over, 1: 40-cell line, 2: 32-cell line
};
CaptureState Capture;

void Assemble(NativeFrame& frame, bool narrow) {
  frame.Width = narrow ? 256 : 320;
  frame.Height = 224;
  const int32_t skip = narrow ? 32 : 0;
  for (int32_t y = 0; y < 224; ++y)
    std::memcpy(&frame.Pixels[y * frame.Width], &Capture.lines[y][skip],
                sizeof(DevicePixel) * frame.Width);
}

}  // namespace

void CaptureBegin(LineOutputFn next) {
  Capture.next = next;
  std::memset(Capture.lines, 0, sizeof(Capture.lines));
  std::memset(Capture.handed, 0, sizeof(Capture.handed));
}

int32_t CaptureLineHook(int32_t line, const DevicePixel* pixels) {
  if (line >= 0 && line < 224) {
    std::memcpy(Capture.lines[line], pixels, sizeof(Capture.lines[line]));
    Capture.handed[line] = (Machine.Video.Reg[12] & 1) ? 1 : 2;
  }
  return Capture.next ? Capture.next(line, pixels) : 0;
}

void CaptureFinish(NativeFrame& frame) {
  bool any = false, narrow = true;
  for (uint8_t h : Capture.handed) {
    if (h == 1) narrow = false;
    if (h) any = true;
  }
  Assemble(frame, any && narrow);
}

void CaptureFrameBuffer(NativeFrame& frame) {
  const bool wide = Machine.Video.Reg[12] & 1;
  for (int32_t y = 0; y < 224; ++y)
    std::memcpy(Capture.lines[y], FrameBufferLine(y, wide), sizeof(Capture.lines[y]));
  Assemble(frame, !wide);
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

int32_t WriteFramePpm(const NativeFrame& frame, const char* path) {
  const std::string temp = std::string(path) + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return 1;
  std::fprintf(f, "P6\n%d %d\n255\n", frame.Width, frame.Height);
  bool ok = true;
  uint8_t row[320 * 3];
  for (int32_t y = 0; y < frame.Height && ok; ++y) {
    for (int32_t x = 0; x < frame.Width; ++x) {
      const DevicePixel p = frame.Pixels[y * frame.Width + x];
      const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
      row[3 * x] = uint8_t(r << 3 | r >> 2);
      row[3 * x + 1] = uint8_t(g << 2 | g >> 4);
      row[3 * x + 2] = uint8_t(b << 3 | b >> 2);
    }
    ok = std::fwrite(row, 3, frame.Width, f) == size_t(frame.Width);
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), path) != 0) {
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
