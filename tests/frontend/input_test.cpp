// Key maps per orientation, keypad hit tests and pen handling, and the keypad picture.
#include "frontend/input.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frontend/device.h"
#include "frontend/settings.h"
#include "platform/device_profile.h"
#include "resources/resources.h"

namespace {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceKind = 3;
    DefaultKeys = GXGetDefaultKeys(GX_NORMALKEYS);
    SettingsSetDefaults();
    KeypadLayoutInit();
    KeypadBits = 0;
  }
  void Orient(int landscape, int left) {
    AppSettings.Landscape = static_cast<uint8_t>(landscape);
    AppSettings.LandscapeLeft = static_cast<uint8_t>(left);
  }
};

struct MapCase {
  int landscape, left;
  uint32_t up, down, leftKey, right;  // which Keys entry each active direction takes
};

class KeyMapTest : public InputTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(KeyMapTest, DirectionsTurnWithTheDisplay) {
  const MapCase c = GetParam();
  for (uint32_t i = 0; i < kKeyCount; ++i) AppSettings.Keys[i] = 0x40 + i;
  Orient(c.landscape, c.left);
  KeyMapForOrientation();
  EXPECT_EQ(AppSettings.ActiveKeys[KeyUp], 0x40 + c.up);
  EXPECT_EQ(AppSettings.ActiveKeys[KeyDown], 0x40 + c.down);
  EXPECT_EQ(AppSettings.ActiveKeys[KeyLeft], 0x40 + c.leftKey);
  EXPECT_EQ(AppSettings.ActiveKeys[KeyRight], 0x40 + c.right);
  for (uint32_t i = KeyB; i < kKeyCount; ++i) EXPECT_EQ(AppSettings.ActiveKeys[i], 0x40 + i);
}

INSTANTIATE_TEST_SUITE_P(
    Orientations, KeyMapTest,
    ::testing::Values(MapCase{0, 0, KeyUp, KeyDown, KeyLeft, KeyRight},
                      MapCase{0, 1, KeyUp, KeyDown, KeyLeft, KeyRight},
                      // A key assigned to Up in "Landscape Left" acts as Right on the pad.
                      MapCase{1, 1, KeyLeft, KeyRight, KeyDown, KeyUp},
                      MapCase{1, 0, KeyRight, KeyLeft, KeyUp, KeyDown}));

struct HitCase {
  int landscape, left;
  int32_t x, y;
  uint32_t key;
};

class HitTest : public InputTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(HitTest, FirstSquareTargetWins) {
  const HitCase c = GetParam();
  Orient(c.landscape, c.left);
  EXPECT_EQ(KeypadHitTest(c.x, c.y), c.key) << c.x << "," << c.y;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, HitTest,
    ::testing::Values(HitCase{0, 0, 127, 293, KeyA}, HitCase{0, 0, 107, 313, KeyA},
                      HitCase{0, 0, 106, 293, kKeypadNoKey}, HitCase{0, 0, 127, 314, kKeypadNoKey},
                      HitCase{0, 0, 40, 274, KeyStart}, HitCase{0, 0, 205, 256, KeyC},
                      // A and B overlap at x 145-147, y 273-291; B and C at x 185, y 251-276.
                      HitCase{0, 0, 146, 280, KeyB}, HitCase{0, 0, 147, 291, KeyB},
                      HitCase{0, 0, 147, 292, KeyA}, HitCase{0, 0, 185, 260, KeyB},
                      HitCase{0, 0, 186, 260, KeyC}, HitCase{0, 0, 120, 200, kKeypadNoKey},
                      HitCase{1, 1, 45, 20, KeyA}, HitCase{1, 1, 150, 50, KeyB},
                      HitCase{1, 1, 195, 0, KeyC}, HitCase{1, 1, 82, 20, kKeypadNoKey},
                      HitCase{1, 1, 40, 274, kKeypadNoKey},
                      // Landscape right has no keypad at all.
                      HitCase{1, 0, 45, 20, kKeypadNoKey}, HitCase{1, 0, 120, 20, kKeypadNoKey}));

TEST_F(InputTest, PenPressesUntilLiftedInsideTheArea) {
  EXPECT_TRUE(KeypadPenDown(127, 293));
  EXPECT_EQ(KeypadBits, 1u << KeyA);
  EXPECT_TRUE(KeypadPenDown(205, 256));
  EXPECT_EQ(KeypadBits, (1u << KeyA) | (1u << KeyC));
  EXPECT_TRUE(KeypadPenUp(127, 293));
  EXPECT_EQ(KeypadBits, 1u << KeyC);
  // Inside the area but on no target: swallowed, nothing changes.
  EXPECT_TRUE(KeypadPenDown(10, 210));
  EXPECT_EQ(KeypadBits, 1u << KeyC);
  // Above the area the tap is not the keypad's: the shell pauses or resumes.
  EXPECT_FALSE(KeypadPenDown(127, 150));
  EXPECT_FALSE(KeypadPenUp(127, 199));
  EXPECT_EQ(KeypadBits, 1u << KeyC);
}

