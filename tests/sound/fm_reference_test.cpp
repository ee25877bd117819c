// The FM render against a plain sample-by-sample model of the chip. The render keeps the
// operator networks specialised per algorithm, vibrato phase steps cached per LFO position and
// envelope levels refreshed only when a step is due; the model recomputes everything at every
// sample and tick, so any shortcut that changes a single sample shows up here. The operator
// refresh both share is checked first against values worked out from the chip's formulas.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fm_test_util.h"

namespace {

using namespace fmtest;

// The model works on a copy of the chip record and its own LFO levels.
struct Model {
  // A copied DetuneRow pointer still points where the original did, into FmChip's own detune
  // table.
  FmChipState chip;
  int32_t amLevel;
  int32_t pmIndex;
  // Each channel's output for the sample being built; entry 5 stays 0 while the DAC replaces
  // channel 6.
  int32_t out[6];

  // Phase steps and envelope timings from the frequency by the chip's own refresh, which
  // OperatorRefresh checks against the chip's formulas.
  static void RefreshOperator(FmOperator& o, uint32_t step, uint32_t kc) {
    FmRefreshOperator(&o, step, kc);
  }

  void RefreshChannel(int c) {
    FmChannel& ch = chip.Channels[c];
    FmOperator* op = ch.Operators;
    // Operator 1's phase step doubles as the whole channel's "needs refresh" mark, and refreshing
    // it overwrites the mark.
    if (op[0].PhaseStep != kFmRecalc) return;
    // Operators are stored in the order 1, 3, 2, 4, so op[1] is operator 3 and takes entry 0.
    // Operator 4 uses the channel's own frequency in either mode.
    if (c == 2 && (chip.Mode & 0xC0)) {
      RefreshOperator(op[0], chip.Ch3Step[1], chip.Ch3KeyCode[1]);
      RefreshOperator(op[2], chip.Ch3Step[2], chip.Ch3KeyCode[2]);
      RefreshOperator(op[1], chip.Ch3Step[0], chip.Ch3KeyCode[0]);
    } else {
      RefreshOperator(op[0], ch.FreqStep, ch.KeyCode);
      RefreshOperator(op[2], ch.FreqStep, ch.KeyCode);
      RefreshOperator(op[1], ch.FreqStep, ch.KeyCode);
    }
    RefreshOperator(op[3], ch.FreqStep, ch.KeyCode);
  }

  void Envelopes(FmChannel& ch) {
    const uint32_t counter = chip.EnvCounter;
    for (FmOperator& o : ch.Operators) {
      uint32_t s = 0, r = 18;
      switch (o.EnvPhase) {
        case kEnvAttack:
          s = o.AttackShift, r = o.AttackRow;
          break;
        case kEnvDecay:
          s = o.Decay1Shift, r = o.Decay1Row;
          break;
        case kEnvSustain:
          s = o.Decay2Shift, r = o.Decay2Row;
          break;
        case kEnvRelease:
          s = o.ReleaseShift, r = o.ReleaseRow;
          break;
        default:
          break;
      }
      // A step is due when the low s bits of the counter are zero, and the next three bits pick
      // the column. With s = 2, counter 12 is due and reads column 3, while 13 is not due.
      const bool due = o.EnvPhase != kEnvOff && (counter & ((1u << s) - 1)) == 0;
      const int32_t inc = FmEnvStepTable[r][(counter >> s) & 7];
      if (due && o.EnvPhase == kEnvAttack) {
        // ~level is -(level + 1), so steps shrink as the level nears 0: from 1023 an increment of
        // 8 adds -512 and leaves 511. An increment of 16 reaches -1, which is cut to 0 and ends
        // the attack.
        o.EnvLevel += (inc * ~o.EnvLevel) >> 4;
        if (o.EnvLevel <= 0) o.EnvLevel = 0, o.EnvPhase = kEnvDecay;
      } else if (due) {
        o.EnvLevel += inc;
        if (o.EnvPhase == kEnvDecay) {
          if (o.EnvLevel >= o.SustainLevel) o.EnvPhase = kEnvSustain;
        } else if (o.EnvLevel >= 1023) {
          o.EnvLevel = 1023;
          if (o.EnvPhase == kEnvRelease) o.EnvPhase = kEnvOff;
        }
      }
      // Rebuilt on every tick, due or not, so a new total level takes effect at the next tick even
      // in a held envelope.
      o.EnvOut = o.EnvLevel + o.TotalLevel;
    }
  }

