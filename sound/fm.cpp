// The FM engine at work: operator refresh, envelope generator, operator output, the eight
// networks through four per-sample sums, the LFO, and the frame render with panning.
#include "sound/fm.h"

#include <cstddef>

#include "core/speed_ups.h"

FmChipState FmChip;

int32_t LfoAmLevel;
int32_t LfoPmIndex;
int32_t ChannelOut[6];

namespace {

struct Network {
  uint8_t op1, op3, op2, delay;  // operator 4 always feeds the output
};

constexpr Network kNetworks[8] = {
    {kSumC1, kSumC2, kSumMem, kSumM2},     // 1 -> 2 -> 3 -> 4
    {kSumMem, kSumC2, kSumMem, kSumM2},    // (1 + 2) -> 3 -> 4
    {kSumC2, kSumC2, kSumMem, kSumM2},     // (1 + (2 -> 3)) -> 4
    {kSumC1, kSumC2, kSumMem, kSumC2},     // ((1 -> 2) + 3) -> 4
    {kSumC1, kSumC2, kSumOut, kSumMem},    // (1 -> 2) + (3 -> 4)
    {kSumNone, kSumOut, kSumOut, kSumM2},  // 1 -> each of 2, 3, 4
    {kSumC1, kSumOut, kSumOut, kSumMem},   // (1 -> 2) + 3 + 4
    {kSumOut, kSumOut, kSumOut, kSumMem},  // 1 + 2 + 3 + 4
};

}  // namespace

void FmSetAlgorithm(FmChannel* channel, int) {
  const Network& n = kNetworks[channel->Algorithm & 7];
  channel->Op1Dest = n.op1;
  channel->Op3Dest = n.op3;
  channel->Op2Dest = n.op2;
  channel->Op4Dest = kSumOut;
  channel->DelayDest = n.delay;
}

void FmSetAttackTiming(FmOperator* o, uint32_t index) {
  FmOperator& op = *o;
  if (index < 94) {
    op.AttackShift = FmRateShift[index];
    op.AttackRow = FmRateRow[index];
  } else {
    // Fast enough to reach full level at the next tick.
    op.AttackShift = 0;
    op.AttackRow = 17;
  }
}

void FmRefreshOperator(FmOperator* op, uint32_t step, uint32_t keyCode) {
  FmOperator& o = *op;
  o.PhaseStep = ((step + static_cast<uint32_t>(o.DetuneRow[keyCode])) * o.Multiple) >> 1;
  uint32_t k = keyCode >> o.KeyScaleShift;
  if (k == o.KeyScaleValue) return;
  o.KeyScaleValue = static_cast<uint8_t>(k);
  FmSetAttackTiming(&o, o.AttackRate + k);
  o.Decay1Shift = FmRateShift[o.Decay1Rate + k];
  o.Decay1Row = FmRateRow[o.Decay1Rate + k];
  o.Decay2Shift = FmRateShift[o.Decay2Rate + k];
  o.Decay2Row = FmRateRow[o.Decay2Rate + k];
  o.ReleaseShift = FmRateShift[o.ReleaseRate + k];
  o.ReleaseRow = FmRateRow[o.ReleaseRate + k];
}

void FmRefreshChannel(int index) {
  FmChannel& ch = FmChip.Channels[index];
  FmOperator* ops = ch.Operators;
  if (ops[0].PhaseStep != kFmRecalc) return;
  ch.VibratoOffset = 0;
  if (index == 2 && (FmChip.Mode & 0xC0)) {
    // Channel 3's special mode: 0xA9 sets operator 1, 0xAA operator 2, 0xA8 operator 3.
    FmRefreshOperator(&ops[0], FmChip.Ch3Step[1], FmChip.Ch3KeyCode[1]);
    FmRefreshOperator(&ops[2], FmChip.Ch3Step[2], FmChip.Ch3KeyCode[2]);
    FmRefreshOperator(&ops[1], FmChip.Ch3Step[0], FmChip.Ch3KeyCode[0]);
    FmRefreshOperator(&ops[3], ch.FreqStep, ch.KeyCode);
    return;
  }
  FmRefreshOperator(&ops[0], ch.FreqStep, ch.KeyCode);
  FmRefreshOperator(&ops[2], ch.FreqStep, ch.KeyCode);
  FmRefreshOperator(&ops[1], ch.FreqStep, ch.KeyCode);
  FmRefreshOperator(&ops[3], ch.FreqStep, ch.KeyCode);
}

