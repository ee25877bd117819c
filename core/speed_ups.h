// Speed-ups that change how a result is computed but never the result: each has a bit here,
// all on at program start, so tests can switch one off and compare frames, sound and states.
#pragma once

#include <cstdint>

enum : uint64_t {
  SpeedFmSilentChannels = 0x01,  // FM channels that cannot sound are not sampled
  SpeedPsgBlocks = 0x02,         // the PSG renders runs of samples between its edges at once
  SpeedZ80IdleLoops = 0x04,      // the Z80's polls of its RAM that cannot end are advanced
  SpeedFmEnvelopeTicks = 0x08,   // an FM channel visits only the ticks its envelopes step at
  SpeedFmQuietRuns = 0x10,       // runs where an FM channel's four operators are silent
  Speed68kIdleLoops = 0x20,      // the 68000's idle and polling loops are advanced (accurate)
  SpeedZ80DelayLoops = 0x40,     // the Z80's delay loops (DJNZ and the like) run to their end at once
  SpeedZ80YmPolls = 0x80,        // the Z80's polls of the YM's status that cannot end are advanced
  SpeedYmQuietSamples = 0x100,    // cycle-model YM2612: samples without bus traffic run as a whole
  SpeedYmSilentOperators = 0x200, // cycle-model YM2612: no sine lookup at an attenuation that gives 0
  SpeedYmIncrementCache = 0x400,  // cycle-model YM2612: phase increments kept while their inputs hold
  SpeedYmEnvelopeIdle = 0x800,    // cycle-model YM2612: envelopes visited only when they can move
  Speed68kFastPolls = 0x1000,     // the 68000's idle and polling loops are advanced (fast)
  SpeedZ80SelfJumps = 0x2000,     // the Z80's jumps to themselves run to the budget's end at once
  SpeedYmStatusAhead = 0x4000,    // cycle-model YM2612: status reads and writes leave it at a sample's start
  SpeedYmInertHold = 0x8000,      // cycle-model YM2612: a settling byte that writes no register is quiet
  SpeedYmSilentChannels = 0x10000, // cycle-model YM2612: channels whose operators are all at 0 skipped
  SpeedYmDacBytes = 0x20000,      // cycle-model YM2612: samples with only address and DAC bytes run whole
  SpeedYmIdleChip = 0x40000,      // cycle-model YM2612: samples with every operator silent and off, in runs
  SpeedYmIdleRuns = 0x80000,      // cycle-model YM2612: a run of idle samples worked out at once
  SpeedPsgHeld = 0x100000,        // clocked PSG: ticks that hold the last level run without steps
  SpeedHashZeroRuns = 0x200000,   // the sound's hash: a run of zero samples hashed at once
  SpeedYmChannelOrder = 0x400000, // cycle-model YM2612: a quiet sample's operators run channel by channel
  SpeedYmEnvelopeRuns = 0x800000, // cycle-model YM2612: envelopes at a fixed point held over a quiet run
  SpeedYmReleasedFloor = 0x1000000, // cycle-model YM2612: a released envelope at 0x3FF takes no step
  SpeedYmIdleDac = 0x2000000,     // cycle-model YM2612: idle with the DAC on, and with DAC bytes
  Speed68kPollTested = 0x4000000,   // the 68000's polls advanced over reads that differ in untested bits
  Speed68kPollResume = 0x8000000,   // the 68000's polls of a chip register go on from one slice to the next
  SpeedBlankPlaneRuns = 0x10000000, // accurate renderer: a plane's line of blank pattern rows filled at once
  SpeedYmWholeSamples = 0x20000000, // accurate mix: the frame's end and PSG writes run the YM2612 whole samples
  SpeedResampleSilence = 0x40000000, // the output resampler: a take whose every tap is silent gives 0 at once
  SpeedCouplingSilence = 0x80000000, // the output filters: a silent frame into filters at rest gives 0 at once
  SpeedYmQueuedWrites = 0x100000000, // accurate mix: an FM write queued for its cycle runs no chip until needed
  SpeedPsgEdges = 0x200000000,       // clocked PSG: the sum's changes found flip by flip, not tick by tick
};
// Every bit above, for tests that switch each off in turn.
constexpr uint64_t kSpeedUpBits[] = {SpeedFmSilentChannels, SpeedPsgBlocks,    SpeedZ80IdleLoops,
                                     SpeedFmEnvelopeTicks,  SpeedFmQuietRuns,  Speed68kIdleLoops,
                                     SpeedZ80DelayLoops,    SpeedZ80YmPolls,   SpeedYmQuietSamples,
                                     SpeedYmSilentOperators, SpeedYmIncrementCache, SpeedYmEnvelopeIdle,
                                     Speed68kFastPolls,     SpeedZ80SelfJumps, SpeedYmStatusAhead,
                                     SpeedYmInertHold, SpeedYmSilentChannels,
                                     SpeedYmDacBytes, SpeedYmIdleChip, SpeedYmIdleRuns,
                                     SpeedPsgHeld, SpeedHashZeroRuns, SpeedYmChannelOrder,
                                     SpeedYmEnvelopeRuns, SpeedYmReleasedFloor, SpeedYmIdleDac,
                                     Speed68kPollTested, Speed68kPollResume, SpeedBlankPlaneRuns,
                                     SpeedYmWholeSamples, SpeedResampleSilence,
                                     SpeedCouplingSilence, SpeedYmQueuedWrites,
                                     SpeedPsgEdges};
// Each bit its own: a speed-up given a bit another already has could never be tested alone.
constexpr bool SpeedUpBitsDistinct() {
  uint64_t seen = 0;
  for (const uint64_t bit : kSpeedUpBits) {
    if (bit == 0 || (bit & (bit - 1)) != 0 || (seen & bit) != 0) return false;
    seen |= bit;
  }
  return true;
}
static_assert(SpeedUpBitsDistinct(), "every speed-up has one bit of its own");
// The 68000's loop short cuts, which a debugger that sees every instruction turns off.
constexpr uint64_t kSpeed68kLoops =
    Speed68kIdleLoops | Speed68kFastPolls | Speed68kPollTested | Speed68kPollResume;
extern uint64_t SpeedUps;  // every bit on at program start