  // Returns false and leaves value untouched when the operator is too quiet to hear, so callers
  // must add nothing then.
  bool Operator(const FmChannel& ch, const FmOperator& o, uint32_t pm, int32_t* value) const {
    const int32_t eg =
        o.EnvOut + static_cast<int32_t>(o.AmMask & static_cast<uint32_t>(amLevel >> ch.AmsShift));
    // 832 * 8 is 6656, the same limit that the exponent lookup below applies.
    if (eg >= 832) return false;
    // The phase fraction is cleared before pm is added, otherwise the two fractions could carry
    // into the table index. Modulation arrives shifted left by 15, so a modulator output of 2
    // moves the index by one of its 1024 steps.
    const int32_t p = FmLogSinTable[(((o.Phase & 0xFFFF0000u) + pm) >> 16) & 1023] + eg * 8;
    *value = p < 6656 ? FmExpTable[p] : 0;
    return true;
  }

  // Computes one channel sample, then advances the phases. Operator 3 runs before operator 2, so
  // anything sent to kSumMem is kept in DelayedSum and delivered to DelayDest one sample later.
  void Sample(int c) {
    FmChannel& ch = chip.Channels[c];
    FmOperator* op = ch.Operators;
    int32_t sum[6] = {0, 0, 0, 0, 0, 0};
    sum[ch.DelayDest] = ch.DelayedSum;
    const int32_t f = ch.Op1History[0] + ch.Op1History[1];
    // After this shift entry 0 is the previous sample's output. That is what the other operators
    // or the output receive, while feedback uses the sum of the last two.
    ch.Op1History[0] = ch.Op1History[1];
    // kSumNone, set by algorithm 5, means operator 1 feeds several places at once: two inputs now
    // and kSumMem for the next sample.
    if (ch.Op1Dest == kSumNone) {
      sum[kSumMem] = sum[kSumC1] = sum[kSumC2] = ch.Op1History[0];
    } else {
      sum[ch.Op1Dest] += ch.Op1History[0];
    }
    ch.Op1History[1] = 0;
    int32_t v;
    const uint32_t feedback = ch.FeedbackShift ? static_cast<uint32_t>(f) << ch.FeedbackShift : 0;
    if (Operator(ch, op[0], feedback, &v)) ch.Op1History[1] = v;
    if (Operator(ch, op[1], static_cast<uint32_t>(sum[kSumM2]) << 15, &v)) sum[ch.Op3Dest] += v;
    if (Operator(ch, op[2], static_cast<uint32_t>(sum[kSumC1]) << 15, &v)) sum[ch.Op2Dest] += v;
    if (Operator(ch, op[3], static_cast<uint32_t>(sum[kSumC2]) << 15, &v)) sum[kSumOut] += v;
    out[c] = sum[kSumOut];
    ch.DelayedSum = sum[kSumMem];

    // The row comes from the top seven bits of the 11-bit frequency number: 0x280 gives row 40.
    // Each depth spans 32 entries, one per pmIndex.
    const int32_t o =
        ch.PmsOffset ? FmVibratoTable[((ch.BlockFnumber >> 4) & 127) * 256 + ch.PmsOffset + pmIndex]
                     : 0;
    if (o == 0) {
      for (int i = 0; i < 4; ++i) op[i].Phase += op[i].PhaseStep;
      return;
    }
    // Doubling leaves room for half-unit offsets. Block 4 with number 0x280 becomes 0x4500; an
    // offset of 4 gives 0x4504, so b is 4, fn is 0x504 and the step is shifted right by 3. An
    // offset that overflows fn carries into the block.
    const uint32_t bf = ch.BlockFnumber * 2 + static_cast<uint32_t>(o);
    const uint32_t b = (bf >> 12) & 7, fn = bf & 0xFFF;
    const uint32_t kc = b * 4 + FmNoteTable[fn >> 8];
    const uint32_t step = chip.FnumStepTable[fn] >> (7 - b);
    for (int i = 0; i < 4; ++i) {
      op[i].Phase += ((step + static_cast<uint32_t>(op[i].DetuneRow[kc])) * op[i].Multiple) >> 1;
    }
  }

