// The FM chip's ports, register decoding, key on/off, timers and state restore.
#include <gtest/gtest.h>

#include <cstring>

#include "sound/fm.h"
#include "sound/fm_registers.h"

namespace {

void Reg0(uint32_t reg, uint32_t v) {
  FmWrite(0, reg);
  FmWrite(1, v);
}
void Reg1(uint32_t reg, uint32_t v) {
  FmWrite(2, reg);
  FmWrite(3, v);
}

class FmRegisters : public ::testing::Test {
 protected:
  void SetUp() override { FmInit(kFmClockNtsc, 44100); }
};

TEST_F(FmRegisters, ResetState) {
  for (uint8_t b : FmChip.FmRegs) ASSERT_EQ(b, 0);  // reset writes bypass the image
  EXPECT_EQ(FmChip.PanMask, 0xFFFu);                // every channel on both sides
  // Value 0: the longest periods, 1024 samples of 1008 master cycles and 256 times 16.
  EXPECT_EQ(FmChip.TimerAPeriod, 1008u * 1024);
  EXPECT_EQ(FmChip.TimerBPeriod, 1008u * 16 * 256);
  for (const FmChannel& ch : FmChip.Channels) {
    EXPECT_EQ(ch.Op4Dest, kSumOut);
    for (const FmOperator& op : ch.Operators) {
      EXPECT_EQ(op.EnvPhase, kEnvOff);
      EXPECT_EQ(op.EnvLevel, 1023);
      EXPECT_EQ(op.ReleaseRate, 34u);
      EXPECT_NE(op.DetuneRow, nullptr);
    }
  }
}

TEST_F(FmRegisters, DataOnTheOtherPartsPortIsDropped) {
  FmWrite(2, 0xB4);  // part 1 address
  FmWrite(1, 0x00);  // part 0 data port
  EXPECT_EQ(FmChip.FmRegs[0xB4], 0);
  EXPECT_EQ(FmChip.FmRegs[0x1B4], 0);
  EXPECT_EQ(FmChip.PanMask, 0xFFFu);
  FmWrite(0, 0x30);
  FmWrite(3, 0x71);
  EXPECT_EQ(FmChip.FmRegs[0x130], 0);
  EXPECT_EQ(FmChip.Channels[3].Operators[0].Multiple, 1u);
  // The right port lands in its part's half of the image.
  Reg1(0xB4, 0x40);
  EXPECT_EQ(FmChip.FmRegs[0x1B4], 0x40);
  EXPECT_EQ((FmChip.PanMask >> 6) & 3, 1u);  // channel 4 right only
  // The port is the address's low two bits.
  FmWrite(0xA04000, 0x2B);
  FmWrite(0xA04001, 0x80);
  EXPECT_EQ(FmChip.DacEnable, 0x80u);
}

TEST_F(FmRegisters, GlobalRegisters) {
  Reg0(0x22, 0x0B);
  EXPECT_EQ(FmChip.LfoStep, FmChip.LfoStepTable[3]);
  FmChip.LfoCounter = 0x12345678;
  Reg0(0x22, 0x03);  // bit 3 clear: LFO off, its counter kept
  EXPECT_EQ(FmChip.LfoStep, 0u);
  EXPECT_EQ(FmChip.LfoCounter, 0x12345678u);
  Reg0(0x2A, 0x00);
  EXPECT_EQ(FmChip.DacValue, -8192);
  Reg0(0x2A, 0xFF);
  EXPECT_EQ(FmChip.DacValue, 8128);
  Reg0(0x2B, 0x7F);
  EXPECT_EQ(FmChip.DacEnable, 0u);
  Reg0(0x21, 0x55);  // test register: image only
  EXPECT_EQ(FmChip.FmRegs[0x21], 0x55);
}

TEST_F(FmRegisters, KeyOnAndOffRules) {
  FmChannel& ch = FmChip.Channels[4];
  Reg0(0x28, 0x55);  // channel 5 (4 + 1), operators 1 and 3
  EXPECT_EQ(ch.Operators[0].KeyOn, 1u);
  EXPECT_EQ(ch.Operators[1].KeyOn, 1u);  // operator 3 is stored at index 1
  EXPECT_EQ(ch.Operators[2].KeyOn, 0u);
  EXPECT_EQ(ch.Operators[0].EnvPhase, kEnvAttack);
  // Key on of an operator already on does not restart it.
  ch.Operators[0].Phase = 1234;
  ch.Operators[0].EnvPhase = kEnvSustain;
  Reg0(0x28, 0x55);
  EXPECT_EQ(ch.Operators[0].Phase, 1234u);
  EXPECT_EQ(ch.Operators[0].EnvPhase, kEnvSustain);
  // Key off moves to release; an operator already off is left alone.
  ch.Operators[2].EnvPhase = kEnvOff;
  Reg0(0x28, 0x05);
  EXPECT_EQ(ch.Operators[0].EnvPhase, kEnvRelease);
  EXPECT_EQ(ch.Operators[2].EnvPhase, kEnvOff);
  // Channel field 3 does nothing.
  Reg0(0x28, 0xF3);
  Reg0(0x28, 0xF7);
  for (const FmChannel& c : FmChip.Channels) EXPECT_EQ(c.Operators[3].KeyOn, 0u);
}

TEST_F(FmRegisters, FrequencyLatchIsShared) {
  Reg0(0xA4, 0x22);  // block 4, high bits 2 (channel 1's latch register)
  Reg1(0xA1, 0x80);  // channel 5's low byte
  const FmChannel& ch = FmChip.Channels[4];
  const uint32_t fn = 0x280;
  EXPECT_EQ(ch.BlockFnumber, 4 * 2048 + fn);
  EXPECT_EQ(ch.KeyCode, 4 * 4 + FmNoteTable[fn >> 7]);
  EXPECT_EQ(ch.FreqStep, FmChip.FnumStepTable[2 * fn] >> 3);
  EXPECT_EQ(ch.Operators[0].PhaseStep, kFmRecalc);
}

TEST_F(FmRegisters, ChannelThreeSpecialFrequencies) {
  Reg0(0xAD, 0x1A);  // block 3, high bits 2
  Reg0(0xA9, 0x10);
  EXPECT_EQ(FmChip.Ch3Step[1], FmChip.FnumStepTable[2 * 0x210] >> 4);
  EXPECT_EQ(FmChip.Ch3KeyCode[1], 3 * 4 + FmNoteTable[0x210 >> 7]);
  EXPECT_EQ(FmChip.Channels[2].Operators[0].PhaseStep, kFmRecalc);
  // Part 1 has no such registers.
  Reg1(0xAC, 0x3F);
  Reg1(0xA8, 0xFF);
  EXPECT_EQ(FmChip.Ch3FnumHigh, 0x1A);
  EXPECT_EQ(FmChip.Ch3Step[0], 0u);
  // Writing the mode does not mark the channel.
  FmRender(nullptr, 0, 0);
  Reg0(0x27, 0x40);
  EXPECT_NE(FmChip.Channels[2].Operators[0].PhaseStep, kFmRecalc);
}

TEST_F(FmRegisters, ChannelThreeSpecialModeGivesEachOperatorItsFrequency) {
  // 0xA9 sets operator 1, 0xAA operator 2, 0xA8 operator 3 and 0xA2 operator 4.
  struct Case {
    uint32_t reg;
    uint32_t fnLow;
    int index;  // storage index of the operator it drives
  };
  const Case cases[] = {{0xA9, 0x11, 0}, {0xAA, 0x22, 2}, {0xA8, 0x33, 1}, {0xA2, 0x44, 3}};
  Reg0(0x27, 0x40);
  for (const Case& c : cases) {
    Reg0(c.reg == 0xA2 ? 0xA6 : c.reg + 4, 0x21);  // block 4, high bits 1
    Reg0(c.reg, c.fnLow);
  }
  FmRender(nullptr, 0, 0);
  const FmChannel& ch = FmChip.Channels[2];
  for (const Case& c : cases) {
    const uint32_t fn = 0x100 | c.fnLow;
    const uint32_t step = FmChip.FnumStepTable[2 * fn] >> 3;
    const uint32_t kc = 4 * 4 + FmNoteTable[fn >> 7];
    const FmOperator& op = ch.Operators[c.index];
    EXPECT_EQ(op.PhaseStep, ((step + op.DetuneRow[kc]) * op.Multiple) >> 1) << c.reg;
  }
  // Back in normal mode, the next mark gives all four the channel's own frequency.
  Reg0(0x27, 0x00);
  Reg0(0xA2, 0x44);
  FmRender(nullptr, 0, 0);
  for (const FmOperator& op : ch.Operators) EXPECT_EQ(op.PhaseStep, ch.Operators[3].PhaseStep);
}

TEST_F(FmRegisters, OperatorRegisters) {
  FmChannel& ch = FmChip.Channels[1];
  FmOperator& op = ch.Operators[2];  // register +8: operator 2
  Reg0(0x39, 0x70);                  // detune 7, multiple 0
  EXPECT_EQ(op.Multiple, 1u);
  EXPECT_EQ(op.DetuneRow, FmChip.DetuneTable[7]);
  Reg0(0x49, 0xFF);
  EXPECT_EQ(op.TotalLevel, 127 * 8);
  Reg0(0x69, 0x85);
  EXPECT_EQ(op.Decay1Rate, 42u);
  EXPECT_EQ(op.AmMask, 0xFFFFFFFFu);
  Reg0(0x79, 0x00);
  EXPECT_EQ(op.Decay2Rate, 0u);
  Reg0(0x89, 0xF3);
  EXPECT_EQ(op.SustainLevel, 992);
  EXPECT_EQ(op.ReleaseRate, 46u);
  Reg0(0xB1, 0x3D);
  EXPECT_EQ(ch.FeedbackShift, 13);
  EXPECT_EQ(ch.Algorithm, 5);
  EXPECT_EQ(ch.Op1Dest, kSumNone);
  Reg0(0xB1, 0x02);
  EXPECT_EQ(ch.FeedbackShift, 0);
  Reg0(0xB5, 0x93);
  EXPECT_EQ(ch.PmsOffset, 96u);
  EXPECT_EQ(ch.AmsShift, 3);
  Reg0(0xB5, 0xB3);
  EXPECT_EQ(ch.AmsShift, 0);
  EXPECT_EQ((FmChip.PanMask >> 2) & 3, 2u);  // left only
}

TEST_F(FmRegisters, AttackRateAppliesEvenWhenKeyScaleChangesToo) {
  FmOperator& op = FmChip.Channels[0].Operators[0];
  // Key scale 3 and attack rate 31 in one write; the key-scale value stays 0 at key code 0.
  Reg0(0x50, 0xDF);
  EXPECT_EQ(op.KeyScaleShift, 0);
  EXPECT_EQ(op.AttackRow, 17);
  FmRender(nullptr, 0, 0);
  EXPECT_EQ(op.AttackRow, 17);
  // A high key code later rescales all four rates.
  Reg0(0xA4, 0x3C);
  Reg0(0xA0, 0x00);
  Reg0(0x50, 0xC1);  // attack rate 1
  FmRender(nullptr, 0, 0);
  EXPECT_EQ(op.KeyScaleValue, 7 * 4 + FmNoteTable[0x400 >> 7]);
  EXPECT_EQ(op.AttackRow, FmRateRow[34 + op.KeyScaleValue]);
  EXPECT_EQ(op.ReleaseShift, FmRateShift[34 + op.KeyScaleValue]);
}

// The lines a timer takes to its first overflow, and the lines between the next ones: a scan line
// is 3420 master cycles, a timer A step one FM sample (1008), a timer B step 16 samples.
TEST_F(FmRegisters, TimersOverflowAfterTheirPeriodsInLines) {
  struct Case {
    bool b;
    uint32_t value;
    int first;     // the line of the first overflow, counting from 1
    double every;  // lines from one to the next, on average over 100
  };
  const Case cases[] = {
      {false, 0x3FF, 1, 1.0},      // one sample: several overflows a line, one flag
      {false, 0x3F9, 3, 2.063},    // 7 samples
      {false, 960, 19, 18.863},    // 64 samples
      {false, 0, 302, 301.81},     // 0 is the longest period, 1024 samples
      {true, 200, 265, 264.08},    // 56 x 16 samples
      {true, 0xFF, 5, 4.716},      // 16 samples
      {true, 0, 1208, 1207.24},    // 256 x 16 samples
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.b ? "B " : "A ") << c.value);
    FmInit(kFmClockNtsc, 44100);
    if (c.b) {
      Reg0(0x26, c.value);
    } else {
      Reg0(0x24, c.value >> 2);
      Reg0(0x25, c.value & 3);
    }
    const uint8_t flag = c.b ? 2 : 1;
    Reg0(0x27, c.b ? 0x0A : 0x05);  // running and flagging
    int line = 0, first = 0, count = 0, last = 0;
    while (count < 101 && line < 200000) {
      FmTimerLine();
      ++line;
      if (FmReadStatus() & flag) {
        if (count == 0) first = line;
        last = line;
        ++count;
        Reg0(0x27, c.b ? 0x2A : 0x15);  // the flag cleared, the timer running on
      }
    }
    EXPECT_EQ(first, c.first);
    EXPECT_NEAR((last - first) / 100.0, c.every, 0.02);
  }
}

