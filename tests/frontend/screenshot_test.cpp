// Screenshots: the TGA layout, the colour expansion, the numbering and the rotated panel.
#include "frontend/screenshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "line_writer_fixture.h"

namespace fs = std::filesystem;

class ScreenshotTest : public ::testing::Test, public DisplayFixture {
 protected:
  void SetUp() override {
    dir_ = TestFolderCreate("shots");
    GXReset();
    UseProfile("pocketpc");
    PlatformSettingsSetDefaults();
    PlatformSettings.RootFolder = dir_.string();
    ScreenshotCounter = 0;
    DisplayIsRaw = 0;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Set(int32_t x, int32_t y, DevicePixel v) {
    std::memcpy(DisplayPointer + static_cast<ptrdiff_t>(x) * DisplayGeometry.XPitch +
                    static_cast<ptrdiff_t>(y) * DisplayGeometry.YPitch,
                &v, sizeof v);
  }
  std::vector<uint8_t> Read(const std::string& name) { return TestFileBytes(dir_ / name); }
  static std::vector<uint8_t> Bytes(const std::vector<uint8_t>& f, size_t at, size_t n) {
    return std::vector<uint8_t>(f.begin() + at, f.begin() + at + n);
  }
  void Touch(int32_t n) { std::ofstream(ScreenshotPath(n)) << "old"; }

  fs::path dir_;
};

TEST_F(ScreenshotTest, HeaderSizeBottomUpRowsAndColourExpansion) {
  Fill(0x1234);
  Set(0, 319, 0xFFFF);  // bottom left: first pixel in the file
  Set(0, 0, 0x0841);    // top left: first pixel of the last row
  Set(239, 0, 0xF800);
  Set(1, 319, 0x001F);
  Set(2, 319, 0x07E0);
  ASSERT_EQ(SaveScreenshot(), 0);
  EXPECT_FALSE(GXIsDrawing());
  std::vector<uint8_t> f = Read("Screen000.tga");
  ASSERT_EQ(f.size(), 230418u);
  EXPECT_EQ(Bytes(f, 0, 18),
            (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 240, 0, 0x40, 0x01, 24, 0}));
  EXPECT_EQ(Bytes(f, 18, 9), (std::vector<uint8_t>{0xF8, 0xFC, 0xF8, 0xF8, 0, 0, 0, 0xFC, 0}));
  const size_t top = 18 + 319 * 720;
  EXPECT_EQ(Bytes(f, top, 3), (std::vector<uint8_t>{0x08, 0x08, 0x08}));
  EXPECT_EQ(Bytes(f, top + 239 * 3, 3), (std::vector<uint8_t>{0, 0, 0xF8}));
  // 0x1234: red 2, green 17, blue 20.
  EXPECT_EQ(Bytes(f, top + 3, 3), (std::vector<uint8_t>{0xA0, 0x44, 0x10}));
}

