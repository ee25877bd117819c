// The PSG on its clock: the write protocol, the tone counters with periods 0 and 1, the 16-bit
// noise register's sequences and rates, and the 2 dB attenuation steps, tick by tick.
#include "sound/psg_chip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

class PsgChipTest : public ::testing::Test {
 protected:
  void SetUp() override { PsgClockedReset(); }

  static void Tone(int channel, int period, int attenuation) {
    PsgClockedWrite(static_cast<uint8_t>(0x80 | (channel << 5) | (period & 0x0F)));
    PsgClockedWrite(static_cast<uint8_t>((period >> 4) & 0x3F));
    PsgClockedWrite(static_cast<uint8_t>(0x90 | (channel << 5) | attenuation));
  }
  static std::vector<int32_t> Run(int32_t ticks) {
    std::vector<int32_t> out(static_cast<size_t>(ticks), -1);
    PsgClockedRun(out.data(), ticks);
    return out;
  }
  // Tick indices at which the level changes.
  static std::vector<size_t> Edges(const std::vector<int32_t>& v) {
    std::vector<size_t> e;
    for (size_t i = 1; i < v.size(); ++i)
      if (v[i] != v[i - 1]) e.push_back(i);
    return e;
  }
};

TEST_F(PsgChipTest, PowerOnIsSilentWithTheNoiseSeed) {
  EXPECT_EQ(PsgClocked.Shift, 0x8000);
  for (uint8_t a : PsgClocked.Attenuation) EXPECT_EQ(a, 15);
  for (int32_t v : Run(5000)) ASSERT_EQ(v, 0);
  EXPECT_NE(PsgClocked.Shift, 0x8000) << "the silent noise channel still shifts";
}

// Latch bytes name a register and give its low 4 bits at once; data bytes keep going to the
// latched register: a tone's high 6 bits, or the low bits of an attenuation or the noise control.
TEST_F(PsgChipTest, LatchAndDataBytes) {
  PsgClockedWrite(0x80 | 0x0A);  // tone 0, low bits 0xA
  EXPECT_EQ(PsgClocked.Tone[0], 0x00A);
  PsgClockedWrite(0x15);
  EXPECT_EQ(PsgClocked.Tone[0], 0x15A);
  PsgClockedWrite(0x3F);  // the latch stays: the high bits again
  EXPECT_EQ(PsgClocked.Tone[0], 0x3FA);
  PsgClockedWrite(0xB3);  // tone 1 attenuation 3
  EXPECT_EQ(PsgClocked.Attenuation[1], 3);
  PsgClockedWrite(0x07);  // a data byte after an attenuation latch: the attenuation again
  EXPECT_EQ(PsgClocked.Attenuation[1], 7);
  EXPECT_EQ(PsgClocked.Tone[1], 0);
  PsgClocked.Shift = 0x1234;
  PsgClockedWrite(0x06);  // still latched on attenuation 1: the noise is untouched
  EXPECT_EQ(PsgClocked.Shift, 0x1234);
  PsgClockedWrite(0xE5);  // noise control: white, rate 1; the shift register restarts
  EXPECT_EQ(PsgClocked.Noise, 5);
  EXPECT_EQ(PsgClocked.Shift, 0x8000);
  PsgClocked.Shift = 0x1234;
  PsgClockedWrite(0x02);  // a data byte to the noise control also restarts it
  EXPECT_EQ(PsgClocked.Noise, 2);
  EXPECT_EQ(PsgClocked.Shift, 0x8000);
}