// A timer's value is taken when it is loaded: at its start (the load bit set from clear) and at
// each overflow. A new value written while it runs waits for the next overflow.
TEST_F(FmRegisters, ANewTimerValueTakesEffectAtTheNextOverflowOrStart) {
  Reg0(0x26, 0xFF);  // timer B: 16 samples, 16128 master cycles
  Reg0(0x27, 0x0A);  // started, flagging
  FmTimerAdvance(10000);
  Reg0(0x26, 0xFE);  // 32 samples, 32256
  Reg0(0x27, 0x2A);  // the mode again with the timer running: no new start
  EXPECT_EQ(FmTimerNextFlag(), 6128u) << "the running period goes on";
  FmTimerAdvance(6127);
  EXPECT_EQ(FmReadStatus(), 0);
  FmTimerAdvance(1);
  EXPECT_EQ(FmReadStatus(), 2);
  EXPECT_EQ(FmTimerNextFlag(), 32256u) << "the new value from the overflow on";
  // Timer A written in two halves, each taken at once into the value for the next load.
  Reg0(0x24, 0xFF);
  Reg0(0x25, 0x03);  // 0x3FF: one sample
  Reg0(0x27, 0x15);  // started: loaded with it
  EXPECT_EQ(FmTimerNextFlag(), 1008u);
  FmTimerAdvance(500);
  // Stopped, the count holds; started again, it counts a whole period.
  Reg0(0x27, 0x00);
  FmTimerAdvance(3420);
  EXPECT_EQ(FmChip.TimerACount, 500u);
  Reg0(0x25, 0x02);  // 0x3FE: two samples
  Reg0(0x27, 0x05);
  EXPECT_EQ(FmChip.TimerACount, 0u);
  EXPECT_EQ(FmTimerNextFlag(), 2016u);
}

