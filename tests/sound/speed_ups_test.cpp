// The sound speed-ups against the plain renders: the same samples and the same chip state,
// frame after frame, through key-ons, releases, vibrato, feedback, the DAC and every PSG mode.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/speed_ups.h"
#include "fm_test_util.h"
#include "core/machine.h"
#include "core/state_buffer.h"
#include "sound/psg.h"
#include "sound/psg_chip.h"
#include "sound/timed_mix.h"

namespace {

using namespace fmtest;

struct SpeedUpsGuard {
  uint64_t saved = SpeedUps;
  ~SpeedUpsGuard() { SpeedUps = saved; }
};

// The accurate mix started afresh, NTSC at 44.1 kHz in stereo, the PSG and the YM2612 reset.
void StartPsgMix() {
  Machine.Misc.Pal = 0;
  SampleRate = 44100;
  SampleCarry = 0;
  PsgInit(kPsgClockNtsc, 44100);
  PsgClockedReset();
  YmReset(SoundYm);
  TimedMixSetup(false, 44100, true);
}

// The "sound" block a state saved now would hold.
std::vector<uint8_t> SoundBlock() {
  std::vector<uint8_t> block(SoundStateSize());
  StateWriter w(block);
  SoundStateSave(w);
  return block;
}

// A frame of the FM script: register writes, then a render.
struct FmFrame {
  std::vector<int16_t> samples;
  std::vector<uint8_t> chip;  // FmChip and the per-sample scratch values after the render
};

bool AllReleased() {
  for (const FmChannel& ch : FmChip.Channels) {
    for (const FmOperator& op : ch.Operators) {
      if (op.EnvPhase != kEnvOff) return false;
    }
    if (ch.Op1History[0] | ch.Op1History[1] | ch.DelayedSum) return false;
  }
  return true;
}

// Voices keyed on and released on every channel in turn (a short release, so channels fall
// silent within the script), with feedback, tremolo and vibrato, channel 3's special mode,
// the DAC, and frames of odd lengths. Returns each frame's samples and state.
std::vector<FmFrame> RunFmScript(uint64_t speedUps, int stereo, int* silentFrames) {
  SpeedUps = speedUps;
  FmInit(kFmClockNtsc, 44100);
  std::mt19937 rng(1234);
  std::vector<FmFrame> frames;
  *silentFrames = 0;
  for (int f = 0; f < 240; ++f) {
    const int ch = f % 6;
    if (f % 7 == 0) {
      Voice(ch, f % 8, 0xF, 300 + 37 * static_cast<uint32_t>(f), 2 + static_cast<uint32_t>(f % 5),
            f % 3 == 0 ? 6 : 0);
      // Release 15 on every operator, so a released note dies within a frame or two; from
      // frame 120 on, attack, decay and sustain rates from 0 to 31 and sustain levels, so the
      // envelopes step at every counter shift (and some never move).
      for (int n = 1; n <= 4; ++n) {
        const uint32_t o = OpOffset(n) + static_cast<uint32_t>(ch % 3);
        const uint32_t v = static_cast<uint32_t>(f * 5 + n * 11);
        Reg(ch / 3, 0x80 + o, f >= 120 ? (v % 16) << 4 | 0x0F : 0x0F);
        if (f < 120) continue;
        Reg(ch / 3, 0x50 + o, (v * 7) % 32 | (v % 4) << 6);
        Reg(ch / 3, 0x60 + o, v % 32);
        Reg(ch / 3, 0x70 + o, (v * 3) % 32);
      }
      Reg(ch / 3, 0xB4 + static_cast<uint32_t>(ch % 3), 0xC0 | (f % 4) << 4 | (f % 8));
      KeyOn(ch, f % 2 ? 0xF : 0x9);
    }
    if (f % 7 == 3) KeyOff(static_cast<int>(rng() % 6));
    if (f % 13 == 4 || f % 13 == 9) {
      // A keyed channel turned down to silence and back: the operators stay keyed at full
      // attenuation, and the network still holds the last outputs when the level drops.
      const int quiet = (f / 13) % 6;
      for (int n = 1; n <= 4; ++n)
        Reg(quiet / 3, 0x40 + OpOffset(n) + static_cast<uint32_t>(quiet % 3),
            f % 13 == 4 ? 0x7F : static_cast<uint32_t>(n * 9));
    }
    if (f % 40 == 10)
      for (int c = 0; c < 6; ++c) KeyOff(c);
    if (f % 50 == 5) Reg(0, 0x22, 0x08 | (f / 50) % 8);  // LFO on at several speeds
    if (f % 50 == 30) Reg(0, 0x22, 0x00);
    if (f % 60 == 20) Reg(0, 0x27, 0x40);  // channel 3's special mode
    if (f % 60 == 40) Reg(0, 0x27, 0x00);
    if (f % 45 == 15) Reg(0, 0x2B, 0x80);  // the DAC takes channel 6
    if (f % 45 == 35) Reg(0, 0x2B, 0x00);
    if (f == 200) Reg(0, 0x27, 0x80);  // CSM mode keeps channel 3 sampled
    if (AllReleased()) ++*silentFrames;
    const int count = f % 11 == 0 ? 1 + f : 735;
    FmFrame frame;
    frame.samples.assign(static_cast<size_t>(count) * (stereo ? 2 : 1),
                         static_cast<int16_t>(f * 3));
    FmRender(frame.samples.data(), count, stereo);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&FmChip);
    frame.chip.assign(bytes, bytes + sizeof(FmChip));
    for (const int32_t v : {LfoAmLevel, LfoPmIndex, ChannelOut[0], ChannelOut[1], ChannelOut[2],
                            ChannelOut[3], ChannelOut[4], ChannelOut[5]}) {
      const auto* b = reinterpret_cast<const uint8_t*>(&v);
      frame.chip.insert(frame.chip.end(), b, b + sizeof(v));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Each FM speed-up against the plain render: the FM script run with every speed-up on and
// with the one off, in mono and in stereo, gives the same samples and chip state at every
// frame, and as many frames with every channel silent.
struct FmSpeedUpCase {
  const char* name;
  uint64_t bit;
  bool reachesSilence;  // the script must reach frames where this speed-up applies to all six
};

const FmSpeedUpCase kFmSpeedUps[] = {
    // Silent channels skipped: the script reaches frames with every channel silent, and many
    // with some silent.
    {"SilentChannels", SpeedFmSilentChannels, true},
    // Envelope ticks visited only where a step is due: rates of 0 (a sustain that never
    // moves), slow and fast rates and key scaling, across releases and key-ons.
    {"EnvelopeTicks", SpeedFmEnvelopeTicks, false},
    // Quiet runs left out: channels keyed at full attenuation and brought back, in every
    // network; the runs where all four operators are silent are left out once the network
    // has emptied, and must end with the same phases and network memory.
    {"QuietRuns", SpeedFmQuietRuns, false},
};

class FmSpeedUp : public ::testing::TestWithParam<FmSpeedUpCase> {};

TEST_P(FmSpeedUp, SameSamplesAndStateAsThePlainRender) {
  const FmSpeedUpCase& c = GetParam();
  SpeedUpsGuard guard;
  for (int stereo = 0; stereo < 2; ++stereo) {
    int silentOn = 0, silentOff = 0;
    const auto on = RunFmScript(~uint64_t{0}, stereo, &silentOn);
    const auto off = RunFmScript(~c.bit, stereo, &silentOff);
    ASSERT_EQ(on.size(), off.size());
    for (size_t f = 0; f < on.size(); ++f) {
      ASSERT_EQ(on[f].samples, off[f].samples) << "stereo " << stereo << " frame " << f;
      ASSERT_EQ(on[f].chip, off[f].chip) << "stereo " << stereo << " frame " << f;
    }
    EXPECT_EQ(silentOn, silentOff);
    if (c.reachesSilence) {
      EXPECT_GT(silentOn, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SoundSpeedUps, FmSpeedUp, ::testing::ValuesIn(kFmSpeedUps),
                         [](const auto& param) { return std::string(param.param.name); });

struct PsgFrame {
  std::vector<int16_t> samples;
  std::vector<uint8_t> chip;
};

// Random register writes between renders: periods from 0 up (edges several times within a
// sample to hundreds of samples apart), every attenuation, noise rates 0-3 in both modes, and
// renders from 1 sample to beyond one block.
std::vector<PsgFrame> RunPsgScript(uint64_t speedUps, int stereo) {
  SpeedUps = speedUps;
  PsgInit(kPsgClockNtsc, 44100);
  std::mt19937 rng(99);
  std::vector<PsgFrame> frames;
  for (int f = 0; f < 400; ++f) {
    const int writes = static_cast<int>(rng() % 4);
    for (int w = 0; w < writes; ++w) {
      const int ch = static_cast<int>(rng() % 4);
      const uint32_t kind = rng() % 3;
      if (kind == 0) {
        PsgWrite(0x90 | static_cast<uint32_t>(ch) << 5 | (rng() % 16));
      } else if (ch == 3) {
        PsgWrite(0xE0 | (rng() % 8));
      } else {
        const uint32_t period = (rng() % 2) ? rng() % 8 : rng() % 1024;
        PsgWrite(0x80 | static_cast<uint32_t>(ch) << 5 | (period & 0x0F));
        PsgWrite(period >> 4);
      }
    }
    const int lengths[] = {735, 1, 2, 255, 256, 257, 600, 1000};
    const int count = lengths[rng() % 8];
    PsgFrame frame;
    frame.samples.assign(static_cast<size_t>(count) * (stereo ? 2 : 1), static_cast<int16_t>(-f));
    PsgRender(frame.samples.data(), count, stereo);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&PsgChip);
    frame.chip.assign(bytes, bytes + sizeof(PsgChip));
    frames.push_back(std::move(frame));
  }
  return frames;
}

TEST(SoundSpeedUps, PsgBlocksGiveTheSameSamplesAndState) {
  SpeedUpsGuard guard;
  for (int stereo = 0; stereo < 2; ++stereo) {
    const auto on = RunPsgScript(~uint64_t{0}, stereo);
    const auto off = RunPsgScript(~SpeedPsgBlocks, stereo);
    ASSERT_EQ(on.size(), off.size());
    bool sounded = false;
    for (size_t f = 0; f < on.size(); ++f) {
      ASSERT_EQ(on[f].samples, off[f].samples) << "stereo " << stereo << " frame " << f;
      ASSERT_EQ(on[f].chip, off[f].chip) << "stereo " << stereo << " frame " << f;
      for (const int16_t v : on[f].samples)
        sounded |= v != static_cast<int16_t>(-static_cast<int>(f));
    }
    EXPECT_TRUE(sounded);
  }
}

// The accurate loop's mix with the PSG held (SpeedPsgHeld) and stepped tick by tick, its edges
// taken at once (SpeedPsgEdges) and found tick by tick, with
// silent takes of the resampler given as zeros (SpeedResampleSilence) and resampled, and with
// silent frames through the output filters at rest given as zeros (SpeedCouplingSilence) and
// filtered: the same
// samples and the same "sound" block frame after frame, through silence, tones held at 1 by
// periods 0 and 1 (a level set by attenuation writes alone, the way samples are played), a
// sounding tone and noise between them, and with the PSG switched off.
TEST(SoundSpeedUps, HeldPsgTicksGiveTheSameMix) {
  SpeedUpsGuard guard;
  const uint32_t savedOptions = CoreOptions;
  const auto script = [](int f) -> std::vector<std::pair<int32_t, uint8_t>> {
    switch (f % 40) {
      case 3: return {{1000, 0x80}, {1010, 0x00}, {300000, 0x94}};  // tone 1 held by period 0
      case 4: return {{20000, 0x91}, {400000, 0x9A}};               // its level moves
      case 9: return {{5000, 0xA1}, {5010, 0x00}, {5020, 0xB3}};    // tone 2 held by period 1
      case 14: return {{700000, 0x9F}, {700100, 0xBF}};
      case 20: return {{2000, 0xC9}, {2010, 0x03}, {2020, 0xD5}};   // tone 3 sounds
      case 25: return {{100, 0xDF}, {9000, 0xE5}, {9010, 0xF2}};    // then audible noise
      case 31: return {{50000, 0xFF}};
      default: return {};
    }
  };
  for (const uint64_t bit :
       {SpeedPsgHeld, SpeedPsgEdges, SpeedResampleSilence, SpeedCouplingSilence})
  for (const uint32_t options : {uint32_t{OptPsg}, uint32_t{0}}) {
    std::vector<std::vector<int16_t>> frames[2];
    std::vector<std::vector<uint8_t>> blocks[2];
    for (int run = 0; run < 2; ++run) {
      SpeedUps = run ? ~bit : ~uint64_t{0};
      CoreOptions = options;
      StartPsgMix();
      for (int f = 0; f < 200; ++f) {
        for (const auto& [mclk, value] : script(f)) SoundPsgWrite(mclk, value);
        const uint32_t n = SoundFrameSamples(262, true);
        std::vector<int16_t> out(2 * n);
        TimedMixFrame(262 * 3420, out.data(), n, false);
        frames[run].push_back(std::move(out));
        blocks[run].push_back(SoundBlock());
      }
      TimedMixShutdown();
    }
    bool sounded = false;
    for (size_t f = 0; f < frames[0].size(); ++f) {
      ASSERT_EQ(frames[0][f], frames[1][f]) << bit << " options " << options << " frame " << f;
      ASSERT_EQ(blocks[0][f], blocks[1][f]) << bit << " options " << options << " frame " << f;
      for (int16_t v : frames[0][f]) sounded |= v != 0;
    }
    EXPECT_EQ(options != 0, sounded);
  }
  CoreOptions = savedOptions;
}

// Silent frames through the output filters at rest given as zeros (SpeedCouplingSilence), and
// filtered: the same samples and "sound" block frame after frame, with and without the Model 1
// low-pass, through silence from the start (the filters at rest), one tone, and the silence
// after it, where the resampled samples are zeros again but the filters still settle.
TEST(SoundSpeedUps, SilentFramesThroughTheFiltersAtRest) {
  SpeedUpsGuard guard;
  const uint32_t savedOptions = CoreOptions;
  for (const bool lowPass : {false, true}) {
    std::vector<std::vector<int16_t>> frames[2];
    std::vector<std::vector<uint8_t>> blocks[2];
    for (int run = 0; run < 2; ++run) {
      SpeedUps = run ? ~SpeedCouplingSilence : ~uint64_t{0};
      CoreOptions = OptPsg;
      StartPsgMix();
      for (int f = 0; f < 40; ++f) {
        if (f == 5) {  // one channel's square, and at frame 12 its volume off
          SoundPsgWrite(1000, 0x8E);
          SoundPsgWrite(1010, 0x07);
          SoundPsgWrite(1020, 0x90);
        }
        if (f == 12) SoundPsgWrite(333333, 0x9F);
        const uint32_t n = SoundFrameSamples(262, true);
        std::vector<int16_t> out(2 * n);
        TimedMixFrame(262 * 3420, out.data(), n, lowPass);
        frames[run].push_back(std::move(out));
        blocks[run].push_back(SoundBlock());
      }
      TimedMixShutdown();
    }
    bool sounded = false;
    for (size_t f = 0; f < frames[0].size(); ++f) {
      ASSERT_EQ(frames[0][f], frames[1][f]) << "low-pass " << lowPass << " frame " << f;
      ASSERT_EQ(blocks[0][f], blocks[1][f]) << "low-pass " << lowPass << " frame " << f;
      for (int16_t v : frames[0][f]) sounded |= v != 0;
    }
    EXPECT_TRUE(sounded);
  }
  CoreOptions = savedOptions;
}

}  // namespace

namespace {

// The YM2612 stopped at the last whole sample before the frame's end and before the PSG's
// writes (SpeedYmWholeSamples), and run to their exact cycle: the same samples, and the same
// "sound" block wherever one is saved, through an FM note with its pitch moving mid-frame,
// status reads, PSG writes inside an FM sample, the debugger's peek, a switch of chip type
// between frames, a reset line mid-frame and a burst of bytes that fills the chip's queue while
// it owes cycles, in mono and stereo. The blocks are saved at some frames' ends only, so that
// the owed cycles also reach into the next frame, and mid-frame just after FM writes. Likewise
// FM writes queued with no chip run for them (SpeedYmQueuedWrites), against the writes' own runs.
TEST(SoundSpeedUps, WholeFmSamplesAndQueuedWritesGiveTheExactRun) {
  SpeedUpsGuard guard;
  const uint32_t savedOptions = CoreOptions;
  const uint8_t setup[][2] = {{0xB0, 0x32}, {0xB4, 0xC0}, {0x30, 0x01}, {0x40, 0x20},
                              {0x4C, 0x00}, {0x50, 0x1F}, {0x5C, 0x1F}, {0x3C, 0x01},
                              {0xA4, 0x22}, {0xA0, 0x69}, {0x28, 0xF0}};
  for (const uint64_t bit : {SpeedYmWholeSamples, SpeedYmQueuedWrites})
  for (const bool stereo : {false, true}) {
    SCOPED_TRACE(testing::Message() << "speed-up " << std::hex << bit);
    std::vector<std::vector<int16_t>> frames[2];
    std::vector<std::vector<uint8_t>> blocks[2];
    std::vector<uint8_t> status[2];
    std::vector<int64_t> afterWrites[2];  // the FM's next sample just after a frame's writes
    int stoppedShort[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
      SpeedUps = run ? ~bit : ~uint64_t{0};
      CoreOptions = OptFm | OptPsg;
      Machine.Misc.Pal = 0;
      SampleRate = 44100;
      SampleCarry = 0;
      PsgInit(kPsgClockNtsc, 44100);
      PsgClockedReset();
      FmInit(kFmClockNtsc, 44100);
      FmReset();
      SoundYmReset();
      SoundYmSetType(YmType::Ym2612);
      TimedMixSetup(false, 44100, stereo);
      for (int f = 0; f < 120; ++f) {
        if (f == 60) SoundYmSetType(YmType::Ym3438);
        if (f == 70) SoundYmSetType(YmType::Ym2612);
        if (f < 11) {
          SoundFmWrite(500, 0, setup[f][0]);
          SoundFmWrite(520, 1, setup[f][1]);
        } else if (f % 3 == 0) {
          SoundFmWrite(997 * (f % 700) + 5, 0, 0xA0);
          SoundFmWrite(997 * (f % 700) + 25, 1, static_cast<uint8_t>(0x40 + 7 * f));
          afterWrites[run].push_back(TimedMix.FmSample);
          if (f % 2 == 0) blocks[run].push_back(SoundBlock());  // just after them, mid-frame
        }
        if (f == 95) {  // a key-on again after the reset
          for (int i = 0; i < 4; ++i) {
            SoundFmWrite(600 + 40 * i, 0, setup[i + 6][0]);
            SoundFmWrite(620 + 40 * i, 1, setup[i + 6][1]);
          }
          SoundFmWrite(900, 0, 0x28);
          SoundFmWrite(920, 1, 0xF0);
        }
        // PSG writes a few master cycles into an FM sample, and status reads between them (all
        // after the FM writes above, in time as in order).
        const int32_t at = 1009 * (f % 200) + 2013;
        SoundPsgWrite(at, static_cast<uint8_t>(0x80 | (f & 15)));
        status[run].push_back(SoundFmStatus(at + 387, 0));
        SoundPsgWrite(at + 787, static_cast<uint8_t>(f & 63));
        SoundPsgWrite(at + 887, static_cast<uint8_t>(0x90 | (f % 5)));
        if (f == 90) SoundFmReset(300001);
        if (f == 100) {
          // Bytes in the sample a PSG write leaves owed, then a burst that fills the queue.
          SoundFmWrite(400400, 0, 0x30);
          SoundFmWrite(400410, 1, 0x01);
          SoundPsgWrite(400420, 0x9F);
          for (int i = 0; i < 80; ++i) {
            SoundFmWrite(400430, i & 1, i & 1 ? 0x02 : 0x34);
            if (i == 70) blocks[run].push_back(SoundBlock());  // and one there, mid-frame
          }
        }
        const uint32_t n = SoundFrameSamples(262, true);
        std::vector<int16_t> out(n * (stereo ? 2 : 1));
        TimedMixFrame(262 * 3420, out.data(), n, false);
        stoppedShort[run] += SoundYm.State.Slot == 0;
        if (f % 7 == 5) status[run].push_back(SoundFmPeek());
        frames[run].push_back(std::move(out));
        if (f % 3 == 1) blocks[run].push_back(SoundBlock());
      }
      TimedMixShutdown();
      blocks[run].push_back(SoundBlock());
    }
    SCOPED_TRACE(stereo ? "stereo" : "mono");
    ASSERT_EQ(frames[0].size(), frames[1].size());
    double energy = 0;
    for (size_t f = 0; f < frames[0].size(); ++f) {
      ASSERT_EQ(frames[0][f], frames[1][f]) << "frame " << f;
      for (int16_t v : frames[0][f]) energy += std::abs(v);
    }
    ASSERT_EQ(blocks[0].size(), blocks[1].size());
    for (size_t b = 0; b < blocks[0].size(); ++b) {
      size_t at = 0;
      while (at < blocks[0][b].size() && blocks[0][b][at] == blocks[1][b][at]) ++at;
      ASSERT_EQ(at, blocks[0][b].size()) << "block " << b;
    }
    EXPECT_EQ(status[0], status[1]);
    EXPECT_GT(energy / (120 * 735), 300) << "both chips sounded";
    if (bit == SpeedYmWholeSamples) {
      // With the skip the chip ends every frame at a sample's start; run exactly it seldom does.
      EXPECT_EQ(stoppedShort[0], 120);
      EXPECT_LT(stoppedShort[1], 20);
    } else {
      // With the skip the writes left the chip where the frame's start had.
      size_t behind = 0;
      for (size_t i = 0; i < afterWrites[0].size(); ++i) behind += afterWrites[0][i] < afterWrites[1][i];
      EXPECT_GT(behind, afterWrites[0].size() / 2);
    }
  }
  CoreOptions = savedOptions;
}

}  // namespace