namespace {

// The shift and row of each phase sit side by side in the operator, attack first, so the
// current phase picks its pair by offset.
static_assert(offsetof(FmOperator, Decay1Shift) == offsetof(FmOperator, AttackShift) + 2);
static_assert(offsetof(FmOperator, Decay2Shift) == offsetof(FmOperator, AttackShift) + 4);
static_assert(offsetof(FmOperator, ReleaseShift) == offsetof(FmOperator, AttackShift) + 6);
static_assert(offsetof(FmOperator, ReleaseRow) == offsetof(FmOperator, AttackShift) + 7);

// One operator's envelope step at tick counter. EnvOut follows EnvLevel and TotalLevel at
// every tick; within one render only the envelope itself moves the level (register writes
// come between renders), so after the render's first tick (Refresh) it is recomputed only
// when a step was due.
template <bool Refresh>
inline void AdvanceOperator(FmOperator& op, uint32_t counter) {
  const uint32_t phase = op.EnvPhase;
  if (phase == kEnvOff) {
    if (Refresh) op.EnvOut = op.EnvLevel + op.TotalLevel;
    return;
  }
  {
    const unsigned char* timing = reinterpret_cast<const unsigned char*>(&op) +
                                  offsetof(FmOperator, AttackShift) + 2 * (kEnvAttack - phase);
    const uint32_t shift = timing[0];
    if ((counter & ((1u << shift) - 1)) == 0) {
      const int32_t inc = FmEnvStepTable[timing[1]][(counter >> shift) & 7];
      if (phase == kEnvAttack) {
        // The attack curve approaches 0 exponentially: the step shrinks with the level.
        op.EnvLevel += (inc * ~op.EnvLevel) >> 4;
        if (op.EnvLevel <= 0) {
          op.EnvLevel = 0;
          op.EnvPhase = kEnvDecay;
        }
      } else {
        op.EnvLevel += inc;
        if (phase == kEnvDecay) {
          if (op.EnvLevel >= op.SustainLevel) op.EnvPhase = kEnvSustain;
        } else if (op.EnvLevel >= 1023) {
          op.EnvLevel = 1023;
          if (phase == kEnvRelease) op.EnvPhase = kEnvOff;
        }
      }
    } else if (!Refresh) {
      return;
    }
  }
  op.EnvOut = op.EnvLevel + op.TotalLevel;
}

}  // namespace

void FmAdvanceEnvelopes(FmChannel* channel) {
  const uint32_t counter = FmChip.EnvCounter;
  for (FmOperator& op : channel->Operators) AdvanceOperator<true>(op, counter);
}

namespace {

// One operator's output for the phase modulation pm, or 0 when attenuated to silence; an
// attenuation of 832 or more is below the exponential table's last octave.
inline bool OperatorSilent(const FmOperator& op, int32_t am, int32_t& eg) {
  eg = op.EnvOut + static_cast<int32_t>(op.AmMask & static_cast<uint32_t>(am));
  return eg >= 832;
}

inline int32_t OperatorOutput(const FmOperator& op, uint32_t pm, int32_t eg) {
  uint32_t index = (((op.Phase & 0xFFFF0000u) + pm) >> 16) & 1023;
  int32_t p = FmLogSinTable[index] + eg * 8;
  return p < 6656 ? FmExpTable[p] : 0;
}

// Phase modulation from a modulator sum: an output of +-8168 moves the phase +-4 periods.
inline uint32_t ModFromSum(int32_t sum) {
  return static_cast<uint32_t>(sum) << 15;
}

}  // namespace