TEST_F(FmRegisters, TimerFlagsNeedTheirEnableBitsAndClearOnTheirResetBits) {
  Reg0(0x24, 0xFF);
  Reg0(0x25, 0x03);
  Reg0(0x26, 0xFF);
  Reg0(0x27, 0x03);  // counting but not flagging
  for (int i = 0; i < 6; ++i) FmTimerLine();
  EXPECT_EQ(FmReadStatus(), 0);
  Reg0(0x27, 0x0F);
  for (int i = 0; i < 6; ++i) FmTimerLine();
  EXPECT_EQ(FmReadStatus(), 3);
  // Reset bits clear the flags; the status never shows a busy bit.
  Reg0(0x27, 0x1F);
  EXPECT_EQ(FmReadStatus(), 2);
  Reg0(0x27, 0x2F);
  EXPECT_EQ(FmReadStatus(), 0);
}

// The next overflow that may raise a flag: only of a timer that counts and flags, the nearer of
// the two, and advancing by exactly that much raises the flag.
TEST_F(FmRegisters, TheNextFlagIsTheNearerOverflowOfAFlaggingTimer) {
  Reg0(0x24, 0xFF);
  Reg0(0x25, 0x00);  // timer A 0x3FC: 4 samples, 4032 master cycles
  Reg0(0x26, 0xFF);  // timer B 0xFF: 16 samples, 16128
  EXPECT_EQ(FmTimerNextFlag(), UINT32_MAX) << "stopped";
  Reg0(0x27, 0x03);
  EXPECT_EQ(FmTimerNextFlag(), UINT32_MAX) << "counting without flagging";
  Reg0(0x27, 0x0A);
  EXPECT_EQ(FmTimerNextFlag(), 16128u) << "B alone";
  Reg0(0x27, 0x0F);
  FmTimerAdvance(1000);
  EXPECT_EQ(FmTimerNextFlag(), 3032u) << "A first";
  FmTimerAdvance(3031);
  EXPECT_EQ(FmReadStatus(), 0);
  FmTimerAdvance(1);
  EXPECT_EQ(FmReadStatus(), 1);
  EXPECT_EQ(FmTimerNextFlag(), 4032u) << "with its flag up, the next overflow still counts";
}

