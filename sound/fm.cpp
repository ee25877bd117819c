// The FM engine at work: operator refresh, envelope generator, operator output, the eight
// networks through four per-sample sums, the LFO, and the frame render with panning.
#include "sound/fm.h"

#include <algorithm>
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

// An attenuation of 832 or more is below the exponential table's last octave: the operator
// gives 0 whatever its phase. Such an operator is given the attenuation kFmExpLevels / 8, so
// that every table index it makes falls in the table's zero tail.
constexpr int32_t kSilentAttenuation = 832;
static_assert(kSilentAttenuation * 8 == kFmExpLevels);

// A channel's sampling state held in locals over a run of samples: the phases, the phase
// steps in force (the vibrato's while it is on), the attenuations, the network's memory.
struct ChannelRun {
  uint32_t phase[4];
  uint32_t step[4];
  int32_t level[4];  // attenuation * 8 for the run, kFmExpLevels when silent
  int32_t history0, history1;
  int32_t delayed;
  uint32_t feedbackShift;
  int32_t out;

  void Load(const FmChannel& ch) {
    for (int i = 0; i < 4; ++i) phase[i] = ch.Operators[i].Phase;
    LoadSteps(ch);
    history0 = ch.Op1History[0];
    history1 = ch.Op1History[1];
    delayed = ch.DelayedSum;
    // Feedback adds operator 1's last two outputs << FeedbackShift to its 16.16 phase: the
    // integer part moves by their sum >> (16 - FeedbackShift).
    feedbackShift = ch.FeedbackShift ? 16u - ch.FeedbackShift : 0;
  }
  void LoadSteps(const FmChannel& ch) {
    for (int i = 0; i < 4; ++i)
      step[i] = ch.VibratoOn ? ch.VibratoStep[i] : ch.Operators[i].PhaseStep;
  }
  // The attenuations for the tremolo level am (0 without tremolo).
  void LoadLevels(const FmChannel& ch, int32_t am) {
    for (int i = 0; i < 4; ++i) {
      const FmOperator& op = ch.Operators[i];
      const int32_t eg = op.EnvOut + static_cast<int32_t>(op.AmMask & static_cast<uint32_t>(am));
      level[i] = eg < kSilentAttenuation ? eg * 8 : kFmExpLevels;
    }
  }
  bool AllSilent() const {
    return level[0] == kFmExpLevels && level[1] == kFmExpLevels && level[2] == kFmExpLevels &&
           level[3] == kFmExpLevels;
  }
  // Whether nothing travels through the network: the outputs of operator 1 held for the next
  // samples and the memory sum (unless no operator reads it).
  bool Empty(bool memoryUnread) const {
    return (history0 | history1 | (memoryUnread ? 0 : delayed)) == 0;
  }
  void Store(FmChannel& ch) const {
    for (int i = 0; i < 4; ++i) ch.Operators[i].Phase = phase[i];
    ch.Op1History[0] = history0;
    ch.Op1History[1] = history1;
    ch.DelayedSum = delayed;
  }
};

// One operator's output: the log-sine of the phase's integer part moved by the modulation
// (in periods / 1024), attenuated by level, through the exponential table.
inline int32_t OperatorOutput(uint32_t phase, uint32_t modulation, uint32_t level) {
  return FmExpTable[static_cast<uint32_t>(FmLogSinTable[((phase >> 16) + modulation) & 1023]) +
                    level];
}

// The phase movement of a modulator sum: an output of +-8168 moves the phase +-4 periods, the
// sum << 15 added to the 16.16 phase.
inline uint32_t ModFromSum(int32_t sum) {
  return static_cast<uint32_t>(sum >> 1);
}

// The sides a channel is heard on, as its pan bits give them (mono counts as left only).
enum Pan { kPanNone, kPanRight, kPanLeft, kPanBoth };

// Samples k0 .. k1 - 1 of a channel whose network is known at compile time, so the sums stay
// in registers; Op1Dest and the other destinations describe the same network for readers.
// Attenuations and phase steps are constant over the run. Each output is added to the mix's
// pair for the sample, left then right, on the sides the channel is heard on.

