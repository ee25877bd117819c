// Register decoding for the YM2612: ports, global registers, key on/off, per-channel and
// per-operator registers, timers, and initialisation, reset and state restore.
#include "sound/fm_registers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sound/fm.h"

namespace {

// A frequency change, detune, multiple or key-scale change is applied at the next render.
inline void MarkChannel(FmChannel& ch) {
  ch.Operators[0].PhaseStep = kFmRecalc;
}

// The timers count in master cycles. Timer A steps once an FM sample (144 chip clocks of 7 master
// cycles), timer B once every 16 samples, and a scan line is 3420 master cycles: 3.39 samples.
constexpr uint32_t kTimerStepMclk = 144 * 7;
constexpr uint32_t kLineMclk = 3420;
// A timer's period from its value: 1024 - N steps of timer A, 256 - N of timer B, so a value of
// 0 is the longest period, not none.
inline uint32_t TimerAPeriod(uint32_t value) {
  return kTimerStepMclk * (1024 - (value & 0x3FF));
}
inline uint32_t TimerBPeriod(uint32_t value) {
  return 16 * kTimerStepMclk * (256 - (value & 0xFF));
}

inline uint32_t RateIndex(uint32_t rate) {
  return rate ? 32 + 2 * rate : 0;
}

void WriteMode(uint32_t v) {
  // A timer that starts (its load bit set from clear) is loaded with its value: it counts that
  // value's whole period from here.
  if ((v & 1) && !(FmChip.Mode & 1)) {
    FmChip.TimerACount = 0;
    FmChip.TimerAPeriod = TimerAPeriod(FmChip.TimerAValue);
  }
  if ((v & 2) && !(FmChip.Mode & 2)) {
    FmChip.TimerBCount = 0;
    FmChip.TimerBPeriod = TimerBPeriod(FmChip.TimerBValue);
  }
  FmChip.Mode = v;
  // Writing a reset bit clears that timer's overflow flag.
  if (v & 0x20) FmChip.Status &= static_cast<uint8_t>(~2u);
  if (v & 0x10) FmChip.Status &= static_cast<uint8_t>(~1u);
}

// A new value is not latched: a running timer goes on with the period it was loaded with and
// takes the value at its next overflow (or its next start).
void SetTimerA(uint32_t n) {
  FmChip.TimerAValue = n;
}

void KeyOnOff(uint32_t v) {
  uint32_t c = v & 3;
  if (c == 3) return;
  if (v & 4) c += 3;
  FmChannel& ch = FmChip.Channels[c];
  // Bits 4-7 are operators 1-4, stored at indices 0, 2, 1, 3.
  static const int kSlot[4] = {0, 2, 1, 3};
  for (int i = 0; i < 4; ++i) {
    FmOperator& op = ch.Operators[kSlot[i]];
    if (v & (0x10u << i)) {
      if (op.KeyOn == 0) {
        op.KeyOn = 1;
        op.Phase = 0;
        op.EnvPhase = kEnvAttack;  // from the current level, as the chip does
      }
    } else if (op.KeyOn == 1) {
      op.KeyOn = 0;
      if (op.EnvPhase > kEnvRelease) op.EnvPhase = kEnvRelease;
    }
  }
}

void WriteGlobal(uint32_t reg, uint32_t v) {
  switch (reg) {
    case 0x22:
      FmChip.LfoStep = (v & 8) ? FmChip.LfoStepTable[v & 7] : 0;
      break;
    case 0x24:
      SetTimerA(((FmChip.TimerAValue & 3) | (v << 2)) & 0x3FF);
      break;
    case 0x25:
      SetTimerA((FmChip.TimerAValue & 0x3FC) | (v & 3));
      break;
    case 0x26:
      FmChip.TimerBValue = static_cast<uint8_t>(v);  // taken at the next overflow or start
      break;
    case 0x27:
      WriteMode(v);
      break;
    case 0x28:
      KeyOnOff(v);
      break;
    case 0x2A:
      FmChip.DacValue = (static_cast<int32_t>(v) - 128) * 64;
      break;
    case 0x2B:
      FmChip.DacEnable = v & 0x80;
      break;
    default:
      break;  // kept in the image only
  }
}

void ResetVoices() {
  for (FmChannel& ch : FmChip.Channels) {
    ch.FreqStep = 0;
    for (FmOperator& op : ch.Operators) {
      op.EnvPhase = kEnvOff;
      op.EnvLevel = 1023;
      op.EnvOut = 1023;
    }
  }
}

void ResetTimersAndMode() {
  FmChip.Mode = 0;
  FmChip.TimerAValue = 0;
  FmChip.TimerAPeriod = TimerAPeriod(0);
  FmChip.TimerBValue = 0;
  FmChip.TimerBPeriod = TimerBPeriod(0);
  FmChip.TimerACount = FmChip.TimerBCount = 0;
}

}  // namespace

