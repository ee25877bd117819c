// The YM2612 synthesis engine: chip record, lookup tables, phase and envelope generation,
// the eight operator networks, the LFO and the per-frame render at the output rate.
#pragma once

#include <cstddef>
#include <cstdint>

struct FmOperator {
  const int32_t* DetuneRow;  // row of FmChip.DetuneTable for the detune code
  uint32_t AttackRate;       // rate indices: 0, 32 + 2 * rate, release 34 + 4 * rate
  uint32_t Decay1Rate;
  uint32_t Decay2Rate;
  uint32_t ReleaseRate;
  uint8_t KeyScaleShift;  // 3 - key-scale setting
  uint8_t KeyScaleValue;  // key code >> KeyScaleShift, as last applied
  uint32_t Multiple;      // 2 * multiple, or 1 for multiple 0 (half frequency)
  uint32_t Phase;         // 16.16; the integer part indexes the sine table
  uint32_t PhaseStep;     // on operator index 0, kFmRecalc marks the channel
  uint8_t EnvPhase;       // kEnvOff .. kEnvAttack
  int32_t TotalLevel;     // total level * 8
  int32_t EnvLevel;       // attenuation, 0 loudest .. 1023 silent
  int32_t SustainLevel;
  int32_t EnvOut;  // EnvLevel + TotalLevel, refreshed at every envelope tick
  uint8_t AttackShift, AttackRow;
  uint8_t Decay1Shift, Decay1Row;
  uint8_t Decay2Shift, Decay2Row;
  uint8_t ReleaseShift, ReleaseRow;
  uint32_t KeyOn;
  uint32_t AmMask;  // all ones when tremolo applies to this operator
};

struct FmChannel {
  // Register order: index 0 = operator 1, 1 = operator 3, 2 = operator 2, 3 = operator 4.
  FmOperator Operators[4];
  uint8_t Algorithm;
  uint8_t FeedbackShift;  // 0, or feedback level + 6
  int32_t Op1History[2];
  // Which per-sample sum each operator's output is added to (an FmSum).
  uint8_t Op1Dest;  // kSumNone in algorithm 5
  uint8_t Op3Dest;
  uint8_t Op2Dest;
  uint8_t Op4Dest;
  uint8_t DelayDest;  // receives DelayedSum at the start of the next sample
  int32_t DelayedSum;
  uint32_t PmsOffset;  // vibrato depth * 32
  uint8_t AmsShift;    // tremolo depth as a right shift of the LFO level
  uint32_t FreqStep;
  uint8_t KeyCode;
  uint32_t BlockFnumber;  // block * 2048 + frequency number
  // Phase steps for the vibrato offset VibratoOffset, kept until the offset moves or the
  // channel is recomputed (0: nothing cached); VibratoOn while they replace PhaseStep. The
  // render updates them whenever the LFO's vibrato position moves.
  int32_t VibratoOffset;
  uint32_t VibratoStep[4];
  uint32_t VibratoOn;
};

struct FmChipState {
  // The first kFmStateSize bytes are the saved "YM2612state" block.
  uint8_t FmRegs[512];
  uint32_t FmPart;
  FmChannel Channels[6];
  uint32_t DacEnable;  // 0 or 0x80
  int32_t DacValue;    // (data - 128) * 64
  uint32_t Clock;
  uint32_t Rate;
  double StepScale;
  uint8_t Address;
  uint8_t Status;
  uint32_t Mode;
  uint8_t FnumHigh;
  // Timer periods and counts in master cycles (an FM sample is 1008).
  uint32_t TimerAValue, TimerAPeriod, TimerACount;
  uint8_t TimerBValue;
  uint32_t TimerBPeriod, TimerBCount;
  int32_t DetuneTable[8][32];
  uint32_t Ch3Step[3];
  uint8_t Ch3FnumHigh;
  uint8_t Ch3KeyCode[3];
  uint32_t PanMask;  // bit 2c right, bit 2c + 1 left for channel c
  uint32_t EnvCounter;
  uint32_t EnvTimer;  // 16.16
  uint32_t EnvTimerStep;
  uint32_t EnvTimerPeriod;
  uint32_t FnumStepTable[4096];
  uint32_t LfoCounter;  // 8.24
  uint32_t LfoStep;
  uint32_t LfoStepTable[8];
};

constexpr size_t kFmStateSize = 516;
static_assert(offsetof(FmChipState, FmPart) == 512);
static_assert(offsetof(FmChipState, Channels) >= kFmStateSize);

extern FmChipState FmChip;

enum : uint8_t { kEnvOff = 0, kEnvRelease = 1, kEnvSustain = 2, kEnvDecay = 3, kEnvAttack = 4 };
constexpr uint32_t kFmRecalc = 0xFFFFFFFFu;

// The sums an operator network is built from: SumC1 and SumC2 carry an output to the next
// operator within the sample, SumMem is held over to the next sample, SumOut is the
// channel's output. They live in the per-sample routine, indexed by these numbers.
enum FmSum : uint8_t { kSumC1, kSumC2, kSumMem, kSumM2, kSumOut, kSumNone };

// Per-sample scratch values; one chip, so they are global.
extern int32_t LfoAmLevel;
extern int32_t LfoPmIndex;
extern int32_t ChannelOut[6];

// Computed tables. The exponential table's 13 octaves are followed by zeros, so that any
// log-sine value plus the attenuation of silence (kFmExpLevels) indexes it.
constexpr int kFmExpLevels = 6656;
constexpr int kFmExpTableSize = kFmExpLevels + 4352;
extern int32_t FmExpTable[kFmExpTableSize];
extern int32_t FmLogSinTable[1024];
extern int32_t FmVibratoTable[128 * 8 * 32];

// Constant tables.
extern const int32_t FmSustainTable[16];
extern const uint8_t FmEnvStepTable[19][8];
extern const uint8_t FmRateRow[128];
extern const uint8_t FmRateShift[128];
extern const uint8_t FmDetuneSteps[4][32];
extern const uint8_t FmNoteTable[16];
extern const uint32_t FmLfoPeriods[8];
extern const uint8_t FmAmDepthShift[4];
extern const uint8_t FmVibratoSteps[7][8][8];

void FmBuildTables();
void FmSetRates();
void FmSetAlgorithm(FmChannel* channel, int index);
void FmRefreshOperator(FmOperator* op, uint32_t step, uint32_t keyCode);
// Attack shift and row for a rate index plus key-scale value; 94 and up attack at once.
void FmSetAttackTiming(FmOperator* op, uint32_t index);
// Recomputes a channel marked with kFmRecalc.
void FmRefreshChannel(int index);
// One envelope tick at FmChip.EnvCounter for the channel's four operators.
void FmAdvanceEnvelopes(FmChannel* channel);
// Adds count samples of the six channels into buffer (pairs in stereo, panned), clamping.
void FmRender(int16_t* buffer, int count, int stereo);