  static int16_t Clamp(int32_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }

  void Render(int16_t* buffer, int count, bool stereo) {
    for (int c = 0; c < 6; ++c) RefreshChannel(c);
    for (int k = 0; k < count; ++k) {
      if (chip.LfoStep) {
        const uint32_t old = (chip.LfoCounter >> 24) & 127;
        chip.LfoCounter += chip.LfoStep;
        const uint32_t now = (chip.LfoCounter >> 24) & 127;
        // The tremolo level is a triangle: it rises from 0 to 126 over positions 0 to 63, then
        // falls back to 0 at 127. Vibrato moves once every four positions.
        if (now != old)
          amLevel = static_cast<int32_t>(now < 64 ? 2 * (now & 63) : 2 * (63 - (now & 63)));
        if ((now >> 2) != (old >> 2)) pmIndex = static_cast<int32_t>(now >> 2);
      } else {
        amLevel = pmIndex = 0;
      }
      std::memset(out, 0, sizeof(out));
      chip.EnvTimer += chip.EnvTimerStep;
      // Depending on the output rate, a sample may see no tick or several. All six channels tick,
      // including channel 6 under the DAC.
      while (chip.EnvTimer >= chip.EnvTimerPeriod) {
        chip.EnvTimer -= chip.EnvTimerPeriod;
        chip.EnvCounter += 1;
        for (FmChannel& ch : chip.Channels) Envelopes(ch);
      }
      for (int c = 0; c < 5; ++c) Sample(c);
      if (chip.DacEnable == 0) Sample(5);
      if (stereo) {
        // Only the left value is read as the base for both sides, so the buffer must hold equal
        // pairs on entry.
        int32_t left = buffer[2 * k], right = left;
        for (int c = 0; c < 6; ++c) {
          // PanMask has two bits per channel, left above right: channel 4 (c = 3) uses bits 7 and
          // 6.
          if ((chip.PanMask >> (2 * c + 1)) & 1) left += out[c];
          if ((chip.PanMask >> (2 * c)) & 1) right += out[c];
        }
        buffer[2 * k] = Clamp(left);
        buffer[2 * k + 1] = Clamp(right);
      } else {
        int32_t v = buffer[k];
        for (int c = 0; c < 6; ++c) v += out[c];
        buffer[k] = Clamp(v);
      }
    }
  }
};

// An operator's settings from its registers, and what the chip makes of them at a key code.
// Phase: the chip adds (fnum << block) / 2 plus the detune (the datasheet's table, in the same
// units, by key code; codes 5-7 subtract codes 1-3's) each of its samples (clock / 144),
// times the multiple (0: one half), in 1/2^20 of a cycle. At 44,100 Hz on the NTSC clock
// and in the render's 16.16 phase over a 1,024-entry sine that is 64 x 7670442 / 144 / 44100 =
// 77.3035 times the per-sample sum. Envelope: each rate's effective rate is 2 x rate + key
// code >> (3 - key scale), the release 4 x rate + 2 + the same, at most 63; rate 0 stays 0.
struct OperatorCase {
  const char* name;
  uint32_t fnum, block, multiple, detune, keyScale, attack, decay1, decay2, release;
  uint8_t keyCode;
  double phaseStep;
  int attackRate, decay1Rate, decay2Rate, releaseRate;  // effective rates (kFrozen: rate 0)
};
constexpr int kFrozen = -1;

const OperatorCase kOperatorCases[] = {
    // 653 = 0x28D: fnum bits 10-7 are 0101, no note bits: key code 4 x 4 = 16.
    {"Plain", 653, 4, 1, 0, 2, 20, 5, 0, 7, 16, 5224 * 77.3035, 48, 18, kFrozen, 38},
    {"HalfMultiple", 653, 4, 0, 4, 0, 1, 0, 23, 0, 16, 5224 * 77.3035 / 2, 4, kFrozen, 48, 4},
    // Detune 1 at key code 16 adds 2, detune 5 takes 2 away.
    {"DetuneUp", 653, 4, 3, 1, 2, 20, 5, 0, 7, 16, (5224 + 2) * 3 * 77.3035, 48, 18, kFrozen, 38},
    {"DetuneDown", 653, 4, 3, 5, 2, 20, 5, 0, 7, 16, (5224 - 2) * 3 * 77.3035, 48, 18, kFrozen, 38},
    // 1200 = 0x4B0: bits 10-7 are 1001, note bits 11: key code 5 x 4 + 3 = 23. Detune 7 at 23
    // takes 14 away, detune 2 adds 10. Full key scaling takes every rate to the top.
    {"TopRates", 1200, 5, 15, 7, 3, 31, 31, 1, 15, 23, (19200 - 14) * 15 * 77.3035, 63, 63, 25, 63},
    {"QuarterKeyScale", 1200, 5, 1, 2, 1, 27, 26, 21, 10, 23, (19200 + 10) * 77.3035, 59, 57, 47,
     47},
};

// When the chip's envelope steps at an effective rate: every 2^(11 - rate / 4) ticks below 48
// with the step pattern of rate % 4 (rows 0-3 of FmEnvStepTable); at every tick from 48, each
// rate to 59 with larger steps (rows 4-15), 60 and up the largest (row 16). An attack at 62 or
// more reaches full level at once (row 17); rate 0 never moves (row 18).
struct Timing {
  int shift, row;
};
Timing ChipTiming(int rate, bool attack) {
  if (rate == kFrozen) return {0, 18};
  if (attack && rate >= 62) return {0, 17};
  if (rate < 48) return {11 - rate / 4, rate % 4};
  if (rate < 60) return {0, 4 + rate - 48};
  return {0, 16};
}

class OperatorRefresh : public ::testing::TestWithParam<OperatorCase> {};

TEST_P(OperatorRefresh, PhaseStepAndEnvelopeTimingFollowTheChip) {
  const OperatorCase& c = GetParam();
  FmInit(kFmClockNtsc, 44100);
  // Operator 1 of channel 1 first, so the frequency's key code reaches the rates through the
  // refresh rather than through the register writes.
  Reg(0, 0x30, c.detune << 4 | c.multiple);
  Reg(0, 0x50, c.keyScale << 6 | c.attack);
  Reg(0, 0x60, c.decay1);
  Reg(0, 0x70, c.decay2);
  Reg(0, 0x80, 0xF0 | c.release);
  Reg(0, 0xA4, c.block << 3 | c.fnum >> 8);
  Reg(0, 0xA0, c.fnum & 0xFF);
  FmRefreshChannel(0);
  const FmChannel& ch = FmChip.Channels[0];
  const FmOperator& o = ch.Operators[0];
  EXPECT_EQ(ch.KeyCode, c.keyCode);
  // Each table entry truncates; the multiple scales that by up to 15.
  const double tolerance = 2.0 * (c.multiple ? c.multiple : 1);
  EXPECT_NEAR(static_cast<double>(o.PhaseStep), c.phaseStep, tolerance);
  const struct {
    const char* what;
    int rate;
    bool attack;
    uint8_t shift, row;
  } rates[] = {
      {"attack", c.attackRate, true, o.AttackShift, o.AttackRow},
      {"decay 1", c.decay1Rate, false, o.Decay1Shift, o.Decay1Row},
      {"decay 2", c.decay2Rate, false, o.Decay2Shift, o.Decay2Row},
      {"release", c.releaseRate, false, o.ReleaseShift, o.ReleaseRow},
  };
  for (const auto& r : rates) {
    const Timing want = ChipTiming(r.rate, r.attack);
    EXPECT_EQ(r.shift, want.shift) << r.what << " at rate " << r.rate;
    EXPECT_EQ(r.row, want.row) << r.what << " at rate " << r.rate;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, OperatorRefresh, ::testing::ValuesIn(kOperatorCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct ReferenceCase {
  uint32_t clock;
  uint32_t rate;
  bool stereo;
  uint32_t envCounter = 0;  // the envelope counter to start from
};

class FmReference : public ::testing::TestWithParam<ReferenceCase> {};

// Random register programs between frames, biased towards sound: frequent key-ons, loud total
// levels, the LFO, channel 3's special mode and the DAC switching channel 6 off and on.
void RandomWrites(std::mt19937& rng) {
  const int writes = static_cast<int>(rng() % 48);
  for (int w = 0; w < writes; ++w) {
    int part = static_cast<int>(rng() & 1);
    uint32_t v = rng() & 0xFF;
    uint32_t r;
    switch (rng() % 12) {
      case 0:
        r = 0x28, part = 0, v = (v & 0xF0) | (rng() % 7);
        break;
      case 1:
        r = 0x22, part = 0;
        break;
      case 2:
        // Only the channel 3 mode bits survive, so the timers are never started here.
        r = 0x27, part = 0, v &= 0xC0;
        break;
      case 3:
        r = 0x2B, part = 0;
        break;
      case 4:
        // Total level is at most 31, adding 248 to an envelope that falls silent at 832.
        r = 0x40 + rng() % 16, v &= 0x1F;
        break;
      default:
        r = 0x30 + rng() % 0x88;
        break;
    }
    Reg(part, r, v);
  }
}

TEST_P(FmReference, RenderMatchesThePlainModelSampleForSample) {
  const ReferenceCase c = GetParam();
  // A seed fixed by the case makes a failing frame repeatable.
  std::mt19937 rng(c.rate ^ c.clock);
  FmInit(c.clock, c.rate);
  FmChip.EnvCounter = c.envCounter;
  const int count = static_cast<int>(c.rate / 60);
  const size_t values = static_cast<size_t>(count) * (c.stereo ? 2 : 1);
  Model* model = new Model;
  int64_t heard = 0;
  for (int frame = 0; frame < 120; ++frame) {
    RandomWrites(rng);
    // Copied after the writes and before FmRender changes the chip, so both start from the same
    // state and a mismatch belongs to its own frame. The LFO levels live outside the chip record
    // and need copying separately.
    model->chip = FmChip;
    model->amLevel = LfoAmLevel;
    model->pmIndex = LfoPmIndex;
    // A base as the DAC and PSG leave it, alike in both halves of a pair.
    std::vector<int16_t> engine(values);
    for (size_t i = 0; i < values; ++i) {
      engine[i] = c.stereo && (i & 1) ? engine[i - 1] : static_cast<int16_t>(rng() % 2001) - 1000;
    }
    std::vector<int16_t> expected = engine;
    const std::vector<int16_t> base = engine;
    FmRender(engine.data(), count, c.stereo);
    model->Render(expected.data(), count, c.stereo);
    ASSERT_EQ(engine, expected) << "frame " << frame;
    // Comparing the state as well catches errors in operators that are silent in this frame.
    for (int ch = 0; ch < 6; ++ch) {
      for (int o = 0; o < 4; ++o) {
        const FmOperator& a = FmChip.Channels[ch].Operators[o];
        const FmOperator& b = model->chip.Channels[ch].Operators[o];
        ASSERT_EQ(a.Phase, b.Phase) << frame << " " << ch << " " << o;
        ASSERT_EQ(a.EnvLevel, b.EnvLevel) << frame << " " << ch << " " << o;
        ASSERT_EQ(a.EnvPhase, b.EnvPhase) << frame << " " << ch << " " << o;
      }
    }
    // Counts values that moved away from the base, since two silent renders would also agree.
    for (size_t i = 0; i < values; ++i) heard += engine[i] != base[i];
  }
  delete model;
  // The programs make sound: most values were changed by the channels.
  EXPECT_GT(heard, static_cast<int64_t>(values) * 120 / 2);
}

INSTANTIATE_TEST_SUITE_P(RatesAndRegions, FmReference,
                         ::testing::Values(ReferenceCase{kFmClockNtsc, 8000, false},
                                           ReferenceCase{kFmClockPal, 11025, true},
                                           ReferenceCase{kFmClockNtsc, 22050, true},
                                           ReferenceCase{kFmClockPal, 32000, false},
                                           ReferenceCase{kFmClockNtsc, 44100, true},
                                           // The counter wraps within the run: the steps
                                           // due at multiples of 2^11 fall across the wrap.
                                           ReferenceCase{kFmClockNtsc, 44100, false, 0xFFFFF000u}),
                         [](const ::testing::TestParamInfo<ReferenceCase>& param) {
                           const ReferenceCase& c = param.param;
                           // Builds names such as Ntsc44100MonoCounterWraps; the suffix keeps
                           // cases apart, and GoogleTest needs unique names without spaces or
                           // punctuation.
                           return std::string(c.clock == kFmClockPal ? "Pal" : "Ntsc") +
                                  std::to_string(c.rate) + (c.stereo ? "Stereo" : "Mono") +
                                  (c.envCounter ? "CounterWraps" : "");
                         });

}  // namespace