void FmWriteChannelReg(uint32_t r, uint32_t v) {
  uint32_t c = r & 3;
  if (c == 3) return;
  const bool part1 = r >= 0x100;
  if (part1) c += 3;
  FmChannel& ch = FmChip.Channels[c];
  FmOperator& op = ch.Operators[(r >> 2) & 3];
  const uint32_t reg = r & 0xFF;
  switch (reg & 0xF0) {
    case 0x30:
      op.Multiple = (v & 15) ? 2 * (v & 15) : 1;
      op.DetuneRow = FmChip.DetuneTable[(v >> 4) & 7];
      MarkChannel(ch);
      return;
    case 0x40:
      op.TotalLevel = static_cast<int32_t>(v & 0x7F) * 8;
      return;
    case 0x50: {
      op.AttackRate = RateIndex(v & 31);
      uint8_t shift = static_cast<uint8_t>(3 - (v >> 6));
      if (shift != op.KeyScaleShift) {
        op.KeyScaleShift = shift;
        MarkChannel(ch);
      }
      // The new attack rate applies at once, whether or not the key scale changed as well;
      // the refresh then rescales all four rates if the key-scale value moves.
      FmSetAttackTiming(&op, op.AttackRate + op.KeyScaleValue);
      return;
    }
    case 0x60:
      op.Decay1Rate = RateIndex(v & 31);
      op.Decay1Shift = FmRateShift[op.Decay1Rate + op.KeyScaleValue];
      op.Decay1Row = FmRateRow[op.Decay1Rate + op.KeyScaleValue];
      op.AmMask = (v & 0x80) ? 0xFFFFFFFFu : 0;
      return;
    case 0x70:
      op.Decay2Rate = RateIndex(v & 31);
      op.Decay2Shift = FmRateShift[op.Decay2Rate + op.KeyScaleValue];
      op.Decay2Row = FmRateRow[op.Decay2Rate + op.KeyScaleValue];
      return;
    case 0x80:
      op.SustainLevel = FmSustainTable[v >> 4];
      op.ReleaseRate = 34 + 4 * (v & 15);
      op.ReleaseShift = FmRateShift[op.ReleaseRate + op.KeyScaleValue];
      op.ReleaseRow = FmRateRow[op.ReleaseRate + op.KeyScaleValue];
      return;
    default:
      break;  // 0x90 SSG-EG and below 0x30 are not emulated
  }
  switch (reg) {
    case 0xA0:
    case 0xA1:
    case 0xA2: {
      uint32_t fn = v + ((FmChip.FnumHigh & 7u) << 8);
      uint32_t b = FmChip.FnumHigh >> 3;
      ch.KeyCode = static_cast<uint8_t>(b * 4 + FmNoteTable[fn >> 7]);
      ch.FreqStep = FmChip.FnumStepTable[2 * fn] >> (7 - b);
      ch.BlockFnumber = b * 2048 + fn;
      MarkChannel(ch);
      break;
    }
    case 0xA4:
    case 0xA5:
    case 0xA6:
      // One latch shared by all channels and both parts.
      FmChip.FnumHigh = static_cast<uint8_t>(v & 0x3F);
      break;
    case 0xA8:
    case 0xA9:
    case 0xAA: {
      if (part1) break;  // channel 3's special mode exists on part 0 only
      uint32_t fn = v + ((FmChip.Ch3FnumHigh & 7u) << 8);
      uint32_t b = FmChip.Ch3FnumHigh >> 3;
      FmChip.Ch3KeyCode[c] = static_cast<uint8_t>(b * 4 + FmNoteTable[fn >> 7]);
      FmChip.Ch3Step[c] = FmChip.FnumStepTable[2 * fn] >> (7 - b);
      MarkChannel(FmChip.Channels[2]);
      break;
    }
    case 0xAC:
    case 0xAD:
    case 0xAE:
      if (!part1) FmChip.Ch3FnumHigh = static_cast<uint8_t>(v & 0x3F);
      break;
    case 0xB0:
    case 0xB1:
    case 0xB2: {
      uint32_t fb = (v >> 3) & 7;
      ch.FeedbackShift = static_cast<uint8_t>(fb ? fb + 6 : 0);
      ch.Algorithm = static_cast<uint8_t>(v & 7);
      FmSetAlgorithm(&ch, static_cast<int>(c));
      break;
    }
    case 0xB4:
    case 0xB5:
    case 0xB6:
      ch.PmsOffset = (v & 7) * 32;
      ch.AmsShift = FmAmDepthShift[(v >> 4) & 3];
      FmChip.PanMask &= ~(3u << (2 * c));
      FmChip.PanMask |= ((v >> 6) & 1u) << (2 * c);      // right
      FmChip.PanMask |= ((v >> 7) & 1u) << (2 * c + 1);  // left
      break;
    default:
      break;
  }
}