template <int Algorithm, bool Feedback, int P>
void RunSamples(ChannelRun& r, int32_t* mix, int k0, int k1) {
  constexpr Network kNet = kNetworks[Algorithm];
  uint32_t p0 = r.phase[0], p1 = r.phase[1], p2 = r.phase[2], p3 = r.phase[3];
  const uint32_t s0 = r.step[0], s1 = r.step[1], s2 = r.step[2], s3 = r.step[3];
  const uint32_t l0 = static_cast<uint32_t>(r.level[0]), l1 = static_cast<uint32_t>(r.level[1]),
                 l2 = static_cast<uint32_t>(r.level[2]), l3 = static_cast<uint32_t>(r.level[3]);
  const uint32_t feedbackShift = r.feedbackShift;
  int32_t h0 = r.history0, h1 = r.history1, delayed = r.delayed, out = r.out;
  for (int k = k0; k < k1; ++k) {
    // The network's sums, plus a slot that takes the memory sum when no operator reads it.
    int32_t sum[6] = {0, 0, 0, 0, 0, 0};
    sum[kNet.delay] = delayed;

    // Operator 1 reaches its destination one sample late, through its history.
    const int32_t f = h0 + h1;
    const int32_t previous = h1;
    h0 = previous;
    if constexpr (kNet.op1 == kSumNone) {
      sum[kSumMem] = sum[kSumC1] = sum[kSumC2] = previous;
    } else {
      sum[kNet.op1] += previous;
    }
    h1 = OperatorOutput(p0, Feedback ? static_cast<uint32_t>(f >> feedbackShift) : 0, l0);
    sum[kNet.op3] += OperatorOutput(p1, ModFromSum(sum[kSumM2]), l1);
    sum[kNet.op2] += OperatorOutput(p2, ModFromSum(sum[kSumC1]), l2);
    sum[kSumOut] += OperatorOutput(p3, ModFromSum(sum[kSumC2]), l3);
    delayed = sum[kSumMem];
    out = sum[kSumOut];
    if constexpr ((P & kPanLeft) != 0) mix[2 * k] += out;
    if constexpr ((P & kPanRight) != 0) mix[2 * k + 1] += out;
    p0 += s0;
    p1 += s1;
    p2 += s2;
    p3 += s3;
  }
  r.phase[0] = p0, r.phase[1] = p1, r.phase[2] = p2, r.phase[3] = p3;
  r.history0 = h0, r.history1 = h1, r.delayed = delayed, r.out = out;
}

using RunFn = void (*)(ChannelRun& r, int32_t* mix, int k0, int k1);

template <int Algorithm>
constexpr RunFn kRunners[2][4] = {
    {RunSamples<Algorithm, false, kPanNone>, RunSamples<Algorithm, false, kPanRight>,
     RunSamples<Algorithm, false, kPanLeft>, RunSamples<Algorithm, false, kPanBoth>},
    {RunSamples<Algorithm, true, kPanNone>, RunSamples<Algorithm, true, kPanRight>,
     RunSamples<Algorithm, true, kPanLeft>, RunSamples<Algorithm, true, kPanBoth>}};

// The runner for a channel's network, feedback and pan (kPanLeft in mono).
RunFn ChooseRunner(const FmChannel& ch, int pan) {
  const bool feedback = ch.FeedbackShift != 0;
  switch (ch.Algorithm & 7) {
    case 0:
      return kRunners<0>[feedback][pan];
    case 1:
      return kRunners<1>[feedback][pan];
    case 2:
      return kRunners<2>[feedback][pan];
    case 3:
      return kRunners<3>[feedback][pan];
    case 4:
      return kRunners<4>[feedback][pan];
    case 5:
      return kRunners<5>[feedback][pan];
    case 6:
      return kRunners<6>[feedback][pan];
    default:
      return kRunners<7>[feedback][pan];
  }
}

// Whether any operator of the channel can be moved by the tremolo in this render.
bool TremoloApplies(const FmChannel& ch) {
  if (FmChip.LfoStep == 0 || ch.AmsShift >= 8) return false;  // the level stays 0 or below 1
  const FmOperator* ops = ch.Operators;
  return (ops[0].AmMask | ops[1].AmMask | ops[2].AmMask | ops[3].AmMask) != 0;
}

// The vibrato offset for the LFO's position pmIndex; the phase steps it gives are kept
// while it stays the same.
void UpdateVibrato(FmChannel& ch, int32_t pmIndex) {
  const int32_t o =
      ch.PmsOffset ? FmVibratoTable[((ch.BlockFnumber >> 4) & 127) * 256 + ch.PmsOffset + pmIndex]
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

}  // namespace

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