namespace {

// One sample of a channel whose network is known at compile time, so the sums stay in
// registers; Op1Dest and the other destinations describe the same network for readers.
template <int Algorithm>
void SampleNetwork(FmChannel& ch, int index) {
  constexpr Network kNet = kNetworks[Algorithm];
  FmOperator* ops = ch.Operators;
  const int32_t am = LfoAmLevel >> ch.AmsShift;
  int32_t eg;

  // The network's sums, plus a slot that takes the memory sum when no operator reads it.
  int32_t sum[6] = {0, 0, 0, 0, 0, 0};
  sum[kNet.delay] = ch.DelayedSum;

  // Operator 1 reaches its destination one sample late, through its history.
  const int32_t f = ch.Op1History[0] + ch.Op1History[1];
  const int32_t previous = ch.Op1History[1];
  ch.Op1History[0] = previous;
  if constexpr (kNet.op1 == kSumNone) {
    sum[kSumMem] = sum[kSumC1] = sum[kSumC2] = previous;
  } else {
    sum[kNet.op1] += previous;
  }
  int32_t out1 = 0;
  if (!OperatorSilent(ops[0], am, eg)) {
    uint32_t pm = ch.FeedbackShift ? static_cast<uint32_t>(f) << ch.FeedbackShift : 0;
    out1 = OperatorOutput(ops[0], pm, eg);
  }
  ch.Op1History[1] = out1;
  if (!OperatorSilent(ops[1], am, eg)) {
    sum[kNet.op3] += OperatorOutput(ops[1], ModFromSum(sum[kSumM2]), eg);
  }
  if (!OperatorSilent(ops[2], am, eg)) {
    sum[kNet.op2] += OperatorOutput(ops[2], ModFromSum(sum[kSumC1]), eg);
  }
  if (!OperatorSilent(ops[3], am, eg)) {
    sum[kSumOut] += OperatorOutput(ops[3], ModFromSum(sum[kSumC2]), eg);
  }
  ch.DelayedSum = sum[kSumMem];
  ChannelOut[index] = sum[kSumOut];

  if (ch.VibratoOn) {
    ops[0].Phase += ch.VibratoStep[0];
    ops[1].Phase += ch.VibratoStep[1];
    ops[2].Phase += ch.VibratoStep[2];
    ops[3].Phase += ch.VibratoStep[3];
    return;
  }
  ops[0].Phase += ops[0].PhaseStep;
  ops[1].Phase += ops[1].PhaseStep;
  ops[2].Phase += ops[2].PhaseStep;
  ops[3].Phase += ops[3].PhaseStep;
}

// The vibrato offset for the LFO's current position; the phase steps it gives are kept
// while it stays the same.
void UpdateVibrato(FmChannel& ch) {
  const int32_t o =
      ch.PmsOffset
          ? FmVibratoTable[((ch.BlockFnumber >> 4) & 127) * 256 + ch.PmsOffset + LfoPmIndex]
          : 0;
  ch.VibratoOn = o != 0;
  if (o == 0 || o == ch.VibratoOffset) return;
  // Vibrato moves the frequency number itself, so the key code and detune follow it.
  const uint32_t bf = ch.BlockFnumber * 2 + static_cast<uint32_t>(o);
  const uint32_t b = (bf >> 12) & 7;
  const uint32_t fn = bf & 0xFFF;
  const uint32_t kc = b * 4 + FmNoteTable[fn >> 8];
  const uint32_t step = FmChip.FnumStepTable[fn] >> (7 - b);
  for (int i = 0; i < 4; ++i) {
    const FmOperator& op = ch.Operators[i];
    ch.VibratoStep[i] = ((step + static_cast<uint32_t>(op.DetuneRow[kc])) * op.Multiple) >> 1;
  }
  ch.VibratoOffset = o;
}

using SampleFn = void (*)(FmChannel& ch, int index);
constexpr SampleFn kSamplers[8] = {SampleNetwork<0>, SampleNetwork<1>, SampleNetwork<2>,
                                   SampleNetwork<3>, SampleNetwork<4>, SampleNetwork<5>,
                                   SampleNetwork<6>, SampleNetwork<7>};

// Each call site keeps its own branch history, so a channel's network is predicted well.
[[gnu::always_inline]] inline void SampleChannel(int index) {
  FmChannel& ch = FmChip.Channels[index];
  kSamplers[ch.Algorithm & 7](ch, index);
}

}  // namespace

