// The frame's sound: the FM DAC placed line by line while the frame runs, then the PSG and
// the FM channels added over the whole frame at its end.
#pragma once

#include <cstdint>

#include "core/machine.h"

// Where the next DAC sample goes in SoundBuffer.
extern int16_t* SoundWritePos;

// The four per-line DAC routines: sparse (at most one sample per line) and dense, mono and
// stereo. Line 0 is the first line the scheduler steps in the frame.
void SoundDacSparseMono(int32_t line);
void SoundDacSparseStereo(int32_t line);
void SoundDacDenseMono(int32_t line);
void SoundDacDenseStereo(int32_t line);

// The routine for the current SamplesPerFrame, LinesPerFrame and stereo choice.
SoundLineFn SoundChooseLineHook(uint32_t options);

// Each chip's share of the mix in 256ths (256: as the chips give it): the FM chip's with its
// DAC, and the PSG's. Other shares render each chip on its own and add them scaled.
extern int32_t SoundFmGain;
extern int32_t SoundPsgGain;

// Adds the PSG and then the FM channels into the bound buffer; the FM render clamps.
void SoundFrameRender();
