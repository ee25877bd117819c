// Controller-port cartridges run through the frame loops: each reads its device the way the
// device's games do and leaves the answers in work RAM, with 0x600DC0DE at 0xFF00FC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cart_files.h"
#include "core/bus.h"
#include "core/cartridge.h"
#include "core/machine.h"
#include "core/peripherals.h"

namespace {

std::vector<uint8_t> ReadCart(const std::string& name) {
  std::ifstream f(std::string(MORVEX_CART_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class PadsCart : public testing::Test {
 protected:
  void SetUp() override {
    CoreInit();
    CoreOptions = 0xFFFFFFFFu;
  }
  void TearDown() override {
    PortDevices[0] = PortDevices[1] = PortDevice::Pad;
    MouseInput = {};
    GunInput = {-1, -1, 0};
    CoreSetCartridge(nullptr, 0);
    std::free(image_);
    image_ = nullptr;
    CoreExit();
    CoreOptions = 0xFFFFFFFFu;
  }

  void Attach(const std::string& name) {
    if (image_) {
      CoreSetCartridge(nullptr, 0);
      std::free(image_);
      image_ = nullptr;
    }
    const std::vector<uint8_t> bytes = ReadCart(name);
    ASSERT_FALSE(bytes.empty()) << name;
    const std::string path = folder_.Write("cart.bin", bytes);
    int32_t size = 0;
    ASSERT_EQ(CartLoad(path.c_str(), &image_, &size), 0);
    CoreSetCartridge(image_, size);
  }

  // Whole frames until the program marks its end.
  void RunToEnd(int maxFrames = 20) {
    for (int f = 0; f < maxFrames && BusRead32(0xFF00FC) != 0x600DC0DEu; ++f) CoreFrame();
    ASSERT_EQ(BusRead32(0xFF00FC), 0x600DC0DEu) << "the program did not finish";
  }

  static uint16_t Word(uint32_t at) { return static_cast<uint16_t>(BusRead16(0xFF0000 + at)); }
  static uint8_t Byte(uint32_t at) { return static_cast<uint8_t>(BusRead8(0xFF0000 + at)); }

  static std::vector<uint8_t> Bytes(uint32_t at, size_t n) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(BusRead8(0xFF0000 + at + i)));
    return v;
  }

  TempFolder folder_;
  uint16_t* image_ = nullptr;
};

// Pad 1 holds Up A X Mode, pad 2 Right C Start Z Y. A 6-button pad answers its ID (0000) at the
// third TH = 0 and Mode X Y Z at the fourth TH = 1; a 3-button pad never does.
const std::vector<uint8_t> kPad1Six = {0x7E, 0x22, 0x7E, 0x22, 0x7E, 0x20, 0x73, 0x2F, 0x7E};
const std::vector<uint8_t> kPad2Six = {0x57, 0x13, 0x57, 0x13, 0x57, 0x10, 0x5C, 0x1F, 0x57};
const std::vector<uint8_t> kPad2Three = {0x57, 0x13, 0x57, 0x13, 0x57, 0x13, 0x57, 0x13, 0x57};

struct SixCase {
  const char* name;
  uint32_t options;
  const std::vector<uint8_t>* pad2;
};

class PadsSixButton : public PadsCart, public testing::WithParamInterface<SixCase> {};

// Frame 1 reads port 1 by words and port 2 by bytes, frame 2 the other way round: both ways step
// each port's sequence, and each port's sequence times out on its own between the frames.
TEST_P(PadsSixButton, BothPortsByWordAndByByte) {
  CoreOptions = GetParam().options;
  Attach("pads_six.bin");
  PadButtons[0] = PadUp | PadA | PadX | PadMode;
  PadButtons[1] = PadRight | PadC | PadStart | PadZ | PadY;
  RunToEnd();
  const std::vector<uint8_t>& pad2 = *GetParam().pad2;
  EXPECT_EQ(Bytes(0, 9), kPad1Six);
  EXPECT_EQ(Bytes(9, 9), pad2);
  EXPECT_EQ(Bytes(18, 9), kPad1Six);
  EXPECT_EQ(Bytes(27, 9), pad2);
}

constexpr uint32_t kAll = 0xFFFFFFFFu;
INSTANTIATE_TEST_SUITE_P(
    PadsCart, PadsSixButton,
    testing::Values(SixCase{"Accurate", kAll & ~OptFastRender, &kPad2Six},
                    SixCase{"Fast", kAll, &kPad2Six},
                    SixCase{"AccuratePad2ThreeButton", kAll & ~OptFastRender & ~OptSixButtonPad2,
                            &kPad2Three}),
    [](const testing::TestParamInfo<SixCase>& p) { return std::string(p.param.name); });

// The pads' buttons for the multitap cases: every pad different, 6-button keys included.
constexpr uint32_t kTapPads[5] = {PadUp | PadA | PadX, PadDown | PadB | PadY | PadMode,
                                  PadRight | PadC | PadZ, PadUp | PadStart, PadC | PadMode};

struct TapCase {
  const char* name;
  uint32_t options;
  int32_t tapPort;  // 0 or 1
};

class PadsTeamPlayer : public PadsCart, public testing::WithParamInterface<TapCase> {};

// The game finds the tap by its ID (7; the pad on the other port answers $D), reads its packet
// ($F $0 $0, four types, then each pad's nibbles) and decodes the pads from the type nibbles.
// Pad 3 holds Right: the sprite moves 2 pixels a frame.
TEST_P(PadsTeamPlayer, FoundByIdAndReadNibbleByNibble) {
  const TapCase& c = GetParam();
  CoreOptions = c.options;
  PortDevices[c.tapPort] = PortDevice::TeamPlayer;
  for (int32_t i = 0; i < 5; ++i) PadButtons[i] = kTapPads[i];
  const int32_t first = PortFirstPad(c.tapPort);
  PadButtons[first + 2] |= PadRight;
  Attach("port_teamplayer.bin");
  RunToEnd();
  const uint16_t x0 = Word(0x50);
  CoreFrame();
  CoreFrame();
  EXPECT_EQ(Word(0x50), x0 + 4);
  EXPECT_EQ(Byte(c.tapPort), 7);
  EXPECT_EQ(Byte(1 - c.tapPort), 0xD);
  const bool six = (c.options & OptSixButtonFor(c.tapPort)) != 0;
  EXPECT_EQ(Bytes(0x10, 7), (std::vector<uint8_t>{0xF, 0, 0, six, six, six, six}));
  for (int32_t pad = 0; pad < 4; ++pad)
    EXPECT_EQ(Word(0x40 + 2 * pad), PadButtons[first + pad] & (six ? 0xFFFu : 0xFFu)) << pad;
}

INSTANTIATE_TEST_SUITE_P(
    PadsCart, PadsTeamPlayer,
    testing::Values(TapCase{"Port1Accurate", kAll & ~OptFastRender, 0},
                    TapCase{"Port2Fast", kAll, 1},
                    TapCase{"Port1ThreeButtonPads", kAll & ~OptFastRender & ~OptSixButton, 0}),
    [](const testing::TestParamInfo<TapCase>& p) { return std::string(p.param.name); });

// The game detects the EA 4-Way Play (D1-D0 set with pad 1 selected, clear with none) and reads
// the four pads through port 1, selecting each through port 2.
TEST_F(PadsCart, Ea4WayPlaySelectsEachPad) {
  for (const uint32_t options : {kAll, kAll & ~OptFastRender}) {
    SCOPED_TRACE(options);
    CoreOptions = options;
    PortDevices[0] = PortDevices[1] = PortDevice::Ea4Way;
    for (int32_t i = 0; i < 4; ++i) PadButtons[i] = kTapPads[i];
    Attach("port_ea4way.bin");
    RunToEnd();
    CoreFrame();
    EXPECT_EQ(Byte(0), 1);
    for (int32_t pad = 0; pad < 4; ++pad) EXPECT_EQ(Word(0x10 + 2 * pad), kTapPads[pad]) << pad;
    // Without the adapter the detection fails.
    PortDevices[0] = PortDevices[1] = PortDevice::Pad;
    Attach("port_ea4way.bin");
    RunToEnd();
    EXPECT_EQ(Byte(0), 0);
  }
}

// The mouse game finds ID 3, reads the packet ($B $F $F, flags, buttons, X, Y) and moves its
// pointer: right and down on the host are +X and -Y (Y counts up). Motion past 255 in a frame
// reaches the game over the next packets.
TEST_F(PadsCart, MouseMovesThePointer) {
  for (const int32_t port : {0, 1}) {
    SCOPED_TRACE(port);
    CoreOptions = port ? kAll : kAll & ~OptFastRender;
    PortDevices[port] = PortDevice::Mouse;
    PortDevices[1 - port] = PortDevice::Pad;
    MouseInput = {};
    Attach("port_mouse.bin");
    RunToEnd();
    EXPECT_EQ(Byte(port), 3);
    EXPECT_EQ(Word(0x20), 160);
    EXPECT_EQ(Word(0x22), 112);
    MouseInput.Dx += 12;
    MouseInput.Dy += -5;
    MouseInput.Buttons = MouseLeft | MouseStart;
    CoreFrame();
    EXPECT_EQ(Bytes(0x10, 9), (std::vector<uint8_t>{0xB, 0xF, 0xF, 0x0, 0x9, 0x0, 0xC, 0x0, 0x5}));
    EXPECT_EQ(Word(0x20), 172);
    EXPECT_EQ(Word(0x22), 107);
    EXPECT_EQ(Byte(0x24), 0x9);
    MouseInput.Dx += -300;
    MouseInput.Dy += 20;
    MouseInput.Buttons = 0;
    CoreFrame();
    // -255 and -20 (Y up) as 9-bit two's complement; the pointer stops at the screen's edge.
    EXPECT_EQ(Bytes(0x13, 6), (std::vector<uint8_t>{0x3, 0x0, 0x0, 0x1, 0xE, 0xC}));
    EXPECT_EQ(Word(0x20), 0);
    EXPECT_EQ(Word(0x22), 127);
    CoreFrame();
    EXPECT_EQ(Bytes(0x13, 6), (std::vector<uint8_t>{0x1, 0x0, 0xD, 0x3, 0x0, 0x0}));  // -45
    EXPECT_EQ(MouseInput.Dx, 0);
  }
}

struct GunCase {
  const char* name;
  PortDevice device;
  uint32_t options;
  GunInputRecord aim;
  uint16_t hits;     // over three frames after the first
  uint16_t counter;  // the latched counter of the last hit
  uint8_t data;      // port 2 read with the gun selected
};

class PadsLightGun : public PadsCart, public testing::WithParamInterface<GunCase> {};

// The gun's light comes as the beam passes the aimed pixel: TH (an input with its interrupt
// on) latches the H/V counter at that line and pixel and raises the level-2 interrupt, whose
// handler reads the latch; the latch holds it until the next hit.
TEST_P(PadsLightGun, LatchesTheCounterWhereTheBeamMeetsTheAim) {
  const GunCase& c = GetParam();
  CoreOptions = c.options;
  PortDevices[1] = c.device;
  GunInput = c.aim;
  Attach("port_gun.bin");
  RunToEnd();
  const uint16_t before = Word(0);
  for (int f = 0; f < 3; ++f) CoreFrame();
  EXPECT_EQ(Word(0) - before, c.hits);
  if (c.hits) {
    EXPECT_EQ(Word(2), c.counter);
    EXPECT_EQ(Word(4), c.counter);
  }
  EXPECT_EQ(Byte(6), c.data);
}

INSTANTIATE_TEST_SUITE_P(
    PadsCart, PadsLightGun,
    testing::Values(
        // Justifier: D3 low (a gun), D2 no light now, D1 Start, D0 trigger, active low.
        GunCase{"JustifierAccurate",
                PortDevice::Justifier,
                kAll & ~OptFastRender,
                {100, 50, GunTrigger},
                3,
                0x3232,
                0x46},
        GunCase{
            "JustifierFast", PortDevice::Justifier, kAll, {201, 180, GunStart}, 3, 0xB464, 0x45},
        GunCase{"JustifierOffScreen",
                PortDevice::Justifier,
                kAll & ~OptFastRender,
                {-1, 50, 0},
                0,
                0,
                0x47},
        // Menacer: the buttons active high (the trigger on D0 with B), TH high without light.
        GunCase{"MenacerAccurate",
                PortDevice::Menacer,
                kAll & ~OptFastRender,
                {40, 200, GunTrigger | GunC},
                3,
                0xC814,
                0x45},
        GunCase{"MenacerTopLinesUnseen",
                PortDevice::Menacer,
                kAll & ~OptFastRender,
                {40, 5, 0},
                0,
                0,
                0x40},
        // A pad sees TH high (an input, pulled up) and answers C B R L D U, none pressed.
        GunCase{"PadNoLight", PortDevice::Pad, kAll & ~OptFastRender, {100, 50, 0}, 0, 0, 0x4F}),
    [](const testing::TestParamInfo<GunCase>& p) { return std::string(p.param.name); });

}  // namespace
