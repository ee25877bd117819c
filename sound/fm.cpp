// The FM engine at work: operator refresh, envelope generator, operator output, the eight
// networks through four per-sample sums, the LFO, and the frame render with panning.
#include "sound/fm.h"

FmChipState FmChip;

int32_t LfoAmLevel;
int32_t LfoPmIndex;
int32_t SumC1, SumC2, SumMem, SumM2;
int32_t ChannelOut[6];

void FmSetAlgorithm(FmChannel* channel, int index) {
  // Each network is expressed as the sums its operators feed: SumC1 and SumC2 carry an output
  // to the next operator within the sample, SumMem is held over to the next sample and handed
  // to DelayDest, and out is the channel's output.
  int32_t* out = &ChannelOut[index];
  FmChannel& ch = *channel;
  switch (ch.Algorithm & 7) {
    case 0:
      ch.Op1Dest = &SumC1, ch.Op3Dest = &SumC2, ch.Op2Dest = &SumMem, ch.DelayDest = &SumM2;
      break;
    case 1:
      ch.Op1Dest = &SumMem, ch.Op3Dest = &SumC2, ch.Op2Dest = &SumMem, ch.DelayDest = &SumM2;
      break;
    case 2:
      ch.Op1Dest = &SumC2, ch.Op3Dest = &SumC2, ch.Op2Dest = &SumMem, ch.DelayDest = &SumM2;
      break;
    case 3:
      ch.Op1Dest = &SumC1, ch.Op3Dest = &SumC2, ch.Op2Dest = &SumMem, ch.DelayDest = &SumC2;
      break;
    case 4:
      ch.Op1Dest = &SumC1, ch.Op3Dest = &SumC2, ch.Op2Dest = out, ch.DelayDest = &SumMem;
      break;
    case 5:
      // Operator 1 modulates all three others: it sets the three sums itself.
      ch.Op1Dest = nullptr, ch.Op3Dest = out, ch.Op2Dest = out, ch.DelayDest = &SumM2;
      break;
    case 6:
      ch.Op1Dest = &SumC1, ch.Op3Dest = out, ch.Op2Dest = out, ch.DelayDest = &SumMem;
      break;
    default:
      ch.Op1Dest = out, ch.Op3Dest = out, ch.Op2Dest = out, ch.DelayDest = &SumMem;
      break;
  }
  ch.Op4Dest = out;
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

void FmAdvanceEnvelopes(FmChannel* channel) {
  const uint32_t counter = FmChip.EnvCounter;
  for (FmOperator& op : channel->Operators) {
    uint8_t shift, row;
    switch (op.EnvPhase) {
      case kEnvAttack:
        shift = op.AttackShift, row = op.AttackRow;
        break;
      case kEnvDecay:
        shift = op.Decay1Shift, row = op.Decay1Row;
        break;
      case kEnvSustain:
        shift = op.Decay2Shift, row = op.Decay2Row;
        break;
      case kEnvRelease:
        shift = op.ReleaseShift, row = op.ReleaseRow;
        break;
      default:
        op.EnvOut = op.EnvLevel + op.TotalLevel;
        continue;
    }
    if ((counter & ((1u << shift) - 1)) == 0) {
      int32_t inc = FmEnvStepTable[row][(counter >> shift) & 7];
      switch (op.EnvPhase) {
        case kEnvAttack:
          // The attack curve approaches 0 exponentially: the step shrinks with the level.
          op.EnvLevel += (inc * ~op.EnvLevel) >> 4;
          if (op.EnvLevel <= 0) {
            op.EnvLevel = 0;
            op.EnvPhase = kEnvDecay;
          }
          break;
        case kEnvDecay:
          op.EnvLevel += inc;
          if (op.EnvLevel >= op.SustainLevel) op.EnvPhase = kEnvSustain;
          break;
        case kEnvSustain:
          op.EnvLevel += inc;
          if (op.EnvLevel >= 1023) op.EnvLevel = 1023;
          break;
        default:
          op.EnvLevel += inc;
          if (op.EnvLevel >= 1023) {
            op.EnvLevel = 1023;
            op.EnvPhase = kEnvOff;
          }
          break;
      }
    }
    op.EnvOut = op.EnvLevel + op.TotalLevel;
  }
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

void FmChannelSample(int index) {
  FmChannel& ch = FmChip.Channels[index];
  FmOperator* ops = ch.Operators;
  const int32_t am = LfoAmLevel >> ch.AmsShift;
  int32_t eg;

  SumC1 = SumC2 = SumMem = SumM2 = 0;
  *ch.DelayDest = ch.DelayedSum;

  // Operator 1 reaches its destination one sample late, through its history.
  int32_t f = ch.Op1History[0] + ch.Op1History[1];
  ch.Op1History[0] = ch.Op1History[1];
  if (ch.Op1Dest == nullptr) {
    SumMem = SumC1 = SumC2 = ch.Op1History[0];
  } else {
    *ch.Op1Dest += ch.Op1History[0];
  }
  ch.Op1History[1] = 0;
  if (!OperatorSilent(ops[0], am, eg)) {
    uint32_t pm = ch.FeedbackShift ? static_cast<uint32_t>(f) << ch.FeedbackShift : 0;
    ch.Op1History[1] = OperatorOutput(ops[0], pm, eg);
  }
  if (!OperatorSilent(ops[1], am, eg)) *ch.Op3Dest += OperatorOutput(ops[1], ModFromSum(SumM2), eg);
  if (!OperatorSilent(ops[2], am, eg)) *ch.Op2Dest += OperatorOutput(ops[2], ModFromSum(SumC1), eg);
  if (!OperatorSilent(ops[3], am, eg)) *ch.Op4Dest += OperatorOutput(ops[3], ModFromSum(SumC2), eg);
  ch.DelayedSum = SumMem;

  if (ch.PmsOffset != 0) {
    int32_t o = FmVibratoTable[((ch.BlockFnumber >> 4) & 127) * 256 + ch.PmsOffset + LfoPmIndex];
    if (o != 0) {
      // Vibrato moves the frequency number itself, so the key code and detune follow it.
      uint32_t bf = ch.BlockFnumber * 2 + static_cast<uint32_t>(o);
      uint32_t b = (bf >> 12) & 7;
      uint32_t fn = bf & 0xFFF;
      uint32_t kc = b * 4 + FmNoteTable[fn >> 8];
      uint32_t step = FmChip.FnumStepTable[fn] >> (7 - b);
      for (int i = 0; i < 4; ++i) {
        FmOperator& op = ops[i];
        op.Phase += ((step + static_cast<uint32_t>(op.DetuneRow[kc])) * op.Multiple) >> 1;
      }
      return;
    }
  }
  ops[0].Phase += ops[0].PhaseStep;
  ops[1].Phase += ops[1].PhaseStep;
  ops[2].Phase += ops[2].PhaseStep;
  ops[3].Phase += ops[3].PhaseStep;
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

void FmRender(int16_t* buffer, int count, int stereo) {
  FmChipState& c = FmChip;
  for (int i = 0; i < 6; ++i) FmRefreshChannel(i);
  const int channels = c.DacEnable ? 5 : 6;
  for (int k = 0; k < count; ++k) {
    LfoStepOnce();
    for (int i = 0; i < 6; ++i) ChannelOut[i] = 0;
    c.EnvTimer += c.EnvTimerStep;
    while (c.EnvTimer >= c.EnvTimerPeriod) {
      c.EnvTimer -= c.EnvTimerPeriod;
      c.EnvCounter += 1;
      for (FmChannel& ch : c.Channels) FmAdvanceEnvelopes(&ch);
    }
    // With the DAC on, channel 6's phases stand still; its envelopes keep running above.
    for (int i = 0; i < channels; ++i) FmChannelSample(i);

    if (stereo) {
      // The DAC and PSG put the same value in both halves of a pair.
      int32_t left = buffer[2 * k];
      int32_t right = left;
      const uint32_t pan = c.PanMask;
      for (int i = 0; i < 6; ++i) {
        if (pan & (2u << (2 * i))) left += ChannelOut[i];
        if (pan & (1u << (2 * i))) right += ChannelOut[i];
      }
      buffer[2 * k] = Clamp16(left);
      buffer[2 * k + 1] = Clamp16(right);
    } else {
      int32_t v = buffer[k];
      for (int i = 0; i < 6; ++i) v += ChannelOut[i];
      buffer[k] = Clamp16(v);
    }
  }
}
