// The headless mode's device display: every frame through the device's line writer, and the
// screenshot of that display at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/machine.h"
#include "frontend/device.h"
#include "frontend/headless.h"
#include "platform/gapi.h"

namespace fs = std::filesystem;

namespace {

// The test checks all four pixel entries, so a case that lists fewer would also expect the value 0
// at (0, 0), which aggregate initialization fills in.
struct DeviceCase {
  const char* device;
  bool fast;
  uint32_t width, height;
  // Display pixels after one frame of background colour 0xEF5D: (x, y, value).
  struct Pixel {
    int32_t x, y;
    // One flat colour can still give two values on a display: 0xEF5D holds the fields 29, 58, 29,
    // and the neighbouring 0xE75C holds 28, 58, 28.
    uint16_t value;
  } pixels[4];
};

class HeadlessDisplayTest : public ::testing::TestWithParam<DeviceCase> {
 protected:
  // The process id keeps test processes that run at the same time apart; cases within one process
  // reuse the path, which TearDown empties between them.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("morvex_headless_display_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Finds a pixel by byte pitches from the display's origin, so the same x and y work whichever way
// a device lays out its memory. There is no bounds check: the caller must stay inside
// DisplayGeometry. GXEndDraw pairs with GXBeginDraw even when the latter returned null and the raw
// buffer was read.
uint16_t DisplayAt(int32_t x, int32_t y) {
  const uint8_t* origin = static_cast<const uint8_t*>(GXBeginDraw());
  if (!origin) origin = DisplayPointer;  // the raw frame buffer
  uint16_t v;
  std::memcpy(&v, origin + x * DisplayGeometry.XPitch + y * DisplayGeometry.YPitch, sizeof v);
  GXEndDraw();
  return v;
}

TEST_P(HeadlessDisplayTest, FramesReachTheDeviceDisplayAndTheScreenshot) {
  const DeviceCase& c = GetParam();
  HeadlessOptions o;
  o.rom = MORVEX_CART_DIR "/smoke.bin";
  o.frames = 1;
  o.fast = c.fast;
  o.device = c.device;
  o.screenshot = (dir_ / "shot.tga").string();
  // One temporary stream takes both the summary and the messages. It stays open until after
  // HeadlessUnload, because the session holds it until then.
  std::FILE* sink = std::tmpfile();
  HeadlessSession s{o, sink, sink};
  ASSERT_EQ(HeadlessLoad(&s), kHeadlessOk);
  ASSERT_EQ(HeadlessAttach(&s), kHeadlessOk);
  // A 40-cell frame of one background colour, set after the reset.
  Machine.Video.Reg[12] = 0x81;
  // Register 7 selects colour 1 as the background, which is why the next line sets entry 1 of
  // HighPal and no other.
  Machine.Video.Reg[7] = 0x01;
  Machine.HighPal[1] = 0xEF5D;
  HeadlessFrame(&s, 1);
  EXPECT_EQ(DisplayGeometry.Width, c.width);
  EXPECT_EQ(DisplayGeometry.Height, c.height);
  for (const auto& p : c.pixels)
    EXPECT_EQ(DisplayAt(p.x, p.y), p.value) << "(" << p.x << ", " << p.y << ")";
  EXPECT_FALSE(GXIsDrawing()) << "a DRAM display is given back after each frame";

  EXPECT_EQ(HeadlessOutputs(&s), kHeadlessOk);
  // The display is read once more below, so unloading must leave its pixels in place for the
  // comparison with the file.
  HeadlessUnload(&s);
  std::fclose(sink);
  std::ifstream in(o.screenshot, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), {});
  // An 18-byte header and three bytes a pixel, with no padding or footer: 240 x 320 gives 230418
  // bytes. This is an ASSERT because the indexing below relies on the size.
  ASSERT_EQ(f.size(), 18 + 3 * c.width * c.height);
  // Sizes are stored low byte first: a width of 320 is 0x40, 0x01.
  EXPECT_EQ(f[12] | f[13] << 8, static_cast<int>(c.width));
  EXPECT_EQ(f[14] | f[15] << 8, static_cast<int>(c.height));
  // Display row 0 is the file's last row; 0xEF5D widens to E8 E8 E8.
  const size_t top = 18 + 3 * static_cast<size_t>(c.width) * (c.height - 1);
  const uint16_t p = DisplayAt(0, 0);
  // File bytes run blue, green, red, each 5-6-5 field moved to the top of its byte with zeros
  // below. The smartphone's 0xDF3B becomes D8 E4 D8.
  EXPECT_EQ(f[top], static_cast<uint8_t>(p << 3));
  EXPECT_EQ(f[top + 1], (p >> 3) & 0xFC);
  EXPECT_EQ(f[top + 2], (p >> 8) & 0xF8);
  EXPECT_FALSE(fs::exists(o.screenshot + ".tmp"));
}

// The default settings: portrait full screen with the screen keypad and smoothing.
INSTANTIATE_TEST_SUITE_P(
    Devices, HeadlessDisplayTest,
    ::testing::Values(
        // Portrait with the keypad: rows 224-319 stay as they were.
        DeviceCase{"pocketpc",
                   false,
                   240,
                   320,
                   {{0, 0, 0xEF5D}, {1, 0, 0xE75C}, {239, 223, 0xEF5D}, {0, 224, 0}}},
        DeviceCase{"pocketpc",
                   true,
                   240,
                   320,
                   {{0, 0, 0xEF5D}, {1, 0, 0xE75C}, {239, 223, 0xEF5D}, {0, 224, 0}}},
        DeviceCase{"rotated",
                   false,
                   240,
                   320,
                   {{0, 0, 0xEF5D}, {1, 223, 0xE75C}, {239, 0, 0xEF5D}, {239, 224, 0}}},
        DeviceCase{"vga",
                   false,
                   480,
                   640,
                   {{0, 0, 0xEF5D}, {1, 0, 0xE75C}, {479, 447, 0xEF5D}, {0, 448, 0}}},
        // Lines 2-221 smoothed into rows 0-219: (5 s1 + 3 s2) / 8 of 0xEF5D.
        DeviceCase{"smartphone",
                   false,
                   176,
                   220,
                   {{0, 0, 0xDF3B}, {0, 219, 0xDF3B}, {3, 100, 0xDF3B}, {2, 5, 0xDF3B}}},
        DeviceCase{"smartphone",
                   true,
                   176,
                   220,
                   {{0, 0, 0xDF3B}, {0, 219, 0xDF3B}, {3, 100, 0xDF3B}, {2, 5, 0xDF3B}}},
        DeviceCase{"desktop",
                   false,
                   320,
                   224,
                   {{0, 0, 0xEF5D}, {319, 223, 0xEF5D}, {160, 100, 0xEF5D}, {1, 0, 0xEF5D}}}),
    [](const auto& param) {
      // Test names must be unique within the suite, and pocketpc and smartphone each appear twice,
      // so the fast case gets a suffix.
      return std::string(param.param.device) + (param.param.fast ? "Fast" : "");
    });

TEST(HeadlessScreenshot, UnwritableFileIsStatusThree) {
  HeadlessOptions o;
  o.rom = MORVEX_CART_DIR "/smoke.bin";
  o.frames = 1;
  o.screenshot = "/nonexistent/dir/shot.tga";
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(HeadlessRun(o, out, err), kHeadlessFileFailed);
  // The stream was last written, so it must be repositioned before it can be read, and reading
  // starts at its first message.
  std::rewind(err);
  char text[256] = {};
  // Reading one byte less than the zeroed buffer holds keeps the text terminated.
  EXPECT_GT(std::fread(text, 1, sizeof text - 1, err), 0u);
  EXPECT_NE(std::string(text).find("/nonexistent/dir/shot.tga"), std::string::npos) << text;
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
