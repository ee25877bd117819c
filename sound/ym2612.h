// The YM2612 (and its CMOS twin, the YM3438) modelled on its own clock: one internal cycle per
// 6 input clocks, 24 operator slots a sample, the DAC's time-multiplexed output summed over each
// sample. This is the accurate mode's FM chip; the fast mode keeps the engine in sound/fm.h.
//
// Time. The chip counts its own internal cycles (YmChip::State.Cycle), from 0 at YmReset. One
// internal cycle = 6 clocks of the 68000's clock = 42 master clocks; one sample = 24 cycles =
// 1008 master clocks (53,267 Hz NTSC, 52,781 Hz PAL). The integrator converts master cycles to
// chip cycles (master / 42) and calls, in time order:
//
//   YmWrite(chip, cycle, port, value)   queue a byte presented on port 0-3 during `cycle`
//   YmRun(chip, until, out, capacity)   run every cycle before `until`, one YmSample per sample
//   YmReadStatus(chip, port)            the status as it stands at the chip's cycle
//
// A status read at cycle n therefore runs the chip to n first (YmRun(chip, n, ...)), then reads;
// it sees the cycles before n, not a byte presented at n. Reading has no effect on the chip.
//
// Output. Each YmSample is the sum, over the sample's 24 cycles, of the DAC's level on each side:
// -4662 ... +4662 on the YM2612 (a reset chip gives 72 on each side, the ladder's offset), -4608
// ... +4590 on the YM3438. The mixer scales it; no gain, filter or resampling is applied here.
//
// State. YmState is the whole running chip (registers, every pipeline stage, counters, busy,
// the write holding register, queued writes, the cycle within the sample): YmPack copies it into
// a fixed-size block and YmUnpack restores it, so a loaded chip continues bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum class YmType : uint8_t {
  Ym2612 = 0,  // discrete NMOS chip: the DAC's ladder (crossover) offsets, status on port 0 only
  Ym3438 = 1,  // CMOS chip (and the ASIC consoles' core): clean DAC, status on every port
};

struct YmSample {
  int16_t L;
  int16_t R;
};

// One byte waiting for its cycle (YmWrite ahead of the chip).
struct YmQueuedWrite {
  uint64_t Cycle;
  uint8_t Port;
  uint8_t Value;
  uint8_t Pad[6];
};

constexpr uint32_t kYmQueueSize = 64;
constexpr uint32_t kYmStateVersion = 1;

// Field names follow the chip's blocks: Reg* registers as written, Io* the bus interface, Tm*
// timers, Eg* envelope generator, Pg* phase generator, Fm* operator unit, Ch* channel
// accumulator and DAC. Slot arrays are in processing order: slot = 6 * op + channel, op 0..3 =
// S1, S3, S2, S4 (the register offsets +0, +4, +8, +C), channel 0..5 = channels 1..6.
// Fields are grouped by width so the record has no padding (checked below).
struct YmState {
  uint32_t Version;
  uint32_t Sample;      // samples completed since reset (wraps)
  uint64_t Cycle;       // internal cycles run since reset
  int32_t SumL, SumR;   // DAC sums of the sample in progress
  uint32_t PgPhase[24];  // 20-bit phase counters
  uint32_t PgInc[24];    // 20-bit increments, computed a slot ahead
  YmQueuedWrite Queue[kYmQueueSize];

  // 16-bit fields.
  uint16_t RegFnum[6];
  uint16_t RegFnum3[3];   // channel 3 special mode: A8 (S3), A9 (S1), AA (S2)
  uint16_t RegTimerA;     // 10 bits
  uint16_t RegDac;        // 9-bit signed DAC level (bits 8-1 from 0x2A, bit 0 from 0x2C bit 3)
  uint16_t IoData9;       // last byte on the bus, bit 8 = port bit 1 (part II)
  uint16_t IoModeAddr;    // last address byte with its part bit (for 0x21-0x2F)
  uint16_t IoAddr;        // last FM address (0x30-0xB6 and the mode range) with its part bit
  uint16_t IoBusyCnt;
  uint16_t TmACnt;
  uint16_t EgLevel[24];   // 10-bit attenuation
  uint16_t EgOut[24];     // level + TL + AM, clamped
  uint16_t EgTimer;       // 12-bit global envelope counter
  uint16_t EgLfoAm;
  uint16_t PgFnum;        // fnum/block/key code for the next slot's increment
  int16_t FmOut[24];      // 14-bit signed operator outputs
  int16_t FmMod[24];      // phase modulation for each slot
  int16_t FmOp1[6][2];    // S1's last two outputs (feedback)
  int16_t FmOp2[6];       // S2's last output
  int16_t ChAcc[6];
  int16_t ChOut[6];       // each channel's 9-bit output for the DAC
  int16_t ChLock;         // the channel in the DAC's current window
  int16_t OutL, OutR;     // the DAC's level this cycle
  uint16_t Pad16;