// A tone flips every N ticks (a square of 32 * N chip clocks); periods 0 and 1 hold the output
// at 1, which programs use for PCM through the attenuator.
TEST_F(PsgChipTest, TonePeriodsAndTheHeldPeriodsZeroAndOne) {
  struct Case {
    int period;
    bool held;
  };
  for (const Case c :
       {Case{2, false}, Case{5, false}, Case{0x3FF, false}, Case{1, true}, Case{0, true}}) {
    SCOPED_TRACE(c.period);
    PsgClockedReset();
    Tone(0, c.period, 0);
    const std::vector<int32_t> v = Run(8 * 1024 + 16);
    if (c.held) {
      for (int32_t x : v) ASSERT_EQ(x, kPsgFullLevel);
      continue;
    }
    const std::vector<size_t> e = Edges(v);
    ASSERT_GE(e.size(), 4u);
    for (size_t i = 1; i < e.size(); ++i) ASSERT_EQ(e[i] - e[i - 1], size_t(c.period)) << i;
    for (int32_t x : v) ASSERT_TRUE(x == 0 || x == kPsgFullLevel);
  }
  // A period change does not restart the count under way: the next flip keeps its time. (From
  // power-on a counter stands at 0 and first wraps through all 1024 values: its first flip is
  // on tick 1023, and it counts the period from there.)
  PsgClockedReset();
  Tone(1, 100, 0);
  Run(1024 + 30);
  PsgClockedWrite(0xA0 | 0x0F);  // tone 1 low bits: period 0x06F = 111
  PsgClockedWrite(0x06);
  const std::vector<size_t> e = Edges(Run(400));
  ASSERT_GE(e.size(), 2u);
  EXPECT_EQ(e[0], 69u);  // 100 - 30 - 1: the old count runs out
  EXPECT_EQ(e[1] - e[0], 111u);
}

// Each step is 2 dB: levels fall by 10^(-1/10) a step to attenuation 14, 15 is silence.
TEST_F(PsgChipTest, AttenuationStepsAreTwoDecibels) {
  EXPECT_EQ(PsgLevels[0], kPsgFullLevel);
  EXPECT_EQ(PsgLevels[15], 0);
  for (int a = 0; a < 15; ++a) {
    PsgClockedReset();
    Tone(2, 1, a);  // held at 1: the level itself
    const std::vector<int32_t> v = Run(16);
    EXPECT_EQ(v[5], PsgLevels[a]);
    EXPECT_NEAR(20 * std::log10(static_cast<double>(PsgLevels[a]) / kPsgFullLevel), -2.0 * a, 0.01)
        << a;
  }
  // The four channels add.
  PsgClockedReset();
  for (int ch = 0; ch < 3; ++ch) Tone(ch, 1, 2 * ch);
  EXPECT_EQ(Run(4)[2], PsgLevels[0] + PsgLevels[2] + PsgLevels[4]);
}

// The noise register's sequences from its seed, read at the output (bit 0) once per shift: the
// 16-bit register with taps 0x0009 for white noise, bit 0 alone for periodic noise.
TEST_F(PsgChipTest, NoiseSequencesOfTheSixteenBitRegister) {
  // Rate 0 shifts every 32 ticks (the counter reloads with 16, and the register shifts on the
  // rising edge of its flip-flop); from power-on the counter first wraps from 0, so the first
  // shift is on tick 1023.
  auto shifts = [](uint8_t control, int count) {
    PsgClockedReset();
    PsgClockedWrite(control);
    PsgClockedWrite(0xF0);  // noise at full volume
    std::vector<int> bits;
    const std::vector<int32_t> v = [&] {
      std::vector<int32_t> out(1024 + static_cast<size_t>(count) * 32 + 40);
      PsgClockedRun(out.data(), static_cast<int32_t>(out.size()));
      return out;
    }();
    // Each shift's level, in the middle of its 32 ticks.
    for (int k = 0; k < count; ++k) bits.push_back(v[1023 + 32 * k + 16] != 0);
    return bits;
  };
  // The reference register, stepped by the rule itself.
  auto reference = [](bool white, int count) {
    uint16_t s = 0x8000;
    std::vector<int> bits;
    for (int k = 0; k < count; ++k) {
      const uint16_t in = white ? ((s ^ (s >> 3)) & 1) : (s & 1);
      s = static_cast<uint16_t>((s >> 1) | (in << 15));
      bits.push_back(s & 1);
    }
    return bits;
  };
  EXPECT_EQ(shifts(0xE4, 200), reference(true, 200));
  const std::vector<int> periodic = shifts(0xE0, 64);
  EXPECT_EQ(periodic, reference(false, 64));
  // Periodic noise from the seed: one 1 in every 16 shifts (a 6.25 % pulse).
  int ones = 0;
  for (int b : periodic) ones += b;
  EXPECT_EQ(ones, 4);
  // The white sequence does not repeat within 1000 shifts of a 16-bit register, unlike a 15-bit
  // one with taps 0x0003: it differs from that one from the start.
  uint16_t s15 = 0x4000;
  std::vector<int> other;
  for (int k = 0; k < 200; ++k) {
    const uint16_t in = (s15 ^ (s15 >> 1)) & 1;
    s15 = static_cast<uint16_t>((s15 >> 1) | (in << 14));
    other.push_back(s15 & 1);
  }
  EXPECT_NE(shifts(0xE4, 200), other);
}

