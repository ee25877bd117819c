// The device description and the game API over the simulated devices.
#include "frontend/device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/device_profile.h"
#include "platform/gapi.h"

// Checks how the program tells what device it runs on and how it reaches the display, against
// devices simulated in memory. DeviceKindFor and IsH3800Oem are tried first as plain functions of
// their arguments. Then a profile is selected by name, detection fills the globals DeviceKind and
// DeviceQuirkH3800, and the game API or the raw frame buffer query must describe the same display
// memory. The selected profile is shared by the whole process, so a test that looks at the display
// selects its own first.
struct KindCase {
  uint32_t major;
  int32_t error;
  const char* type;
  uint32_t kind;
};

class DeviceKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(DeviceKindTest, FromVersionAndPlatformType) {
  const KindCase& c = GetParam();
  EXPECT_EQ(DeviceKindFor(c.major, c.error, c.type), c.kind);
}

// Majors 3, 4 and 5 give kinds 1 to 3 for a Pocket PC and 4 to 6 for a smartphone. Access denied
// overrides the type text: major 5 with "PocketPC" still gives 6. Error 87, a major outside 3 to 5
// or a text that is not the whole name gives 0.
INSTANTIATE_TEST_SUITE_P(
    Rules, DeviceKindTest,
    ::testing::Values(KindCase{3, 0, "PocketPC", 1}, KindCase{4, 0, "pocketpc", 2},
                      KindCase{5, 0, "POCKETPC", 3}, KindCase{3, 0, "Smartphone", 4},
                      KindCase{4, 0, "SmartPhone", 5}, KindCase{5, 0, "smartphone", 6},
                      KindCase{3, kErrorAccessDenied, "", 4},
                      KindCase{5, kErrorAccessDenied, "PocketPC", 6},
                      KindCase{5, 87, "PocketPC", 0}, KindCase{2, 0, "PocketPC", 0},
                      KindCase{6, 0, "PocketPC", 0}, KindCase{6, kErrorAccessDenied, "", 0},
                      KindCase{5, 0, "PocketPC2", 0}, KindCase{5, 0, "Pocket", 0},
                      KindCase{5, 0, "", 0}));

// The whole string has to match: one trailing space is enough to refuse it.
TEST(DeviceQuirk, OemStringComparedWithoutCase) {
  EXPECT_TRUE(IsH3800Oem("compaq ipaq h3800"));
  EXPECT_TRUE(IsH3800Oem("COMPAQ iPAQ H3800"));
  EXPECT_FALSE(IsH3800Oem("compaq ipaq h3800 "));
  EXPECT_FALSE(IsH3800Oem("compaq ipaq h3600"));
  EXPECT_FALSE(IsH3800Oem(""));
}

// The pitches are bytes from a pixel to its right neighbour and to the one below; either may be
// negative. Where gapi is false the same numbers are expected from the raw frame buffer query
// instead.
struct ProfileCase {
  const char* name;
  uint32_t kind;
  uint8_t quirk;
  uint32_t width, height;
  int32_t xPitch, yPitch;
  bool gapi;  // the game API reaches the display
  int32_t dram;
};

class DeviceProfileTest : public ::testing::TestWithParam<ProfileCase> {
 protected:
  void SetUp() override {
    GXReset();
    ASSERT_EQ(DeviceProfileSelect(GetParam().name), 0);
  }
};

