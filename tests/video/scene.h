// A small scene builder for the renderer tests: VDP memories and registers written directly,
// pictures rendered by either renderer and captured as the display would receive them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "core/machine.h"
#include "video/capture.h"
#include "video/fast_renderer.h"
#include "video/line_renderer.h"
#include "video/palette.h"

namespace scene {

// Word indexes of the tables the tests use (VDP byte address / 2); none overlaps another, even
// with 8 KiB planes.
constexpr uint32_t kNameA = 0xC000 / 2;    // register 2 = 0x30
constexpr uint32_t kNameB = 0xE000 / 2;    // register 4 = 0x07
constexpr uint32_t kWindow = 0xB000 / 2;   // register 3 = 0x2C
constexpr uint32_t kSprites = 0xA800 / 2;  // register 5 = 0x54
constexpr uint32_t kHScroll = 0xAC00 / 2;  // register 13 = 0x2B

// A fresh machine in 40-cell mode with display on, 64 x 32 planes and the tables above; palette
// line l colour v is CRAM word (l * 16 + v) so every entry is distinct.
inline void Reset() {
  std::memset(&Machine, 0, sizeof(Machine));
  SkipLines = 0;
  SpriteDotOverflow = 0;
  CoreOptions = 0xFFFFFFFFu;
  uint8_t* r = Machine.Video.Reg;
  r[1] = 0x44;
  r[2] = 0x30;
  r[3] = 0x2C;
  r[4] = 0x07;
  r[5] = 0x54;
  r[12] = 0x81;
  r[13] = 0x2B;
  r[15] = 2;
  r[16] = 0x01;  // 64 x 32 cells
  for (int i = 0; i < 64; ++i) {
    // Distinct colours: red and green from the index, blue 7 only for entry 0 of each line.
    const uint16_t word =
        uint16_t(((i & 7) << 1) | (((i >> 3) & 7) << 5) | ((i % 16 == 0) ? 0xE00 : 0));
    Machine.Cram[i] = word;
    Machine.HighPal[i] = CramToPixel(word);
  }
}

inline DevicePixel Pal(int line, int colour) {
  return Machine.HighPal[16 * line + colour];
}

// Pattern p: eight rows of eight colour digits (hex), e.g. "12345678".
inline void Pattern(uint32_t p, std::initializer_list<const char*> rows) {
  int r = 0;
  for (const char* s : rows) {
    uint32_t bits = 0;
    for (int k = 0; k < 8; ++k) {
      const char c = s[k];
      bits = bits << 4 | uint32_t(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    Machine.Vram[16 * p + 2 * r] = uint16_t(bits >> 16);
    Machine.Vram[16 * p + 2 * r + 1] = uint16_t(bits);
    ++r;
  }
}

// Pattern p filled with one colour.
inline void Solid(uint32_t p, uint32_t colour) {
  for (int i = 0; i < 16; ++i) Machine.Vram[16 * p + i] = uint16_t(colour * 0x1111u);
}

// Name-table entry.
inline uint16_t Tile(uint32_t pattern, uint32_t pal = 0, bool pri = false, bool hf = false,
                     bool vf = false) {
  return uint16_t(pattern | pal << 13 | (pri ? 0x8000 : 0) | (hf ? 0x800 : 0) | (vf ? 0x1000 : 0));
}

// Fills a whole name table of `cols` x `rows` cells with one entry.
inline void FillTable(uint32_t base, uint32_t cols, uint32_t rows, uint16_t entry) {
  for (uint32_t i = 0; i < cols * rows; ++i) Machine.Vram[(base + i) & 0x7FFF] = entry;
}

inline void Put(uint32_t base, uint32_t width, uint32_t row, uint32_t col, uint16_t entry) {
  Machine.Vram[(base + row * width + col) & 0x7FFF] = entry;
}

// Sprite entry n at screen (x, y), size in cells, link, attribute word.
inline void Sprite(uint32_t n, int x, int y, int w, int h, uint32_t link, uint16_t attr) {
  uint16_t* e = &Machine.Vram[kSprites + 4 * n];
  e[0] = uint16_t((y + 128) & 0x1FF);
  e[1] = uint16_t((w - 1) << 10 | (h - 1) << 8 | link);
  e[2] = attr;
  e[3] = uint16_t((x + 128) & 0x1FF);
}

// The whole frame through the line renderer, captured as handed over.
inline void RenderAccurate(NativeFrame& frame) {
  CaptureBegin(nullptr);
  LineOutputHook = CaptureLineHook;
  for (int32_t y = 0; y < 224; ++y) RenderLine(y);
  LineOutputHook = nullptr;
  CaptureFinish(frame);
}

inline void RenderFast(NativeFrame& frame) {
  RenderFrameFast();
  CaptureFrameBuffer(frame);
}

inline DevicePixel At(const NativeFrame& f, int x, int y) {
  return f.Pixels[y * f.Width + x];
}

// A fresh scene per test and a frame drawn by the renderer under test.
template <void (*RenderFn)(NativeFrame&)>
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    frame = std::make_unique<NativeFrame>();
  }
  void Render() { RenderFn(*frame); }
  DevicePixel Px(int x, int y) const { return At(*frame, x, y); }
  uint8_t* reg = Machine.Video.Reg;
  std::unique_ptr<NativeFrame> frame;
};

// The window placement scene: plane A all colour 1, the window all colour 2, and the mode and
// window registers as given.
inline void WindowScene(uint8_t reg12, uint8_t reg17, uint8_t reg18) {
  uint8_t* r = Machine.Video.Reg;
  r[12] = reg12;
  Solid(1, 1);
  Solid(2, 2);
  FillTable(kNameA, 64, 32, Tile(1));
  FillTable(kWindow, 64, 32, Tile(2));
  r[17] = reg17;
  r[18] = reg18;
}

}  // namespace scene
