// The SN76496-type PSG: three square-wave tones and a noise channel, rendered at the output
// rate as time-weighted averages of the square waves.
#pragma once

#include <cstddef>
#include <cstdint>

// Saved raw (little-endian) as the 112-byte "SN76496state" block; offsets are that format.
struct PsgChipState {
  int32_t Regs[8];  // tone periods and attenuations, noise control, noise attenuation
  int32_t Step;     // 16 chip clocks in output samples, 16.16
  int32_t LastReg;  // register named by the last latch byte
  int32_t Volume[4];
  int32_t NoiseShift;
  int32_t NoiseFeedback;  // 0x14002 white, 0x8000 periodic
  int32_t Period[4];      // tone half periods, noise shift period, 1/65536 sample
  int32_t Count[4];       // time to the next edge or shift
  int32_t Output[4];      // 0 or 1
};
constexpr size_t kPsgStateSize = 112;
static_assert(sizeof(PsgChipState) == kPsgStateSize);
static_assert(offsetof(PsgChipState, Step) == 32);
static_assert(offsetof(PsgChipState, LastReg) == 36);
static_assert(offsetof(PsgChipState, Volume) == 40);
static_assert(offsetof(PsgChipState, NoiseShift) == 56);
static_assert(offsetof(PsgChipState, NoiseFeedback) == 60);
static_assert(offsetof(PsgChipState, Period) == 64);
static_assert(offsetof(PsgChipState, Count) == 80);
static_assert(offsetof(PsgChipState, Output) == 96);

extern PsgChipState PsgChip;
extern int32_t PsgVolumeTable[16];

// Chip clocks by region.
constexpr uint32_t kPsgClockNtsc = 3579540;
constexpr uint32_t kPsgClockPal = 3546894;

void PsgInit(uint32_t clock, uint32_t rate);
void PsgWrite(uint32_t value);
// Adds count samples (pairs in stereo, both halves alike) into buffer, without clamping.
void PsgRender(int16_t* buffer, int count, int stereo);