TEST_P(DeviceProfileTest, DetectionAndGameApiMatchTheDevice) {
  const ProfileCase& c = GetParam();
  DetectDeviceKind();
  DetectDeviceQuirks();
  EXPECT_EQ(DeviceKind, c.kind);
  EXPECT_EQ(DeviceQuirkH3800, c.quirk);

  // Exactly one of the two routes to the display may work on a device, so the expectations below
  // are opposites.
  EXPECT_EQ(GXOpenDisplay(nullptr, GX_FULLSCREEN) != 0, c.gapi);
  RawFrameBufferInfo raw{};
  EXPECT_EQ(RawFrameBufferQuery(&raw) > 0, !c.gapi);
  if (c.gapi) {
    GXDisplayProperties p = GXGetDisplayProperties();
    EXPECT_EQ(p.cxWidth, c.width);
    EXPECT_EQ(p.cyHeight, c.height);
    EXPECT_EQ(p.cbxPitch, c.xPitch);
    EXPECT_EQ(p.cbyPitch, c.yPitch);
    EXPECT_EQ(p.cBPP, 16);
    EXPECT_TRUE(p.ffFormat & kfDirect565);
    EXPECT_EQ(GXIsDisplayDRAMBuffer(), c.dram);
    EXPECT_NE(GXSetViewport(0, p.cyHeight, 0, 0), 0);
    EXPECT_EQ(GXBeginDraw(), DeviceDisplayOrigin());
    EXPECT_TRUE(GXIsDrawing());
    GXEndDraw();
    EXPECT_FALSE(GXIsDrawing());
  } else {
    EXPECT_EQ(raw.cxPixels, static_cast<int32_t>(c.width));
    EXPECT_EQ(raw.cyPixels, static_cast<int32_t>(c.height));
    EXPECT_EQ(raw.cxStride, c.xPitch);
    EXPECT_EQ(raw.cyStride, c.yPitch);
    EXPECT_EQ(raw.wBPP, 16);
    EXPECT_EQ(raw.wFormat, FORMAT_565);
    EXPECT_EQ(raw.pFramePointer, DeviceDisplayOrigin());
    // With no display opened, the game API has to refuse drawing and the viewport.
    EXPECT_EQ(GXBeginDraw(), nullptr);
    EXPECT_EQ(GXSetViewport(0, c.height, 0, 0), 0);
  }
  if (c.quirk) {
    EXPECT_EQ(DeviceQuirkDisplayAddress(), DeviceDisplayOrigin());
  }

  // Every pixel addressed through the pitches lies inside the display memory, and the four
  // corners reach its first and last bytes between them.
  const uint8_t* mem = DeviceDisplayMemory();
  const uint8_t* origin = DeviceDisplayOrigin();
  ptrdiff_t lo = PTRDIFF_MAX, hi = PTRDIFF_MIN;
  for (uint32_t y : {0u, c.height - 1}) {
    for (uint32_t x : {0u, c.width - 1}) {
      // For "rotated" x steps back 640 bytes, so the origin lies 239 * 640 = 152960 bytes in. The
      // corner x = 239, y = 0 then gives 0, and x = 0, y = 319 gives 152960 + 638 = 153598.
      ptrdiff_t off = (origin - mem) + static_cast<ptrdiff_t>(x) * c.xPitch +
                      static_cast<ptrdiff_t>(y) * c.yPitch;
      lo = std::min(lo, off);
      hi = std::max(hi, off);
    }
  }
  EXPECT_EQ(lo, 0);
  // An offset names the first of a pixel's two bytes, hence the 2: 153598 + 2 = 153600, which is
  // 240 * 320 * 2 with no padding between rows.
  EXPECT_EQ(hi + 2, static_cast<ptrdiff_t>(DeviceDisplayBytes()));
  EXPECT_EQ(DeviceDisplayBytes(), static_cast<size_t>(c.width) * c.height * 2);

  GXKeyList keys = GXGetDefaultKeys(GX_NORMALKEYS);
  EXPECT_EQ(keys.vkUp, 0x26);
  EXPECT_EQ(keys.vkDown, 0x28);
  EXPECT_EQ(keys.vkLeft, 0x25);
  EXPECT_EQ(keys.vkRight, 0x27);
  EXPECT_EQ(keys.vkStart, 0x0D);
  EXPECT_EQ(keys.vkA, 0xC1);
  EXPECT_EQ(keys.vkB, 0xC2);
  EXPECT_EQ(keys.vkC, 0xC3);
  EXPECT_NE(GXOpenInput(), 0);
  EXPECT_TRUE(GXInputIsOpen());
  GXCloseInput();
  EXPECT_FALSE(GXInputIsOpen());
  GXCloseDisplay();
  EXPECT_FALSE(GXDisplayIsOpen());
}

INSTANTIATE_TEST_SUITE_P(Profiles, DeviceProfileTest,
                         ::testing::Values(ProfileCase{"pocketpc", 3, 0, 240, 320, 2, 480, true, 0},
                                           ProfileCase{"vga", 3, 0, 480, 640, 2, 960, false, 0},
                                           ProfileCase{"smartphone", 6, 0, 176, 220, 2, 352, true,
                                                       1},
                                           ProfileCase{"rotated", 1, 1, 240, 320, -640, 2, true, 0},
                                           ProfileCase{"desktop", 0, 0, 320, 224, 2, 640, true, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

// An unknown name and a null one both return 1 and leave the earlier selection in force.
TEST(DeviceProfiles, UnknownNameKeepsTheCurrentProfile) {
  ASSERT_EQ(DeviceProfileSelect("smartphone"), 0);
  EXPECT_EQ(DeviceProfileSelect("gameboy"), 1);
  EXPECT_EQ(DeviceProfileSelect(nullptr), 1);
  EXPECT_STREQ(CurrentDeviceProfile().Name, "smartphone");
  size_t n = 0;
  DeviceProfileList(&n);
  EXPECT_EQ(n, 5u);
}

// Selecting the profile already in use must clear its memory as well, so no test sees pixels drawn
// by the one before.
TEST(DeviceProfiles, SelectingGivesFreshBlackMemory) {
  ASSERT_EQ(DeviceProfileSelect("pocketpc"), 0);
  std::memset(DeviceDisplayMemory(), 0xAB, DeviceDisplayBytes());
  ASSERT_EQ(DeviceProfileSelect("pocketpc"), 0);
  for (size_t i = 0; i < DeviceDisplayBytes(); ++i) ASSERT_EQ(DeviceDisplayMemory()[i], 0) << i;
}