// A state saved while a value of 0 left its timer's period at 0 (as this engine once did) counts
// the value's period once loaded, not an overflow a line.
TEST_F(FmRegisters, ARecordWithoutAPeriodCountsTheValuesPeriod) {
  Reg0(0x27, 0x05);
  FmChip.TimerAPeriod = 0;
  FmChip.TimerACount = 0;
  for (int i = 0; i < 301; ++i) FmTimerLine();
  EXPECT_EQ(FmReadStatus(), 0);
  FmTimerLine();
  EXPECT_EQ(FmReadStatus(), 1);
}

TEST_F(FmRegisters, RestoreReplaysTheImage) {
  Reg0(0x22, 0x0C);
  Reg0(0x26, 0x80);
  Reg0(0x27, 0x0A);
  Reg0(0xA4, 0x22);
  Reg0(0xA0, 0x69);
  Reg0(0xA5, 0x3B);  // channel 2 leaves a different value in the shared latch
  Reg0(0xA1, 0x01);
  Reg1(0xA6, 0x13);
  Reg1(0xA2, 0xFE);
  Reg0(0xB0, 0x07);
  Reg0(0x2B, 0x80);
  Reg1(0xB6, 0x80);
  Reg0(0x28, 0xF0);
  FmWrite(0, 0x30);  // leave part 0 selected

  uint8_t saved[kFmStateSize];
  std::memcpy(saved, &FmChip, kFmStateSize);
  uint32_t steps[6];
  for (int c = 0; c < 6; ++c) steps[c] = FmChip.Channels[c].BlockFnumber;
  const uint8_t latch = FmChip.FnumHigh;
  FmInit(kFmClockNtsc, 44100);
  FmChip.FnumHigh = 0x07;  // whatever the running game left there
  std::memcpy(&FmChip, saved, kFmStateSize);
  FmRestoreState();

  EXPECT_EQ(FmChip.LfoStep, FmChip.LfoStepTable[4]);
  EXPECT_EQ(FmChip.TimerBPeriod, 1008u * 16 * 128);
  EXPECT_EQ(FmChip.Mode, 0x0Au);
  // Every channel keeps the frequency it had, whatever order the latch was written in.
  for (int c = 0; c < 6; ++c) EXPECT_EQ(FmChip.Channels[c].BlockFnumber, steps[c]) << c;
  EXPECT_EQ(FmChip.FnumHigh, latch);
  EXPECT_EQ(FmChip.Channels[0].Algorithm, 7);
  EXPECT_EQ(FmChip.DacEnable, 0x80u);
  EXPECT_EQ((FmChip.PanMask >> 10) & 3, 2u);
  EXPECT_EQ(FmChip.FmPart, 0u);
  EXPECT_EQ(FmChip.Address, 0xFF);
  EXPECT_EQ(std::memcmp(&FmChip, saved, kFmStateSize), 0);
  // The replayed key-on byte keys the operators afresh from silence.
  EXPECT_EQ(FmChip.Channels[0].Operators[0].EnvPhase, kEnvAttack);
  EXPECT_EQ(FmChip.Channels[0].Operators[0].EnvLevel, 1023);
}

}  // namespace
