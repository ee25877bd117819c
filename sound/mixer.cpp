// Per-line DAC sampling and the end-of-frame mix. Games stream samples through the DAC far
// faster than once per frame, so it is sampled at every scan line; the tone generators are
// rendered for the whole frame at once.
#include "sound/mixer.h"

#include <cstring>

#include "sound/fm.h"
#include "sound/psg.h"

int16_t* SoundWritePos;

namespace {

// End of the frame's samples in the bound buffer, where the last line's fill stops.
int16_t* SoundWriteEnd;
int32_t SparseAcc;
int32_t DenseAcc;

template <bool Stereo>
inline void StartFrame() {
  SoundWritePos = SoundBuffer;
  SoundWriteEnd = SoundBuffer + SamplesPerFrame * (Stereo ? 2 : 1);
}

template <bool Stereo>
inline void PutDacSample() {
  if (FmChip.DacEnable) {
    const int16_t v = static_cast<int16_t>(FmChip.DacValue);
    SoundWritePos[0] = v;
    if (Stereo) SoundWritePos[1] = v;
  }
  SoundWritePos += Stereo ? 2 : 1;
}

template <bool Stereo>
void Sparse(int32_t line) {
  const int32_t n = static_cast<int32_t>(SamplesPerFrame);
  const int32_t l = static_cast<int32_t>(LinesPerFrame);
  if (line == 0) {
    StartFrame<Stereo>();
    SparseAcc = l - n;
    PutDacSample<Stereo>();
    return;
  }
  if (SparseAcc < 0) {
    PutDacSample<Stereo>();
    SparseAcc += l;
  }
  SparseAcc -= n;
}

template <bool Stereo>
void Dense(int32_t line) {
  const int32_t n = static_cast<int32_t>(SamplesPerFrame);
  const int32_t l = static_cast<int32_t>(LinesPerFrame);
  if (line == 0) {
    StartFrame<Stereo>();
    DenseAcc = n;
  } else if (line == l - 1) {
    // The last line fills whatever the spreading left over.
    if (FmChip.DacEnable) {
      while (SoundWritePos < SoundWriteEnd) PutDacSample<Stereo>();
    }
    return;
  }
  if (DenseAcc >= 0) {
    do {
      DenseAcc -= l;
      PutDacSample<Stereo>();
    } while (DenseAcc >= 0);
  }
  DenseAcc += n;
}

}  // namespace

void SoundDacSparseMono(int32_t line) {
  Sparse<false>(line);
}
void SoundDacSparseStereo(int32_t line) {
  Sparse<true>(line);
}
void SoundDacDenseMono(int32_t line) {
  Dense<false>(line);
}
void SoundDacDenseStereo(int32_t line) {
  Dense<true>(line);
}

SoundLineFn SoundChooseLineHook(uint32_t options) {
  const bool stereo = (options & OptStereo) != 0;
  if (SamplesPerFrame > LinesPerFrame) return stereo ? SoundDacDenseStereo : SoundDacDenseMono;
  return stereo ? SoundDacSparseStereo : SoundDacSparseMono;
}

int32_t SoundFmGain = 256;
int32_t SoundPsgGain = 256;

namespace {

// Room for the longest frame of stereo samples (313 PAL lines) at the highest rate.
int16_t ChipScratch[(192000ull * 313 * 3420 / 53203424 + 1) * 2];

// Adds `from` scaled by gain / 256 into `to`, clamped to 16 bits.
void AddScaled(int16_t* to, const int16_t* from, int32_t n, int32_t gain) {
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = to[i] + from[i] * gain / 256;
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    to[i] = static_cast<int16_t>(v);
  }
}

}  // namespace

void SoundFrameRender() {
  const int count = static_cast<int>(SamplesPerFrame);
  const int stereo = (CoreOptions & OptStereo) ? 1 : 0;
  if (SoundFmGain == 256 && SoundPsgGain == 256) {
    if (CoreOptions & OptPsg) PsgRender(SoundBuffer, count, stereo);
    if (CoreOptions & OptFm) FmRender(SoundBuffer, count, stereo);
    return;
  }
  // Each chip on its own, scaled into the DAC's samples (scaled as the FM chip's own).
  const int32_t n = count * (stereo ? 2 : 1);
  for (int32_t i = 0; i < n; ++i) SoundBuffer[i] = static_cast<int16_t>(SoundBuffer[i] * SoundFmGain / 256);
  int16_t* dac = SoundBuffer;
  if (CoreOptions & OptPsg) {
    std::memset(ChipScratch, 0, sizeof(int16_t) * n);
    PsgRender(ChipScratch, count, stereo);
    AddScaled(dac, ChipScratch, n, SoundPsgGain);
  }
  if (CoreOptions & OptFm) {
    std::memset(ChipScratch, 0, sizeof(int16_t) * n);
    FmRender(ChipScratch, count, stereo);
    AddScaled(dac, ChipScratch, n, SoundFmGain);
  }
}