// Rates 0-2 shift every 32, 64 or 128 ticks; rate 3 every two periods of tone 2's register.
TEST_F(PsgChipTest, NoiseRatesAndToneTwo) {
  struct Case {
    uint8_t control;
    int tone2;
    size_t spacing;  // ticks between shifts
  };
  for (const Case c : {Case{0xE0, 0, 32}, Case{0xE1, 0, 64}, Case{0xE2, 0, 128}, Case{0xE3, 40, 80},
                       Case{0xE3, 7, 14}}) {
    SCOPED_TRACE(testing::Message() << int(c.control) << " " << c.tone2);
    PsgClockedReset();
    if (c.tone2) Tone(2, c.tone2, 15);  // its period only: the tone itself is silent
    PsgClockedWrite(c.control);
    PsgClockedWrite(0xF0);
    // Periodic noise from the seed: its output is 1 for one shift in 16.
    const std::vector<size_t> e = Edges(Run(1024 + static_cast<int32_t>(c.spacing) * 40 + 64));
    ASSERT_GE(e.size(), 4u);
    // Rises 16 shifts apart, each pulse one shift long.
    EXPECT_EQ(e[1] - e[0], c.spacing);
    EXPECT_EQ(e[2] - e[0], 16 * c.spacing);
  }
}

// Ticks that hold one level run at once (PsgClockedHolds) leave the chip as the tick-by-tick
// run does: silent channels whose counters still flip, tones held at 1 by periods 0 and 1, the
// silent noise channel shifting at each rate (rate 3 at tone 2's period), over runs that end
// before, on and after a flip and through the 10-bit counters' wrap. A channel that sounds, an
// audible noise channel or another level leaves the chip untouched.
TEST_F(PsgChipTest, HeldTicksRunAsTheTickByTickRun) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t level;  // the level asked for
    bool held;      // whether every tick sums to it
  };
  const Case cases[] = {
      {"power-on", {}, 0, true},
      {"silent tones at periods 3, 700, 1023, white noise rate 0",
       {0x83, 0x00, 0xAC, 0x2B, 0xCF, 0x3F, 0xE4}, 0, true},
      {"tone 1 held by period 0, tone 2 by period 1, noise at tone 3's period 5",
       {0x80, 0x00, 0x92, 0xA1, 0x00, 0xB7, 0xC5, 0x00, 0xE3}, PsgLevels[2] + PsgLevels[7], true},
      {"periodic noise at rate 2", {0xE2}, 0, true},
      {"a sounding tone", {0x85, 0x01, 0x90}, PsgLevels[0], false},
      {"a tone at period 2, the shortest that sounds", {0x82, 0x00, 0x90}, PsgLevels[0], false},
      {"audible noise", {0xE4, 0xF3}, PsgLevels[3], false},
      {"held at another level", {0x80, 0x00, 0x90}, PsgLevels[0] + 1, false},
  };
  for (const Case& c : cases) {
    for (int32_t ticks : {1, 5, 6, 7, 16, 33, 1023, 1024, 1025, 5000}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << ticks << " ticks");
      PsgClockedReset();
      for (uint8_t b : c.bytes) PsgClockedWrite(b);
      Run(3);  // counters part-way
      const PsgClockedState before = PsgClocked;
      const bool held = PsgClockedHolds(ticks, c.level);
      const PsgClockedState fast = PsgClocked;
      PsgClocked = before;
      const std::vector<int32_t> out = Run(ticks);
      if (!c.held) {
        EXPECT_FALSE(held);
        EXPECT_EQ(0, std::memcmp(&before, &fast, sizeof fast));
        continue;
      }
      ASSERT_TRUE(held);
      for (int32_t v : out) ASSERT_EQ(c.level, v);
      EXPECT_EQ(0, std::memcmp(&PsgClocked, &fast, sizeof fast));
    }
  }
}