void FmWrite(uint32_t address, uint32_t value) {
  const uint32_t v = value & 0xFF;
  switch (address & 3) {
    case 0:
      FmChip.Address = static_cast<uint8_t>(v);
      FmChip.FmPart = 0;
      break;
    case 2:
      FmChip.Address = static_cast<uint8_t>(v);
      FmChip.FmPart = 1;
      break;
    case 1:
      // A data byte on the other part's port is dropped, image included.
      if (FmChip.FmPart != 0) return;
      FmChip.FmRegs[FmChip.Address] = static_cast<uint8_t>(v);
      if ((FmChip.Address & 0xF0) == 0x20) {
        WriteGlobal(FmChip.Address, v);
      } else {
        FmWriteChannelReg(FmChip.Address, v);
      }
      break;
    default:
      if (FmChip.FmPart != 1) return;
      FmChip.FmRegs[0x100 + FmChip.Address] = static_cast<uint8_t>(v);
      FmWriteChannelReg(0x100u + FmChip.Address, v);
      break;
  }
}

uint8_t FmReadStatus() {
  return FmChip.Status;
}

namespace {

// A timer's count over `mclk` master cycles: at each overflow it is loaded again, with the value
// written since if there was one. A record without a period (a state saved when a value of 0 left
// it at 0) counts its value's. Returns whether it overflowed.
bool CountTimer(uint32_t& count, uint32_t& period, uint32_t reload, uint32_t mclk) {
  if (period == 0) period = reload;
  count += mclk;
  if (count < period) return false;
  count -= period;
  period = reload;
  if (count >= period) count %= period;
  return true;
}

// The cycles to a timer's next overflow (at least 1).
uint32_t TimerLeft(uint32_t count, uint32_t period, uint32_t reload) {
  if (period == 0) period = reload;
  return count < period ? period - count : 1;
}

}  // namespace

void FmTimerAdvance(uint32_t mclk) {
  // Every overflow in the stretch sets the flag of a flagging timer.
  FmChipState& c = FmChip;
  if ((c.Mode & 1) &&
      CountTimer(c.TimerACount, c.TimerAPeriod, TimerAPeriod(c.TimerAValue), mclk) &&
      (c.Mode & 4))
    c.Status |= 1;
  if ((c.Mode & 2) &&
      CountTimer(c.TimerBCount, c.TimerBPeriod, TimerBPeriod(c.TimerBValue), mclk) &&
      (c.Mode & 8))
    c.Status |= 2;
}

void FmTimerLine() {
  FmTimerAdvance(kLineMclk);
}

uint32_t FmTimerNextFlag() {
  const FmChipState& c = FmChip;
  uint32_t next = UINT32_MAX;
  // Counting and flagging (load and enable bits).
  if ((c.Mode & 5) == 5) next = TimerLeft(c.TimerACount, c.TimerAPeriod, TimerAPeriod(c.TimerAValue));
  if ((c.Mode & 10) == 10)
    next = std::min(next, TimerLeft(c.TimerBCount, c.TimerBPeriod, TimerBPeriod(c.TimerBValue)));
  return next;
}

void FmInit(uint32_t clock, uint32_t rate) {
  std::memset(&FmChip, 0, sizeof(FmChip));
  FmBuildTables();
  FmChip.Clock = clock;
  FmChip.Rate = rate;
  FmReset();
}

void FmReset() {
  std::memset(FmChip.FmRegs, 0, sizeof(FmChip.FmRegs));
  FmSetRates();
  FmChip.EnvTimer = FmChip.EnvCounter = 0;
  FmChip.Status = 0;
  ResetTimersAndMode();
  ResetVoices();
  // These bypass FmWrite, so the image stays zero and does not show the pan bits.
  for (uint32_t r = 0xB6; r >= 0xB4; --r) {
    FmWriteChannelReg(r, 0xC0);
    FmWriteChannelReg(r + 0x100, 0xC0);
  }
  for (uint32_t r = 0xB2; r >= 0x30; --r) {
    FmWriteChannelReg(r, 0);
    FmWriteChannelReg(r + 0x100, 0);
  }
  for (uint32_t r = 0x26; r >= 0x20; --r) FmWriteChannelReg(r, 0);
  FmChip.DacEnable = 0;
}

void FmRestoreState() {
  const uint32_t part = FmChip.FmPart;
  ResetTimersAndMode();
  ResetVoices();
  // Replay the whole image through the ordinary write path; envelopes were switched off
  // above, so notes that sounded when the state was saved stay silent until keyed again.
  for (uint32_t half = 0; half < 2; ++half) {
    const uint8_t* regs = &FmChip.FmRegs[half * 0x100];
    for (uint32_t r = 0; r < 256; ++r) {
      // A frequency's low byte takes its block and high bits from the shared latch, which
      // the ascending replay has not reached yet: set the latch from this channel's own
      // high-byte register first (the latch ends as the plain replay leaves it).
      const bool lowByte = (r >= 0xA0 && r <= 0xA2) || (r >= 0xA8 && r <= 0xAA);
      if (lowByte) {
        FmWrite(2 * half, r + 4);
        FmWrite(2 * half + 1, regs[r + 4]);
      }
      FmWrite(2 * half, r);
      FmWrite(2 * half + 1, regs[r]);
    }
  }
  FmChip.FmPart = part;
}