  // Byte fields: registers.
  uint8_t RegMulti[24];   // 2 * MUL, 1 for MUL 0
  uint8_t RegDt[24];
  uint8_t RegTl[24];
  uint8_t RegAr[24];
  uint8_t RegKs[24];
  uint8_t RegDr[24];
  uint8_t RegSr[24];
  uint8_t RegAm[24];
  uint8_t RegRr[24];
  uint8_t RegSl[24];      // 5 bits: SL 15 becomes 31
  uint8_t RegSsg[24];
  uint8_t RegBlock[6];
  uint8_t RegKcode[6];
  uint8_t RegBlock3[3];
  uint8_t RegKcode3[3];
  uint8_t RegAlg[6];
  uint8_t RegFb[6];
  uint8_t RegPms[6];
  uint8_t RegAms[6];
  uint8_t RegPanL[6];
  uint8_t RegPanR[6];
  uint8_t RegA4Latch;     // shared high-byte latch of A4-A6 (both parts)
  uint8_t RegACLatch;     // shared high-byte latch of AC-AE
  uint8_t RegTest21;
  uint8_t RegTest2C;
  uint8_t RegLfoMask;     // 0x7F with the LFO on, else 0 (holds the counter at 0)
  uint8_t RegLfoRate;
  uint8_t RegTimerB;
  uint8_t RegCh3Mode;     // 0x27 bits 7-6
  uint8_t RegTimerCtl;    // 0x27 bits 5-0 as written (run, enable, reset bits)
  uint8_t RegKonOps;      // 0x28 bits 7-4
  uint8_t RegKonChannel;  // 0..5, or 0xFF for the codes 3 and 7
  uint8_t RegDacOn;

  // Bus interface.
  uint8_t IoAddrPipe;     // address strobe history (bit 0 = presented this cycle)
  uint8_t IoDataPipe;
  uint8_t IoBusy;         // status bit 7
  uint8_t IoBusyRun;
  uint8_t IoFmAddr;       // the last address byte was an FM register (>= 0x10)
  uint8_t IoFmData;       // the holding register holds data for IoAddr
  uint8_t IoHeld;         // the holding register's data byte
  uint8_t QueueCount;

  // Timers and CSM.
  uint8_t TmAOverflow, TmAFlag, TmALoadLock, TmALoadLatch, TmAResetPending;
  uint8_t TmBCnt, TmBOverflow, TmBFlag, TmBLoadLock, TmBLoadLatch, TmBResetPending, TmBSub;
  uint8_t KonCsm;
  uint8_t KonMode[24];    // key state from 0x28, per slot

  // Envelope generator.
  uint8_t EgState[24];    // 0 attack, 1 decay, 2 sustain, 3 release
  uint8_t EgKon[24];      // key state as last applied
  uint8_t EgKonLatch[24]; // key state arriving this sample
  uint8_t EgKonCsm[24];
  uint8_t EgSsgDir[24];
  uint8_t EgSsgInv[24];
  uint8_t EgSsgOn[24];
  uint8_t EgSsgPgReset[24];
  uint8_t EgSsgRepeat[24];
  uint8_t EgSsgHoldUp[24];
  uint8_t PgReset[24];
  uint8_t EgRate, EgKsv, EgInc, EgRateMax;
  uint8_t EgTl[2], EgSl[2];
  uint8_t EgQuotient, EgCycle, EgCycleStop, EgShift, EgShiftLock, EgTimerCarry, EgTimerLowLock;
  uint8_t PgBlock, PgKcode;

  // LFO.
  uint8_t LfoCnt, LfoQuotient, LfoPm, LfoAm, LfoStep;

  // DAC window.
  uint8_t ChLockL, ChLockR;
  uint8_t Slot;           // cycle within the sample, 0..23
  uint8_t Type;           // YmType
  uint8_t IoSettle;       // cycles until the holding register's write has reached its slot
  uint8_t Pad8[4];
};
static_assert(std::is_standard_layout_v<YmState> && std::is_trivially_copyable_v<YmState>);
static_assert(std::has_unique_object_representations_v<YmState>, "no padding: packs bit for bit");
static_assert(offsetof(YmState, Cycle) == 8);
static_assert(offsetof(YmState, PgPhase) == 24);
static_assert(offsetof(YmState, Queue) == 216);

