// The headless mode on the front end's own run loop: one drawn frame per step on the virtual
// clock, the pad script OR-ed in after the key poll, and the sound and pad settings its
// options change.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/machine.h"
#include "frontend/headless.h"
#include "frontend/run_loop.h"
#include "frontend/wav_writer.h"
#include "platform/keys.h"

namespace {

std::string Cart(const char* name) {
  return std::string(MORVEX_CART_DIR) + "/" + name + ".bin";
}

// The byte the 68000 sees at a work-RAM address (host words, byte a at host byte a ^ 1).
uint8_t RamByte(uint32_t address) {
  const uint32_t offset = address & 0xFFFF;
  return reinterpret_cast<const uint8_t*>(Machine.Ram)[offset ^ 1];
}

class HeadlessRunLoop : public ::testing::Test {
 protected:
  void TearDown() override { PlatformReleaseAllKeys(); }
};

TEST_F(HeadlessRunLoop, EveryFrameIsOneDrawnStepOfTheRunLoop) {
  for (bool fast : {false, true}) {
    HeadlessOptions o;
    o.rom = Cart("smoke");
    o.frames = 75;  // past the run loop's first pacing second
    o.fast = fast;
    HeadlessSession s{o, stdout, stderr};
    ASSERT_EQ(HeadlessLoad(&s), kHeadlessOk);
    ASSERT_EQ(HeadlessAttach(&s), kHeadlessOk);
    ASSERT_EQ(HeadlessFrames(&s), kHeadlessOk);
    EXPECT_EQ(s.framesRun, 75u);
    EXPECT_EQ(RunLoopCounters.Emulated, 75u) << fast;
    EXPECT_EQ(RunLoopCounters.Drawn, 75u) << fast;
    EXPECT_EQ(RunLoopCounters.Skipped, 0u) << fast;
    EXPECT_EQ((CoreOptions & OptFastRender) != 0, fast);
    EXPECT_EQ(HeadlessUnload(&s), kHeadlessOk);
  }
}

// The I/O cartridge reads pad 1 through the 6-button sequence in its first frame: the third
// TH-high read holds MODE, X, Y, Z in bits 3-0 (active low) on a 6-button pad and the
// direction bits on a 3-button pad.
struct PadCase {
  const char* name;
  const char* script;
  bool threeButton;
  uint8_t thirdHighLowNibble;
};
void PrintTo(const PadCase& c, std::ostream* os) {
  *os << c.name;
}

class HeadlessPadScript : public ::testing::TestWithParam<PadCase> {};

TEST_P(HeadlessPadScript, ReachesThePadAfterTheKeyPoll) {
  const PadCase& c = GetParam();
  HeadlessOptions o;
  o.rom = Cart("bus_io");
  o.frames = 2;
  o.threeButton = c.threeButton;
  std::string error;
  ASSERT_TRUE(PadScriptParse(c.script, &o.input, &error)) << error;
  HeadlessSession s{o, stdout, stderr};
  ASSERT_EQ(HeadlessLoad(&s), kHeadlessOk);
  ASSERT_EQ(HeadlessAttach(&s), kHeadlessOk);
  // A key held on the device adds to the script's buttons: the default Up key.
  PlatformSetKey(VkUp, true);
  ASSERT_EQ(HeadlessFrames(&s), kHeadlessOk);
  ASSERT_EQ(RamByte(0xFF00FC), 0x60) << "the cartridge ran to its end";
  EXPECT_EQ((CoreOptions & OptSixButton) != 0, !c.threeButton);
  // Reads from 0xFF0001: high, low, high, low, ...; the third high read is the fifth.
  EXPECT_EQ(RamByte(0xFF0005) & 0x0F, c.thirdHighLowNibble);
  EXPECT_EQ(RamByte(0xFF0001) & 0x01, 0) << "Up from the key poll";
  EXPECT_EQ(HeadlessUnload(&s), kHeadlessOk);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessPadScript,
                         ::testing::Values(PadCase{"None", "1 -\n", false, 0x0F},
                                           PadCase{"ModeXYZ", "1 MODE+X+Y+Z\n", false, 0x00},
                                           PadCase{"ModeAndX", "1 MODE+X\n", false, 0x03},
                                           PadCase{"YAndZ", "1 Y+Z\n", false, 0x0C},
                                           // Up is down: bit 0 low; the other directions released.
                                           PadCase{"ThreeButton", "1 MODE+X+Y+Z\n", true, 0x0E}),
                         [](const auto& tc) { return std::string(tc.param.name); });

struct SoundRun {
  int status;
  uint64_t frames;
  bool audible;
};

// Runs the Z80 tone cartridge and reads back the samples its WAV file holds.
SoundRun RunTone(bool noZ80) {
  HeadlessOptions o;
  o.rom = Cart("z80_tone");
  o.frames = 20;
  o.rate = 22050;
  o.region = HeadlessRegion::Ntsc;
  o.noZ80 = noZ80;
  o.wav = testing::TempDir() + "morvex-run-loop-tone.wav";
  std::FILE* out = std::tmpfile();
  const int status = HeadlessRun(o, out, stderr);
  std::fclose(out);
  std::FILE* f = std::fopen(o.wav.c_str(), "rb");
  std::vector<uint8_t> bytes;
  if (f) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  std::remove(o.wav.c_str());
  bool audible = false;
  for (size_t i = 44; i < bytes.size(); ++i) audible |= bytes[i] != 0;
  return {status, bytes.size() > 44 ? (bytes.size() - 44) / 4 : 0, audible};
}

// 20 NTSC frames hold 20 * 896,040 master cycles of 53,693,175 Hz: 7,359.5 samples at 22,050 Hz.
constexpr size_t kTwentyFrames = 7359;

TEST(HeadlessOptionsReachTheCore, NoZ80SilencesTheZ80Driver) {
  const SoundRun on = RunTone(false);
  ASSERT_EQ(on.status, kHeadlessOk);
  EXPECT_EQ(on.frames, kTwentyFrames);
  EXPECT_TRUE(on.audible);
  const SoundRun off = RunTone(true);
  ASSERT_EQ(off.status, kHeadlessOk);
  EXPECT_EQ(off.frames, kTwentyFrames);
  EXPECT_FALSE(off.audible) << "without the Z80 nobody writes the sound chips";
}

uint16_t RamWord(uint32_t address) {
  return Machine.Ram[(address & 0xFFFF) >> 1];
}

// The headless options drive the controller ports' devices and the cheats: the Team Player's
// pad 3 from P3 lines moves the cartridge's sprite (a ROM code changes where it starts), the
// mouse lines move the pointer, a gun line aims the Justifier.
TEST_F(HeadlessRunLoop, PortsScriptLinesAndCheatsReachTheGame) {
  struct Case {
    const char* name;
    const char* cart;
    std::vector<const char*> args;
    const char* script;
    uint32_t resultAt;
    uint16_t result;
  } cases[] = {
      {"TeamPlayerPad3", "port_teamplayer", {"--port1", "teamplayer"}, "3 P3:RIGHT\n6 P3:-\n",
       0xFF0050, 106},  // frames 3-5, 2 pixels each
      {"ThreeButtonTapPads", "port_teamplayer", {"--port1", "teamplayer", "--3button"}, "1 -\n",
       0xFF0012, 0x0000},  // the type nibbles say 3-button
      {"RomCheat", "port_teamplayer", {"--port1", "teamplayer", "--cheat", "001000:0020"},
       "1 -\n", 0xFF0050, 0x20},
      {"RamCheat", "port_teamplayer", {"--port1", "teamplayer", "--cheat", "SCRA-BJX0+FF0050:0011"},
       "1 P3:RIGHT\n", 0xFF0050, 0x13},  // written before the frame, moved by 2 in it
      {"Mouse", "port_mouse", {"--port2", "mouse"}, "2 MOUSE 10 4 -\n4 MOUSE 3 -2 LEFT\n",
       0xFF0020, 173},
      {"MouseY", "port_mouse", {"--port2", "mouse"}, "2 MOUSE 10 4 -\n4 MOUSE 3 -2 LEFT\n",
       0xFF0022, 114},
      {"Justifier", "port_gun", {"--port2", "justifier"}, "2 GUN 64 30 TRIGGER\n", 0xFF0002,
       0x1E20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"morvex", "--headless", "--frames", "8"};
    for (const char* a : c.args) args.push_back(a);
    args.push_back(Cart(c.cart));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    HeadlessOptions o;
    std::string error;
    ASSERT_EQ(HeadlessParse(static_cast<int>(argv.size()), argv.data(), &o, &error), kHeadlessOk)
        << error;
    ASSERT_TRUE(PadScriptParse(c.script, &o.input, &error)) << error;
    HeadlessSession s{o, stdout, stderr};
    ASSERT_EQ(HeadlessLoad(&s), kHeadlessOk);
    ASSERT_EQ(HeadlessAttach(&s), kHeadlessOk);
    ASSERT_EQ(HeadlessFrames(&s), kHeadlessOk);
    EXPECT_EQ(RamWord(0xFF00FC), 0x600D);
    if (c.resultAt == 0xFF0012)
      EXPECT_EQ(RamByte(c.resultAt + 1), 0);  // the first type nibble
    else
      EXPECT_EQ(RamWord(c.resultAt), c.result);
    EXPECT_EQ(HeadlessUnload(&s), kHeadlessOk);
  }
}

}  // namespace