// A pen that slides off its button before it is lifted must not leave the button held.
struct SlideCase {
  int32_t upX, upY;
  bool consumed;
};

class PenSlideTest : public InputTest, public ::testing::WithParamInterface<SlideCase> {};

TEST_P(PenSlideTest, LiftAnywhereReleasesThePressedButton) {
  const SlideCase c = GetParam();
  ASSERT_TRUE(KeypadPenDown(127, 293));
  ASSERT_EQ(KeypadBits, 1u << KeyA);
  EXPECT_EQ(KeypadPenUp(c.upX, c.upY), c.consumed);
  EXPECT_EQ(KeypadBits, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lifts, PenSlideTest,
                         ::testing::Values(SlideCase{127, 293, true},   // on the button
                                           SlideCase{205, 256, true},   // on another button
                                           SlideCase{10, 210, true},    // on no button
                                           SlideCase{127, 150, false},  // above the keypad
                                           SlideCase{127, 199, false}));

TEST_F(InputTest, LiftReleasesThePressedButtonAfterTheKeypadIsTurnedOff) {
  ASSERT_TRUE(KeypadPenDown(205, 256));
  AppSettings.EnableScreenKeypad = 0;
  EXPECT_FALSE(KeypadPenUp(205, 256));
  EXPECT_EQ(KeypadBits, 0u);
}

TEST_F(InputTest, LandscapeRightAreaSwallowsTapsAndPressesNothing) {
  Orient(1, 0);
  EXPECT_TRUE(KeypadPenDown(120, 20));
  EXPECT_TRUE(KeypadPenDown(10, 80));
  EXPECT_FALSE(KeypadPenDown(120, 81));
  EXPECT_EQ(KeypadBits, 0u);
}

TEST_F(InputTest, DisabledKeypadTakesNoTaps) {
  AppSettings.EnableScreenKeypad = 0;
  EXPECT_FALSE(KeypadPenDown(127, 293));
  EXPECT_EQ(KeypadBits, 0u);
}

TEST_F(InputTest, OtherDevicesHaveNoTargets) {
  DeviceKind = 6;
  KeypadLayout = {};
  EXPECT_EQ(KeypadHitTest(127, 293), kKeypadNoKey);
}

// The keypad picture lands on display memory read through the profile's pitches.
struct DrawCase {
  const char* profile;
  int landscape, left;
  int32_t x, y;  // a display pixel inside a button (image pixel ix, iy)
  int32_t ix, iy;
  bool drawn;
};

class KeypadDrawTest : public InputTest, public ::testing::WithParamInterface<DrawCase> {
 protected:
  DevicePixel At(int32_t x, int32_t y) {
    DevicePixel p;
    std::memcpy(&p, DisplayPointer + y * DisplayGeometry.YPitch + x * DisplayGeometry.XPitch, 2);
    return p;
  }
};

TEST_P(KeypadDrawTest, ImageGoesWhereItsTargetsAre) {
  const DrawCase c = GetParam();
  ASSERT_EQ(DeviceProfileSelect(c.profile), 0);
  const DeviceProfile& p = CurrentDeviceProfile();
  DisplayGeometry = {p.Width, p.Height, p.XPitch, p.YPitch, 16, 0};
  DisplayPointer = DeviceDisplayOrigin();
  std::memset(DeviceDisplayMemory(), 0x5A, DeviceDisplayBytes());
  Orient(c.landscape, c.left);
  KeypadDraw();
  const ImageResource* img =
      LoadImageResource(c.landscape ? IDB_KEYPAD_LANDSCAPE : IDB_KEYPAD_PORTRAIT);
  ASSERT_NE(img, nullptr);
  const DevicePixel face = img->Pixels[c.iy * img->Width + c.ix];
  EXPECT_NE(face, 0x5A5A);
  if (c.drawn) {
    EXPECT_EQ(At(c.x, c.y), face);
    // Above the portrait keypad, or beside the landscape one, nothing else is touched.
    if (c.landscape) {
      EXPECT_EQ(At(0, 10), 0x0000);  // black margin
      EXPECT_EQ(At(10, static_cast<int32_t>(p.Height) - 1), 0x5A5A);
    } else {
      EXPECT_EQ(At(10, 10), 0x5A5A);
    }
  } else {
    EXPECT_EQ(At(c.x, c.y), 0x5A5A);
  }
  DeviceProfileSelect("pocketpc");
}

INSTANTIATE_TEST_SUITE_P(Profiles, KeypadDrawTest,
                         ::testing::Values(DrawCase{"pocketpc", 0, 0, 127, 293, 127, 69, true},
                                           DrawCase{"pocketpc", 1, 1, 45, 20, 15, 20, true},
                                           DrawCase{"pocketpc", 1, 0, 45, 20, 15, 20, false},
                                           // Doubled both ways on the 480-pixel display.
                                           DrawCase{"vga", 0, 0, 255, 587, 127, 69, true},
                                           DrawCase{"vga", 1, 1, 91, 41, 15, 20, true},
                                           DrawCase{"rotated", 0, 0, 127, 293, 127, 69, true}));

}  // namespace
