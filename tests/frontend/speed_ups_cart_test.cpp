// The benchmark cartridges with every speed-up on, each one off in turn, and all off: the
// same picture at every frame, the same sound and the same saved state, accurate and fast.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "core/save_state.h"
#include "core/speed_ups.h"
#include "frontend/headless.h"
#include "frontend/line_writers.h"
#include "sound/fm.h"
#include "video/capture.h"

namespace {

constexpr uint32_t kFrames = 240;

struct CartRun {
  std::vector<uint64_t> frames;  // FrameHash of every frame
  std::string audio;             // the summary's audio_hash line
  std::vector<uint8_t> state;    // the state after the last frame
  uint32_t silentFm = 0;         // FM channels (of those sampled) released to silence at the end
  bool dac = false;
};

uint32_t SilentChannels() {
  uint32_t n = 0;
  for (int i = 0; i < (FmChip.DacEnable ? 5 : 6); ++i) {
    bool silent = true;
    for (const FmOperator& op : FmChip.Channels[i].Operators) silent &= op.EnvPhase == kEnvOff;
    n += silent;
  }
  return n;
}

CartRun RunCart(const std::string& rom, bool fast, uint64_t speedUps) {
  CartRun r;
  HeadlessOptions o;
  o.rom = rom;
  o.frames = kFrames + 1;  // the headless frame loop's own capture stays out of the way
  o.fast = fast;
  o.rate = 44100;
  o.region = HeadlessRegion::Ntsc;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  HeadlessSession s{o, out, err};
  SpeedUps = speedUps;
  EXPECT_EQ(HeadlessLoad(&s), kHeadlessOk);
  EXPECT_EQ(HeadlessAttach(&s), kHeadlessOk);
  auto picture = std::make_unique<NativeFrame>();
  for (uint32_t f = 1; f <= kFrames; ++f) {
    const LineOutputFn writer = LineWriter;
    CaptureBegin(writer);
    LineWriter = CaptureLineHook;
    HeadlessFrame(&s, f);
    LineWriter = writer;
    if (fast) {
      CaptureFrameBuffer(*picture);
    } else {
      CaptureFinish(*picture);
    }
    r.frames.push_back(FrameHash(*picture));
  }
  r.state = StateSaveBytes();
  r.silentFm = SilentChannels();
  r.dac = FmChip.DacEnable != 0;
  EXPECT_EQ(HeadlessOutputs(&s), kHeadlessOk);
  HeadlessSummary(&s);
  EXPECT_EQ(HeadlessUnload(&s), kHeadlessOk);
  SpeedUps = ~uint64_t{0};
  std::fclose(err);
  const std::string text = TestStreamText(out);
  const size_t at = text.find("audio_hash: ");
  if (at != std::string::npos) r.audio = text.substr(at, text.find('\n', at) - at);
  return r;
}

struct Cart {
  const char* name;
  const char* path;  // under the build directory, or under the shared folder if `shared`
  int silentFm;      // FM channels silent at the end, -1 for any
  bool dac;
  bool shared = false;
};

void PrintTo(const Cart& cart, std::ostream* os) {
  *os << cart.name;
}

class SpeedUpsCart : public ::testing::TestWithParam<Cart> {};

TEST_P(SpeedUpsCart, SameFramesSoundAndStateWithEachSpeedUpOff) {
  const Cart& cart = GetParam();
  const std::string rom =
      std::string(cart.shared ? MORVEX_SHARED_DIR : MORVEX_BIN_DIR) + "/" + cart.path;
  // All on once more first: a second run in the same process must repeat the first, or state
  // left over from a run (not a speed-up) would be what differs.
  std::vector<uint64_t> settings = {~uint64_t{0}, 0};
  for (const uint64_t bit : kSpeedUpBits) settings.push_back(~bit);
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "accurate");
    const CartRun on = RunCart(rom, fast, ~uint64_t{0});
    ASSERT_EQ(on.frames.size(), kFrames);
    ASSERT_FALSE(on.audio.empty());
    ASSERT_FALSE(on.state.empty());
    // The cartridge's sound is what the speed-ups are measured on.
    if (cart.silentFm >= 0) {
      EXPECT_EQ(on.silentFm, static_cast<uint32_t>(cart.silentFm));
    }
    EXPECT_EQ(on.dac, cart.dac);
    for (const uint64_t speedUps : settings) {
      SCOPED_TRACE(testing::Message() << "speed-ups " << std::hex << speedUps);
      const CartRun off = RunCart(rom, fast, speedUps);
      for (uint32_t f = 0; f < kFrames; ++f) {
        ASSERT_EQ(on.frames[f], off.frames[f]) << "frame " << f + 1;
      }
      EXPECT_EQ(on.audio, off.audio);
      EXPECT_TRUE(on.state == off.state);
    }
  }
}

// The idle driver leaves all six FM channels released; the busy one keeps channels 1-5
// sounding with the DAC on channel 6. The timer driver waits on the YM's timer flags (and
// its busy flag before every write), with counted delays between its DAC steps; the tracker's
// driver paces its song and DAC on them too, while the 68000 polls its RAM under BUSREQ, and
// fm_timer_68k's 68000 polls timer A's flag itself. The polling cartridges wait on a RAM flag,
// the status word and the V counter, silent. The two programs of the homebrew kit wait on the
// status word, their Z80 in its idle `jp $`.
INSTANTIATE_TEST_SUITE_P(
    Bench, SpeedUpsCart,
    ::testing::Values(Cart{"line_scroll", "carts/bench_line_scroll.bin", 6, false},
                      Cart{"column_scroll", "carts/bench_column_scroll.bin", 6, false},
                      Cart{"shadow_sprites", "carts/bench_shadow_sprites.bin", 6, false},
                      Cart{"sprites", "carts/bench_sprites.bin", 6, false},
                      Cart{"raster", "carts/bench_raster.bin", 6, false},
                      Cart{"z80_fm", "carts/bench_z80_fm.bin", 0, true},
                      Cart{"z80_idle", "carts/bench_z80_idle.bin", 6, false},
                      Cart{"z80_timer_poll", "carts/z80_timer_poll.bin", -1, true},
                      Cart{"tracker", "carts/tracker.bin", -1, true},
                      Cart{"fm_timer_68k", "carts/fm_timer_68k.bin", -1, false},
                      Cart{"demo", "demo/demo.bin", -1, true},
                      Cart{"poll_ram_flag", "carts/poll_ram_flag.bin", -1, false},
                      Cart{"poll_vdp_status", "carts/poll_vdp_status.bin", -1, false},
                      Cart{"poll_vcounter", "carts/poll_vcounter.bin", -1, false},
                      Cart{"kit_starfield", "testroms/kit/sgdk-demo-starfield-donut.bin", -1,
                           false, true},
                      Cart{"kit_wobble", "testroms/kit/sgdk-fx-h-int-wobble.bin", -1, false,
                           true}),
    [](const testing::TestParamInfo<Cart>& param) { return std::string(param.param.name); });

}  // namespace
