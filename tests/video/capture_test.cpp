// The native picture: capture through the line-output hook and from FrameBuffer, its hash and
// its PPM file.
#include "video/capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

#include "scene.h"

using namespace scene;

namespace {

int32_t Forwarded = 0;
int32_t ForwardHook(int32_t line, const DevicePixel*) {
  ++Forwarded;
  return line == 10 ? 1 : 0;
}

TEST(Capture, HashIsFnv1aOverLittleEndianPixels) {
  auto f = std::make_unique<NativeFrame>();
  f->Width = 2;
  f->Height = 1;
  f->Pixels[0] = 0x0061;  // bytes 61 00
  f->Pixels[1] = 0x0162;  // bytes 62 01
  EXPECT_EQ(FrameHash(*f), 0xab40d8820d408229ull);
}

TEST(Capture, HookPassesLinesOnAndKeepsWhatWasHandedOver) {
  Reset();
  Machine.Video.Reg[7] = 0x03;
  CaptureBegin(ForwardHook);
  LineOutputHook = CaptureLineHook;
  Forwarded = 0;
  for (int32_t y = 0; y < 224; ++y) RenderLine(y);
  LineOutputHook = nullptr;
  // The writer asked to leave out line 11: it was not handed over and stays black.
  EXPECT_EQ(Forwarded, 223);
  auto f = std::make_unique<NativeFrame>();
  CaptureFinish(*f);
  EXPECT_EQ(f->Width, 320);
  EXPECT_EQ(At(*f, 5, 10), Pal(0, 3));
  EXPECT_EQ(At(*f, 5, 11), 0);
  EXPECT_EQ(At(*f, 5, 12), Pal(0, 3));
}

TEST(Capture, NarrowFramesDropTheBandsOnBothPaths) {
  Reset();
  Machine.Video.Reg[12] = 0;
  Solid(1, 1);
  Put(kNameB, 64, 0, 31, Tile(1));  // the last cell of the 256-pixel picture
  auto accurate = std::make_unique<NativeFrame>();
  auto fast = std::make_unique<NativeFrame>();
  RenderAccurate(*accurate);
  RenderFast(*fast);
  for (const NativeFrame* f : {accurate.get(), fast.get()}) {
    EXPECT_EQ(f->Width, 256);
    EXPECT_EQ(At(*f, 255, 0), Pal(0, 1));
    EXPECT_EQ(At(*f, 247, 0), Machine.HighPal[0]);
    EXPECT_EQ(At(*f, 248, 0), Pal(0, 1));
  }
  EXPECT_EQ(FrameHash(*accurate), FrameHash(*fast));
}

// A frame whose width changes part-way is handed over 320 pixels wide, its 32-cell lines
// between their black bands; one that starts double resolution part-way is as tall as the
// double-resolution picture, the lines drawn before the change in it at their own line.
TEST(Capture, FramesThatChangeModePartWay) {
  Reset();
  Solid(1, 1);
  FillTable(kNameB, 64, 32, Tile(1));
  auto f = std::make_unique<NativeFrame>();
  CaptureBegin(nullptr);
  LineOutputHook = CaptureLineHook;
  for (int32_t y = 0; y < 224; ++y) {
    Machine.Video.Reg[12] = y < 100 ? 0x00 : 0x81;
    RenderLine(y);
  }
  LineOutputHook = nullptr;
  CaptureFinish(*f);
  EXPECT_EQ(f->Width, 320);
  EXPECT_EQ(f->Height, 224);
  EXPECT_EQ(At(*f, 0, 0), 0);           // the band of a 32-cell line
  EXPECT_EQ(At(*f, 32, 0), Pal(0, 1));  // its first pixel
  EXPECT_EQ(At(*f, 0, 100), Pal(0, 1));

  Reset();
  Solid(1, 1);
  FillTable(kNameB, 64, 32, Tile(1));
  CaptureBegin(nullptr);
  LineOutputHook = CaptureLineHook;
  for (int32_t y = 0; y < 224; ++y) {
    Machine.Video.Reg[12] = y < 150 ? 0x81 : 0x87;
    RenderLine(y);
  }
  LineOutputHook = nullptr;
  CaptureFinish(*f);
  EXPECT_EQ(f->Height, 448);
  EXPECT_EQ(At(*f, 0, 149), Pal(0, 1));  // drawn before the change, at its own line
  EXPECT_EQ(At(*f, 0, 300), Pal(0, 1));  // field line 150 of the even field
  EXPECT_EQ(At(*f, 0, 301), 0);          // the odd field, never drawn: black
}

TEST(Capture, PpmWidensEachFieldByItsTopBits) {
  auto f = std::make_unique<NativeFrame>();
  f->Width = 2;
  f->Height = 1;
  f->Pixels[0] = 0xF800 | 0x0020;  // red 31, green 1, blue 0
  f->Pixels[1] = 0x0010 | 0x07E0;  // blue 16, green 63
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("morvex_capture_" + std::to_string(getpid()) + ".ppm"))
                               .string();
  ASSERT_EQ(WriteFramePpm(*f, path.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = "P6\n2 1\n255\n";
  ASSERT_EQ(bytes.size(), header.size() + 6);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  const auto* px = reinterpret_cast<const uint8_t*>(bytes.data() + header.size());
  EXPECT_EQ(px[0], 0xFF);
  EXPECT_EQ(px[1], 0x04);  // green 1: 000001 -> 00000100
  EXPECT_EQ(px[2], 0x00);
  EXPECT_EQ(px[3], 0x00);
  EXPECT_EQ(px[4], 0xFF);
  EXPECT_EQ(px[5], 0x84);  // blue 16: 10000 -> 10000100
  std::remove(path.c_str());
  // A file that cannot be created is reported, and nothing is left behind.
  EXPECT_EQ(WriteFramePpm(*f, "/nonexistent-dir/x.ppm"), 1);
}

}  // namespace