void FmChannelSample(int index) {
  SampleChannel(index);
}

static inline void LfoStepOnce() {
  FmChipState& c = FmChip;
  if (c.LfoStep == 0) {
    LfoAmLevel = 0;
    LfoPmIndex = 0;
    return;
  }
  uint32_t old = (c.LfoCounter >> 24) & 127;
  c.LfoCounter += c.LfoStep;
  uint32_t now = (c.LfoCounter >> 24) & 127;
  if (now != old) {
    // Tremolo is a triangle from 0 to 126 over the LFO's 128 positions.
    LfoAmLevel =
        now < 64 ? 2 * static_cast<int32_t>(now & 63) : 2 * (63 - static_cast<int32_t>(now & 63));
    if ((now >> 2) != (old >> 2)) LfoPmIndex = static_cast<int32_t>(now >> 2);
  }
}

static inline int16_t Clamp16(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

namespace {

// Whether a channel can add anything to this render: one of its envelopes is running (only a
// key-on, a register write between renders, restarts one that has been released to full
// attenuation), or an earlier sample's output is still travelling through its network. A
// channel that cannot is not sampled; its phases move on as the samples would have moved them.
bool ChannelCanSound(const FmChannel& ch, int index) {
  for (const FmOperator& op : ch.Operators) {
    if (op.EnvPhase != kEnvOff || op.EnvLevel < 1023) return true;
  }
  if ((ch.Op1History[0] | ch.Op1History[1] | ch.DelayedSum) != 0) return true;
  // In CSM mode an overflow of timer A keys channel 3's operators on.
  return index == 2 && (FmChip.Mode & 0xC0) == 0x80;
}

// The phase movement of count samples of a channel that was not sampled, with the phase
// steps in force for them (the vibrato's while it is on).
void AdvancePhases(FmChannel& ch, uint32_t count) {
  const uint32_t* steps = ch.VibratoStep;
  for (int i = 0; i < 4; ++i) {
    FmOperator& op = ch.Operators[i];
    op.Phase += count * (ch.VibratoOn ? steps[i] : op.PhaseStep);
  }
}

}  // namespace

namespace {

// What a render samples: the channels sampled (active) and those skipped as silent among
// the first `channels`, the channels whose envelopes can move, and the pan masks.
struct RenderPlan {
  int channels;  // 5 while the DAC has channel 6
  uint32_t active;
  uint32_t silent;
  uint32_t moving;
  int32_t leftMask[6], rightMask[6];
};

// The render's samples. With Sparse, some channels are skipped (see ChannelCanSound) and
// envelopes that are off are not stepped; without, every channel is, as the chip does.
// Returns the first sample whose phase movement the skipped channels still owe.
template <bool Sparse>
int RenderSamples(int16_t* buffer, int count, int stereo, const RenderPlan& plan) {
  FmChipState& c = FmChip;
  const uint32_t active = plan.active;
  int phasesFrom = 0;
  int32_t vibratoAt = -1;
  bool refreshed = false;  // the first envelope tick of the render recomputes every EnvOut
  for (int k = 0; k < count; ++k) {
    LfoStepOnce();
    if (LfoPmIndex != vibratoAt) {
      vibratoAt = LfoPmIndex;
      if (Sparse && plan.silent) {
        for (int i = 0; i < plan.channels; ++i) {
          if (plan.silent & (1u << i))
            AdvancePhases(c.Channels[i], static_cast<uint32_t>(k - phasesFrom));
        }
        phasesFrom = k;
      }
      for (FmChannel& ch : c.Channels) UpdateVibrato(ch);
    }
    c.EnvTimer += c.EnvTimerStep;
    while (c.EnvTimer >= c.EnvTimerPeriod) {
      c.EnvTimer -= c.EnvTimerPeriod;
      c.EnvCounter += 1;
      if (refreshed) {
        for (int i = 0; i < 6; ++i) {
          if (Sparse && !(plan.moving & (1u << i))) continue;
          for (FmOperator& op : c.Channels[i].Operators) AdvanceOperator<false>(op, c.EnvCounter);
        }
      } else {
        for (FmChannel& ch : c.Channels) FmAdvanceEnvelopes(&ch);
        refreshed = true;
      }
    }
    if (Sparse) {
      // With nothing sampled the outputs are all 0 and the buffer keeps its values.
      if (active == 0) continue;
      if (active & 0x01) SampleChannel(0);
      if (active & 0x02) SampleChannel(1);
      if (active & 0x04) SampleChannel(2);
      if (active & 0x08) SampleChannel(3);
      if (active & 0x10) SampleChannel(4);
      if (active & 0x20) SampleChannel(5);
    } else {
      // With the DAC on, channel 6's phases stand still; its envelopes keep running above.
      // Written out so that each channel's network dispatch is predicted on its own.
      SampleChannel(0);
      SampleChannel(1);
      SampleChannel(2);
      SampleChannel(3);
      SampleChannel(4);
      if (plan.channels == 6) SampleChannel(5);
    }

    if (stereo) {
      // The DAC and PSG put the same value in both halves of a pair.
      int32_t left = buffer[2 * k];
      int32_t right = left;
      for (int i = 0; i < 6; ++i) {
        left += ChannelOut[i] & plan.leftMask[i];
        right += ChannelOut[i] & plan.rightMask[i];
      }
      buffer[2 * k] = Clamp16(left);
      buffer[2 * k + 1] = Clamp16(right);
    } else {
      int32_t v = buffer[k];
      for (int i = 0; i < 6; ++i) v += ChannelOut[i];
      buffer[k] = Clamp16(v);
    }
  }
  return phasesFrom;
}

}  // namespace

void FmRender(int16_t* buffer, int count, int stereo) {
  FmChipState& c = FmChip;
  for (int i = 0; i < 6; ++i) FmRefreshChannel(i);
  RenderPlan plan;
  plan.channels = c.DacEnable ? 5 : 6;
  const uint32_t all = (1u << plan.channels) - 1;
  plan.active = all;
  plan.moving = 0x3F;
  if (SpeedUps & SpeedFmSilentChannels) {
    plan.moving = 0;
    for (int i = 0; i < 6; ++i) {
      for (const FmOperator& op : c.Channels[i].Operators) {
        if (op.EnvPhase != kEnvOff) plan.moving |= 1u << i;
      }
      if (i < plan.channels && !ChannelCanSound(c.Channels[i], i)) {
        plan.active &= ~(1u << i);
        ChannelOut[i] = 0;
      }
    }
  }
  plan.silent = all & ~plan.active;
  // Pan bits as masks over each channel's output; registers do not change within a render.
  for (int i = 0; i < 6; ++i) {
    plan.leftMask[i] = (c.PanMask >> (2 * i + 1)) & 1 ? -1 : 0;
    plan.rightMask[i] = (c.PanMask >> (2 * i)) & 1 ? -1 : 0;
  }
  ChannelOut[5] = 0;  // stays 0 while the DAC has channel 6; the others are set per sample
  // Envelopes that are off still count while a channel sounds; the plain loop serves then.
  const bool sparse = plan.active != all || plan.moving != 0x3F;
  const int phasesFrom = sparse ? RenderSamples<true>(buffer, count, stereo, plan)
                                : RenderSamples<false>(buffer, count, stereo, plan);
  if (count <= phasesFrom) return;
  for (int i = 0; i < plan.channels; ++i) {
    if (plan.silent & (1u << i))
      AdvancePhases(c.Channels[i], static_cast<uint32_t>(count - phasesFrom));
  }
}