// The size of a packed chip (YmPack / YmUnpack).
constexpr size_t kYmStateSize = sizeof(YmState);
static_assert(kYmStateSize == 2208);

// Values the fast paths keep between samples; not part of the chip (rebuilt after a reset or a
// state load, and whenever a register may have changed).
//
// Held envelopes (SpeedYmEnvelopeRuns): the slots whose envelope took the idle branch in the
// last quiet sample. Such a slot is at a fixed point of its envelope stages: the branch sets its
// key latch to the key it holds, its increment and its output level from values no quiet sample
// changes but the LFO (vibrato and AM) and, in CSM mode, channel 3's key on (CSM's channel 3 is
// never held). So in the next quiet sample it takes the branch again unless the envelope clock
// ticks at a rate that steps it (the rate kept from the sample it entered), and only
// a new LFO value can change what it writes. Slots 22 and 23 finish their envelope in the next
// sample's first two cycles: held (settled and idle), that level stage is skipped where its step
// leaves the slot where it is. The set holds while quiet samples follow each other (At is the
// chip's cycle after the last), a DAC byte or an address byte being no obstacle.
struct YmHeldEnvelopes {
  uint64_t At;
  uint32_t Slots;  // bit n: slot n
  uint32_t Ticks;  // the held slots a tick may step (a rate above 0, not at the floor)
  uint32_t Vibrato, Tremolo;  // the slots of a channel with PMS above 0, the slots with AM on
                              // (from the registers as the run started: no quiet sample writes them)
  uint8_t Rate2[24];      // a held slot's rate as RateStep takes it (2 * rate + key scaling, <= 63)
  uint8_t Rate22, Ksv22;  // RateSelect's rate and key scaling for slot 22, whose step is kept
  uint8_t LfoAm, LfoPm;
  uint8_t Dead;  // the channels the last sample left all zeros and silent (SpeedYmSilentChannels)
};

struct YmCache {
  uint32_t Inc[24];  // each slot's phase increment, unmasked
  uint8_t Key[24];   // the LFO vibrato step it was computed at (kYmAnyStep without vibrato)
  uint8_t Valid;
  YmHeldEnvelopes Held;
};

struct YmChip {
  YmState State;
  YmCache Cache;
};

// Power-on / reset (the console resets the chip with the Z80): registers 0 except every L/R bit
// on and the DAC at its midpoint; envelopes released at full attenuation; every counter at 0.
// The chip type is kept.
void YmReset(YmChip& chip);
// Selects the chip (takes effect from the next cycle; the internal state is shared).
void YmSetType(YmChip& chip, YmType type);

// Queues a byte presented on port 0-3 (0/1 = address/data of part I, 2/3 = part II) during
// internal cycle `cycle`; cycle must not be before the chip's cycle nor before an earlier queued
// write. A write at the chip's cycle is applied by the next YmRun before that cycle runs. When the
// queue is full the chip runs up to `cycle` first, and the samples it makes are lost: run the chip
// often enough (at least every 64 writes) not to need that.
void YmWrite(YmChip& chip, uint64_t cycle, uint32_t port, uint8_t value);

// Runs every cycle before `until` (applying queued writes at their cycles) and stores one sample
// for each sample completed, at most `capacity`; stops early when the buffer is full. Returns the
// samples stored; the chip's cycle shows where it stopped. With out null the samples are dropped
// and the run always reaches `until`. Samples without bus traffic take the SpeedYm* shortcuts
// (core/speed_ups.h); every one of them gives the same samples and state as cycle stepping.
size_t YmRun(YmChip& chip, uint64_t until, YmSample* out, size_t capacity);

// The status byte at the chip's current cycle: bit 7 busy (32 cycles after a data write), bit 1
// timer B's flag, bit 0 timer A's. On the YM2612 ports 1-3 give the flags without busy; the
// YM3438 gives the full status on every port.
uint8_t YmReadStatus(const YmChip& chip, uint32_t port);
// The status byte a read at `cycle` (not before the chip's cycle) would get, worked out from
// busy, the timers and the queued bytes before it, without running the chip: what YmRun(chip,
// cycle) then YmReadStatus would give. False (status untouched) when a queued byte before
// `cycle` writes the test register 0x21 or a timer register 0x24-0x27: run the chip then.
bool YmStatusAhead(const YmChip& chip, uint64_t cycle, uint32_t port, uint8_t* status);

// Save states: the whole chip in kYmStateSize bytes, and back. Unpack refuses a block of another
// version (false, the chip unchanged).
void YmPack(const YmChip& chip, uint8_t* out);
bool YmUnpack(YmChip& chip, const uint8_t* in);
