// The accurate frame loop's sound: each chip (the YM2612 of sound/ym2612, the PSG of
// sound/psg_chip) runs at its own rate on the master clock, up to
// the master cycle of every access that reaches it, and the frame's output is made from those
// native samples: the two chips weighed at the console's FM:PSG ratio, resampled to the output
// rate, the output coupling's DC-blocking high-pass and, as an option, the Model 1's low-pass.
#pragma once

#include <cstdint>

#include <type_traits>

#include "core/machine_clock.h"
#include "sound/fm.h"
#include "sound/psg_chip.h"
#include "sound/ym2612.h"
// Master cycles per FM sample: 7 per YM clock, 144 YM clocks per sample.
constexpr int32_t kFmMclkPerSample = 1008;

// The FM:PSG ratio. A PSG channel at full volume, as a square after the output coupling, peaks
// at 0.27 of the peak of one FM channel at full scale (the measured PC-98-like ratio; the other
// reported figure, about a sixth, is not confirmed). One FM channel's full scale is 8192 here.
constexpr double kPsgToFmPeak = 0.27;
// The output coupling's high-pass corner, and the Model 1 low-pass corner (one first-order pole
// on the mixed output; the two reported corners, 3.4 and 2.8 kHz, are not attributed to a chip,
// so the higher one stands for both).
constexpr double kDcBlockHz = 16.0;
constexpr double kModel1LowPassHz = 3400.0;

// The mix's running state outside the chips and the resampler. Times count master cycles
// from the mix's set-up, samples and ticks from there too.
struct TimedMixState {
  int64_t FrameStart;  // the master cycle the frame under way started at
  int64_t PsgTick;     // the PSG's next tick
  int64_t FmSample;    // the FM's next sample
  int64_t YmBase;      // the mix's YM2612 cycle (master cycle / 42) at the chip's cycle 0
  int32_t PsgLevel;    // the PSG's sum at its last tick
  double PsgHeld;      // the PSG's settled level, as the band-limited steps have reached it
  double DcIn[2];      // the coupling high-pass's last input and output, per side
  double DcOut[2];
  double LowPass[2];
};
static_assert(std::is_standard_layout_v<TimedMixState> && sizeof(TimedMixState) == 96);
extern TimedMixState TimedMix;
// The accurate loop's FM chip.
extern YmChip SoundYm;

// Builds the two streams for the region's clock, the output rate and the channel count, and
// starts every time at the next frame's start. Both chips are left as they are.
void TimedMixSetup(bool pal, uint32_t rate, bool stereo);
// Whether the streams are built (the accurate loop's sound is on).
bool TimedMixActive();
void TimedMixShutdown();
// Runs both chips up to a frame-relative master cycle (nothing if they are there already).
void TimedMixRunTo(int32_t mclk);
// Ends a frame of frameMclk master cycles: both chips run to its end, its `count` output frames
// go to out (pairs when stereo; nothing is written when out is null, though the streams move on
// alike), and the times move into the next frame.
void TimedMixFrame(int32_t frameMclk, int16_t* out, uint32_t count, bool lowPass);

// A byte for the PSG at a frame-relative master cycle, which the chips are run up to first
// when the mix is active; both PSG models take it, so that either frame loop finds it.
void SoundPsgWrite(int32_t mclk, uint8_t value);
// A byte to an FM port (address & 3) at a frame-relative master cycle, likewise: the YM2612
// takes it at that cycle in the accurate loop, the fast loop's engine at once.
void SoundFmWrite(int32_t mclk, uint32_t port, uint8_t value);
// The FM status a read of port (address & 3) gets at a master cycle: the YM2612's, run up to it,
// in the accurate loop; the fast loop's engine's otherwise.
uint8_t SoundFmStatus(int32_t mclk, uint32_t port);
// The status as it stands, without running anything (the debugger's reads).
uint8_t SoundFmPeek();
// The YM2612 reset and given the fast loop's engine's register image through its ports (every
// register but the keys: notes stay silent until keyed again): a loop switched to the accurate
// one mid-game, or a state file from before the YM2612 had its block.
void YmTakeImage();
// The reset line (or power-on) resets the FM chips at a master cycle.
void SoundFmReset(int32_t mclk);
// The YM2612 reset with no mix time to reset it at (the sound set up afresh).
void SoundYmReset();
// The FM chip the options name, from the chip's next cycle on.
void SoundYmSetType(YmType type);

// The "sound" block of a save state: the samples-per-frame carry, the clocked PSG, the mix's
// times, filters and open samples, and the resampler's kept samples and position, so that a
// loaded state's sound goes on bit for bit. Made for the output rate and channel count in
// force; a block made for others leaves the mix fresh (the PSG and the carry still load). The
// FM chip's type in the block is not taken: the chip in use (the user's choice) stays.
// Its length is the same whatever the options: the open and kept samples go in fixed rooms
// (stereo-sized) that they never outgrow (two steps' width and a little, twice the filter's
// reach at the lowest rate and a little), as a libretro front end sizes its buffers once.
constexpr uint32_t kSoundPendRoom = 128;
constexpr uint32_t kSoundKeptRoom = 2048;
// The fast loop's engine's running state: the whole record past its register image (the detune
// rows as indices), its per-sample carry-overs and the output rate it was made for.
constexpr uint32_t kSoundEngineSize = sizeof(FmChipState) + 24 + (2 + 6) * 4 + 4;
constexpr uint32_t kSoundStateSize = 4 + 8 + sizeof(PsgClockedState) + kYmStateSize + 4 +
                                     kSoundEngineSize + 3 * 4 +
                                     sizeof(TimedMixState) + 8 + (4 + kSoundPendRoom * 2 * 4) +
                                     2 * (4 + kSoundPendRoom * 4) + 3 * 8 +
                                     (4 + kSoundKeptRoom * 2 * 4);
class StateWriter;
class StateReader;
uint32_t SoundStateSize();
void SoundStateSave(StateWriter& out);
bool SoundStateLoad(StateReader& in);
// A file without the block: the clocked PSG takes the older PSG block's registers and the
// YM2612 the FM block's register image (its notes silent until keyed again, as the fast loop's
// engine does), the mix starts fresh.
void SoundStateMissing();