TEST_F(ScreenshotTest, NamesCountUpPastExistingFiles) {
  ASSERT_EQ(SaveScreenshot(), 0);
  ASSERT_EQ(SaveScreenshot(), 0);
  EXPECT_TRUE(fs::exists(dir_ / "Screen000.tga"));
  EXPECT_TRUE(fs::exists(dir_ / "Screen001.tga"));
  EXPECT_EQ(ScreenshotCounter, 1) << "a successful save does not move the counter on";

  fs::remove_all(dir_);
  fs::create_directories(dir_);
  ScreenshotCounter = 0;
  for (int32_t n = 0; n < 5; ++n) Touch(n);
  ASSERT_EQ(SaveScreenshot(), 0);
  EXPECT_EQ(Read("Screen005.tga").size(), 230418u);
  EXPECT_EQ(Read("Screen004.tga").size(), 3u);

  // Names taken by a FIFO (never opened, which would wait for a writer) or by a link to a file
  // not made yet are passed over too.
  ASSERT_EQ(mkfifo((dir_ / "Screen006.tga").c_str(), 0600), 0);
  fs::create_symlink("elsewhere.tga", dir_ / "Screen007.tga");
  ASSERT_EQ(SaveScreenshot(), 0);
  EXPECT_EQ(Read("Screen008.tga").size(), 230418u);
  EXPECT_TRUE(fs::is_fifo(dir_ / "Screen006.tga"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.tga"));
}

TEST_F(ScreenshotTest, WithEveryNameTakenScreen999IsOverwrittenThenFourDigits) {
  for (int32_t n = 0; n < 1000; ++n) Touch(n);
  ASSERT_EQ(SaveScreenshot(), 0);
  EXPECT_EQ(Read("Screen999.tga").size(), 230418u);
  EXPECT_EQ(Read("Screen998.tga").size(), 3u);
  EXPECT_EQ(ScreenshotCounter, 1000);
  ASSERT_EQ(SaveScreenshot(), 0);
  EXPECT_EQ(Read("Screen1000.tga").size(), 230418u);
}

TEST_F(ScreenshotTest, FailuresReturnOneAndLeaveNothing) {
  PlatformSettings.RootFolder = (dir_ / "missing").string();
  EXPECT_EQ(SaveScreenshot(), 1);
  EXPECT_FALSE(GXIsDrawing()) << "the display is given back on failure too";
  EXPECT_FALSE(fs::exists(dir_ / "missing"));

  // No display memory: the VGA device's game API has none, and no raw pointer is held.
  PlatformSettings.RootFolder = dir_.string();
  UseProfile("vga");
  DisplayPointer = nullptr;
  EXPECT_EQ(SaveScreenshot(), 1);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ScreenshotTest, RawFrameBufferDisplayIsReadDirectly) {
  UseProfile("vga");
  DisplayIsRaw = 1;
  Set(479, 0, 0xFFFF);
  ASSERT_EQ(SaveScreenshot(), 0);
  std::vector<uint8_t> f = Read("Screen000.tga");
  ASSERT_EQ(f.size(), 18u + 480 * 640 * 3);
  EXPECT_EQ(f[12] | f[13] << 8, 480);
  EXPECT_EQ(f[14] | f[15] << 8, 640);
  EXPECT_EQ(Bytes(f, f.size() - 3, 3), (std::vector<uint8_t>{0xF8, 0xFC, 0xF8}));
}

// The rotated panel keeps its pixels in another order; the file still reads upright, byte
// for byte the same as from a row-by-row display showing the same frame.
TEST_F(ScreenshotTest, RotatedPanelGivesAnUprightFile) {
  std::vector<uint8_t> files[2];
  const char* profiles[2] = {"pocketpc", "rotated"};
  for (int i = 0; i < 2; ++i) {
    UseProfile(profiles[i]);
    PlatformSettings.RootFolder = dir_.string();
    Fill(0);
    SetMode(true);
    AppSettings.EnableScreenKeypad = 0;
    for (int32_t l = 0; l < 224; ++l) WriteLandscapeLeft240(l, MakeLine(l, true).data());
    ScreenshotCounter = 0;
    fs::remove(dir_ / "Screen000.tga");
    ASSERT_EQ(SaveScreenshot(), 0);
    files[i] = Read("Screen000.tga");
  }
  ASSERT_EQ(files[0].size(), 230418u);
  EXPECT_TRUE(files[0] == files[1]);
  // Line 0, position 0 is at display (8, 319): the file's first row, ninth pixel.
  const DevicePixel p = Content(0, 0);
  EXPECT_EQ(
      Bytes(files[1], 18 + 8 * 3, 3),
      (std::vector<uint8_t>{static_cast<uint8_t>(p << 3), static_cast<uint8_t>((p >> 3) & 0xFC),
                            static_cast<uint8_t>((p >> 8) & 0xF8)}));
}