// Without branches, so that the block's clamping loops are vectorised.
static inline int16_t Clamp16(int32_t v) {
  return static_cast<int16_t>(std::min(std::max(v, -32768), 32767));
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

// The render works in blocks of samples: the LFO and the envelope timer are stepped for the
// whole block first, then each channel runs through the block on its own, between the
// points where its vibrato or envelope can change, with its state in registers.
constexpr int kBlockSamples = 256;
// At the lowest output rate, one sample a second, a sample spans the envelope's 17,756 ticks
// of a second, so a block of one sample still fits.
constexpr int kBlockTicks = 32768;

struct Block {
  int count;
  uint32_t counter0;  // EnvCounter before the block; tick j moves it to counter0 + j + 1
  bool refreshFirst;  // tick 0 is the render's first, which recomputes every EnvOut
  int ticks;
  int vibratoEvents;
  int tremoloEvents;
  uint16_t vibratoAt[kBlockSamples];  // the samples where the vibrato position moves
  int32_t vibratoPm[kBlockSamples];   // and the position they move it to
  uint16_t tremoloAt[kBlockSamples];  // the samples where the tremolo level moves
  int32_t tremoloAm[kBlockSamples];   // and the level they move it to
  uint16_t tickAt[kBlockTicks];       // the sample before which each tick falls
  int32_t mix[2 * kBlockSamples];     // left and right of each sample (mono: left only)
};

Block TheBlock;

// Operators whose envelope steps change nothing never need a visit: a rate of 0 adds 0 at
// every step, so it matters only where the step would end the phase (or, for the attack,
// where the level is already 0).
bool EnvelopeStable(const FmOperator& op, uint32_t row) {
  if (row != 18) return false;
  switch (op.EnvPhase) {
    case kEnvAttack:
      return op.EnvLevel > 0;
    case kEnvDecay:
      return op.EnvLevel < op.SustainLevel;
    case kEnvSustain:
      return op.EnvLevel <= 1023;
    default:
      return op.EnvLevel < 1023;
  }
}

constexpr uint32_t kNeverSteps = 32;

// The smallest counter shift among the channel's operators whose next step can change
// something (kNeverSteps when none can): no envelope of the channel moves at a tick whose
// counter is not a multiple of 1 << shift.
// Without SpeedFmEnvelopeTicks every tick is visited, as the chip steps them.
uint32_t ChannelStepShift(const FmChannel& ch) {
  if ((SpeedUps & SpeedFmEnvelopeTicks) == 0) return 0;
  uint32_t shift = kNeverSteps;
  for (const FmOperator& op : ch.Operators) {
    const uint32_t phase = op.EnvPhase;
    if (phase == kEnvOff) continue;
    const unsigned char* timing = reinterpret_cast<const unsigned char*>(&op) +
                                  offsetof(FmOperator, AttackShift) + 2 * (kEnvAttack - phase);
    if (EnvelopeStable(op, timing[1])) continue;
    if (timing[0] < shift) shift = timing[0];
  }
  return shift;
}

// The first tick of the block after counter at which the channel may step.
inline uint32_t NextTick(const Block& b, uint32_t counter, uint32_t shift) {
  if (shift == kNeverSteps) return static_cast<uint32_t>(b.ticks);
  const uint32_t mask = (1u << shift) - 1;
  return ((counter | mask) + 1) - b.counter0 - 1;
}

// How a channel takes part in a block: sampled, not sampled with its phases moving (skipped
// as silent), or not sampled with its phases still (channel 6 while the DAC has it).
enum class Part { kSampled, kSkipped, kStill };

template <Part P>
void RunChannel(FmChannel& ch, int index, Block& b, RunFn run, bool tremolo) {
  ChannelRun r;
  r.Load(ch);
  r.out = ChannelOut[index];
  // The tremolo level in force: the block's first sample always has an event, as the
  // level is noted at the start of every block.
  int32_t am = 0;
  int tremoloNext = tremolo ? 0 : b.count;
  int tremoloEvent = 0;
  if (P == Part::kSampled && !tremolo) r.LoadLevels(ch, 0);
  const bool quietRuns = (SpeedUps & SpeedFmQuietRuns) != 0;
  // In networks whose memory sum feeds no operator (4, 6 and 7) it never changes.
  const bool memoryUnread = kNetworks[ch.Algorithm & 7].delay == kSumMem;
  uint32_t shift = ChannelStepShift(ch);
  uint32_t tick = b.refreshFirst ? 0 : NextTick(b, b.counter0, shift);
  int vibrato = 0;
  int k = 0;
  for (;;) {
    const int tickAt = tick < static_cast<uint32_t>(b.ticks) ? b.tickAt[tick] : b.count;
    const int vibratoAt = vibrato < b.vibratoEvents ? b.vibratoAt[vibrato] : b.count;
    int end = tickAt < vibratoAt ? tickAt : vibratoAt;
    if (P == Part::kSampled && tremoloNext < end) end = tremoloNext;
    if (end > k) {
      if constexpr (P == Part::kSampled) {
        if (quietRuns && r.AllSilent()) {
          // Two samples carry what the network still holds to the output; after them, while
          // the run lasts, every output is 0 and only the phases move.
          if (!r.Empty(memoryUnread)) {
            const int through = end - k < 2 ? end : k + 2;
            run(r, b.mix, k, through);
            k = through;
          }
          if (k < end && r.Empty(memoryUnread)) {
            const uint32_t n = static_cast<uint32_t>(end - k);
            for (int i = 0; i < 4; ++i) r.phase[i] += n * r.step[i];
            r.out = 0;
            k = end;
          }
        }
        if (k < end) run(r, b.mix, k, end);
      } else if constexpr (P == Part::kSkipped) {
        const uint32_t n = static_cast<uint32_t>(end - k);
        for (int i = 0; i < 4; ++i) r.phase[i] += n * r.step[i];
      }
      k = end;
    }
    if (k >= b.count) break;
    bool levels = false;
    if (vibratoAt == k) {
      UpdateVibrato(ch, b.vibratoPm[vibrato]);
      r.LoadSteps(ch);
      ++vibrato;
    }
    if (tickAt == k) {
      const uint32_t counter = b.counter0 + tick + 1;
      if (tick == 0 && b.refreshFirst) {
        for (FmOperator& op : ch.Operators) AdvanceOperator<true>(op, counter);
      } else {
        for (FmOperator& op : ch.Operators) AdvanceOperator<false>(op, counter);
      }
      shift = ChannelStepShift(ch);
      tick = NextTick(b, counter, shift);
      levels = true;
    }
    if constexpr (P == Part::kSampled) {
      if (tremoloNext == k) {
        am = b.tremoloAm[tremoloEvent] >> ch.AmsShift;
        ++tremoloEvent;
        tremoloNext = tremoloEvent < b.tremoloEvents ? b.tremoloAt[tremoloEvent] : b.count;
        levels = true;
      }
      if (levels) r.LoadLevels(ch, am);
    }
  }
  r.Store(ch);
  if constexpr (P == Part::kSampled) ChannelOut[index] = r.out;
}

// Notes the LFO's levels at sample k of the block: where the tremolo level moves (and at the
// block's first sample) and where the vibrato position moves (vibratoAt carries the last
// position over blocks).
inline void NoteLfo(Block& b, int k, int32_t& tremoloAt, int32_t& vibratoAt) {
  if (LfoAmLevel != tremoloAt || k == 0) {
    tremoloAt = LfoAmLevel;
    b.tremoloAt[b.tremoloEvents] = static_cast<uint16_t>(k);
    b.tremoloAm[b.tremoloEvents++] = LfoAmLevel;
  }
  if (LfoPmIndex != vibratoAt) {
    vibratoAt = LfoPmIndex;
    b.vibratoAt[b.vibratoEvents] = static_cast<uint16_t>(k);
    b.vibratoPm[b.vibratoEvents++] = LfoPmIndex;
  }
}

// Steps the LFO and the envelope timer over the block's samples, noting the LFO's moves and
// where ticks fall. The LFO's position moves only where its counter crosses a multiple of
// 2^24, so the samples between are stepped at once.
void StartBlock(Block& b, int count, int32_t& vibratoAt) {
  FmChipState& c = FmChip;
  b.count = count;
  b.counter0 = c.EnvCounter;
  b.ticks = 0;
  b.vibratoEvents = 0;
  b.tremoloEvents = 0;
  int32_t tremoloAt = -1;
  if (c.LfoStep == 0) {
    LfoAmLevel = 0;
    LfoPmIndex = 0;
    NoteLfo(b, 0, tremoloAt, vibratoAt);
  } else {
    const uint64_t step = c.LfoStep;
    for (int k = 0; k < count;) {
      // The sample k + still is the next to move the position.
      const uint64_t toCross = (1u << 24) - (c.LfoCounter & 0xFFFFFFu);
      const int still = static_cast<int>(
          std::min<uint64_t>((toCross + step - 1) / step - 1, static_cast<uint64_t>(count - k)));
      if (still > 0) {
        if (k == 0) NoteLfo(b, 0, tremoloAt, vibratoAt);
        c.LfoCounter += static_cast<uint32_t>(still) * c.LfoStep;
        k += still;
        if (k >= count) break;
      }
      LfoStepOnce();
      NoteLfo(b, k, tremoloAt, vibratoAt);
      ++k;
    }
  }
  for (int k = 0; k < count; ++k) {
    c.EnvTimer += c.EnvTimerStep;
    while (c.EnvTimer >= c.EnvTimerPeriod) {
      c.EnvTimer -= c.EnvTimerPeriod;
      c.EnvCounter += 1;
      b.tickAt[b.ticks++] = static_cast<uint16_t>(k);
    }
  }
}

}  // namespace