// The edges of a run (PsgClockedEdges) are where the tick-by-tick run's sum changes, and the chip
// is left the same: random bytes between runs from 1 tick to beyond 4096, periods 0 to 1023
// (0 and 1 held at 1, short ones flipping every few ticks), every attenuation, noise of both
// kinds at every rate, the first tick compared with the sum before the run.
TEST_F(PsgChipTest, EdgesAreTheTickByTickRunsChanges) {
  std::mt19937 rng(7);
  int32_t level = 0;
  size_t edgesSeen = 0;
  for (int r = 0; r < 3000; ++r) {
    for (int w = static_cast<int>(rng() % 4); w > 0; --w) {
      const uint32_t ch = rng() % 4, kind = rng() % 3;
      if (kind == 0) {
        PsgClockedWrite(static_cast<uint8_t>(0x90 | ch << 5 | (rng() % 16)));
      } else if (ch == 3) {
        PsgClockedWrite(static_cast<uint8_t>(0xE0 | (rng() % 8)));
      } else {
        const uint32_t period = (rng() % 2) ? rng() % 8 : rng() % 1024;
        PsgClockedWrite(static_cast<uint8_t>(0x80 | ch << 5 | (period & 0x0F)));
        PsgClockedWrite(static_cast<uint8_t>(period >> 4));
      }
    }
    const int32_t lengths[] = {1, 2, 3, 16, 17, 930, 1023, 1025, 4096, 5000};
    const int32_t ticks = lengths[rng() % 10];
    SCOPED_TRACE(testing::Message() << "run " << r << ", " << ticks << " ticks");
    const PsgClockedState before = PsgClocked;
    std::vector<PsgEdge> edges(static_cast<size_t>(ticks));
    int32_t last = level;
    const int32_t count = PsgClockedEdges(ticks, &last, edges.data());
    const PsgClockedState after = PsgClocked;
    PsgClocked = before;
    const std::vector<int32_t> out = Run(ticks);
    std::vector<PsgEdge> expected;
    for (int32_t k = 0; k < ticks; ++k) {
      if (out[k] != (k ? out[k - 1] : level)) expected.push_back(PsgEdge{k, out[k]});
    }
    ASSERT_EQ(static_cast<size_t>(count), expected.size());
    for (int32_t e = 0; e < count; ++e) {
      ASSERT_EQ(edges[e].Tick, expected[e].Tick) << e;
      ASSERT_EQ(edges[e].Level, expected[e].Level) << e;
    }
    ASSERT_EQ(last, out.back());
    ASSERT_EQ(0, std::memcmp(&PsgClocked, &after, sizeof after));
    level = last;
    edgesSeen += expected.size();
  }
  EXPECT_GT(edgesSeen, 100000u) << "the channels sounded";
}

}  // namespace
