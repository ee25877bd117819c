// The PSG (the SN76489 inside the VDP) on its own clock: a tick every 16 chip clocks (MCLK / 240,
// 223,722 Hz NTSC), the 10-bit tone counters, the Mega Drive's 16-bit noise register and the
// 2 dB attenuators, one unipolar mono sample per tick. The accurate frame loop's sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Master cycles per tick: MCLK / 15 is the chip's clock, and every counter steps once in 16.
constexpr int32_t kPsgMclkPerTick = 240;

// The chip's whole running state; its bytes are saved as they stand (little-endian host).
struct PsgClockedState {
  uint16_t Tone[3];     // 10-bit tone periods
  uint16_t Counter[4];  // down counters: tones 0-2, then the noise channel's
  uint16_t Shift;       // the noise shift register; output is bit 0
  uint8_t Attenuation[4];
  uint8_t Noise;    // -trr: t = 1 white noise, rr the rate
  uint8_t Latch;    // register the last latch byte named: channel * 2 + (1 for attenuation)
  uint8_t Flip[4];  // the counters' output flip-flops
  uint8_t Reserved[2];
};
static_assert(sizeof(PsgClockedState) == 28);
static_assert(std::is_standard_layout_v<PsgClockedState>);
static_assert(offsetof(PsgClockedState, Shift) == 14);
static_assert(offsetof(PsgClockedState, Attenuation) == 16);
static_assert(offsetof(PsgClockedState, Flip) == 22);

extern PsgClockedState PsgClocked;

// The level of one channel at each attenuation when its bit is 1: 2 dB a step, 15 silent.
// Scaled so that attenuation 0 is kPsgFullLevel.
constexpr int32_t kPsgFullLevel = 8192;
extern const int32_t PsgLevels[16];

// Power-on: periods and counters 0, every channel silent, the noise register at its seed.
void PsgClockedReset();
// One byte written to the chip; it acts at once (after a latch byte the low bits are new).
void PsgClockedWrite(uint8_t value);
// Runs `ticks` ticks, writing one sample per tick (the four channels' levels summed, 0 and up).
void PsgClockedRun(int32_t* out, int32_t ticks);
// A change of the summed output: from tick `Tick` of a run on, the channels sum to `Level`.
struct PsgEdge {
  int32_t Tick;
  int32_t Level;
};
// Runs `ticks` ticks as PsgClockedRun would, but gives only the ticks whose sum differs from the
// tick before (the first compared with `*level`, the sum before the run), flip by flip of the
// channels that can move it: at most `ticks` edges into `edges`, their count returned, the last
// sum left in `*level`.
int32_t PsgClockedEdges(int32_t ticks, int32_t* level, PsgEdge* edges);
// When every one of the next `ticks` ticks would sum to `level` (each channel silent, or a tone
// held at 1 by a period of 0 or 1; the noise channel silent), runs them as PsgClockedRun would
// without writing them and returns true; otherwise returns false with the chip untouched.
bool PsgClockedHolds(int32_t ticks, int32_t level);