void FmRender(int16_t* buffer, int count, int stereo) {
  FmChipState& c = FmChip;
  for (int i = 0; i < 6; ++i) FmRefreshChannel(i);
  // With the DAC on, channel 6's phases stand still; its envelopes keep running.
  const int channels = c.DacEnable ? 5 : 6;
  uint32_t sampled = (1u << channels) - 1;
  if (SpeedUps & SpeedFmSilentChannels) {
    for (int i = 0; i < channels; ++i) {
      if (!ChannelCanSound(c.Channels[i], i)) {
        sampled &= ~(1u << i);
        ChannelOut[i] = 0;
      }
    }
  }
  ChannelOut[5] = channels == 6 ? ChannelOut[5] : 0;
  RunFn runners[6] = {};
  bool tremolo[6] = {};
  for (int i = 0; i < 6; ++i) {
    if (sampled & (1u << i)) {
      const FmChannel& ch = c.Channels[i];
      const int pan = stereo ? static_cast<int>((c.PanMask >> (2 * i)) & 3) : kPanLeft;
      runners[i] = ChooseRunner(ch, pan);
      tremolo[i] = TremoloApplies(ch);
    }
  }
  // Ticks per sample, rounded up, bound how many samples a block's tick list holds.
  const uint32_t ticksPerSample = c.EnvTimerStep / c.EnvTimerPeriod + 1;
  const int blockMax = ticksPerSample * kBlockSamples <= kBlockTicks
                           ? kBlockSamples
                           : std::max(1, static_cast<int>(kBlockTicks / ticksPerSample));
  Block& b = TheBlock;
  int32_t vibratoAt = -1;
  bool refreshed = false;  // the render's first envelope tick recomputes every EnvOut
  for (int start = 0; start < count; start += b.count) {
    StartBlock(b, count - start < blockMax ? count - start : blockMax, vibratoAt);
    b.refreshFirst = !refreshed && b.ticks > 0;
    refreshed |= b.ticks > 0;
    int16_t* out = buffer + (stereo ? 2 * start : start);
    if (sampled) {
      // The DAC and PSG put the same value in both halves of a pair.
      if (stereo) {
        for (int k = 0; k < b.count; ++k) b.mix[2 * k] = b.mix[2 * k + 1] = out[2 * k];
      } else {
        for (int k = 0; k < b.count; ++k) b.mix[2 * k] = out[k];
      }
    }
    for (int i = 0; i < 6; ++i) {
      FmChannel& ch = c.Channels[i];
      if (sampled & (1u << i)) {
        RunChannel<Part::kSampled>(ch, i, b, runners[i], tremolo[i]);
      } else if (i < channels) {
        RunChannel<Part::kSkipped>(ch, i, b, nullptr, false);
      } else {
        RunChannel<Part::kStill>(ch, i, b, nullptr, false);
      }
    }
    // With nothing sampled the outputs are all 0 and the buffer keeps its values.
    if (!sampled) continue;
    if (stereo) {
      for (int i = 0; i < 2 * b.count; ++i) out[i] = Clamp16(b.mix[i]);
    } else {
      for (int k = 0; k < b.count; ++k) out[k] = Clamp16(b.mix[2 * k]);
    }
  }
}
