// One chip's output at its own rate turned into the output rate by speexdsp's band-limited
// converter, so that nothing above the output's Nyquist frequency folds back into it.
//
// Time is exact: output sample j stands at master cycle j * MCLK / rate - latency, a position
// kept as a whole native sample plus a fraction of integers (Whole + Rem / StepDen). The
// converter steps through the native samples by that same fraction in integers, so that one
// converter goes on frame after frame with no drift. Its state is the position and the native
// samples its filter still reaches; a converter rebuilt from those (after a state load) stands
// at the same position and gives the same outputs, bit for bit, as the one that never stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexResamplerState_;

struct ResampleStream {
  SpeexResamplerState_* Converter = nullptr;
  bool Ready = false;  // the converter stands at the position (else the next take rebuilds it)
  int32_t Channels = 0;
  uint32_t Rate = 0;
  uint64_t StepNum = 0;  // one output sample in native samples: StepNum / StepDen
  uint64_t StepDen = 1;
  int32_t Taps = 0;     // the filter's length in native samples
  int32_t History = 0;  // native samples the filter reaches back before a position
  // The filter-length band of step numerators the rebuild may walk with (found at its first).
  uint64_t WalkLow = 0, WalkHigh = 0;
  // The next output sample's position in native samples: Whole + Rem / StepDen.
  int64_t Whole = 0;
  uint64_t Rem = 0;
  // Native samples from BufferStart on, channels interleaved; the converter has taken those
  // before Fed.
  int64_t BufferStart = 0;
  int64_t Fed = 0;
  std::vector<float> Buffer;
  std::vector<float> Scratch;
};

// Sets a stream up for native samples of `period` master cycles at a master clock of `mclkHz`,
// to `rate` output samples a second, `channels` channels; output sample 0 falls `latency`
// master cycles before native sample 0 (silence before it). Returns false if the converter
// cannot be made.
bool ResampleSetup(ResampleStream& s, int32_t channels, uint32_t mclkHz, int32_t period,
                   uint32_t rate, int32_t latency);
void ResampleFree(ResampleStream& s);
// The master cycles of look-ahead the converter needs for native samples of `period` at this
// output rate: the least latency.
int32_t ResampleLookahead(uint32_t mclkHz, int32_t period, uint32_t rate);
// Appends native samples (frames of Channels values).
void ResampleAppend(ResampleStream& s, const float* samples, int32_t frames);
// Writes the next `count` output frames into out; returns how many the native samples given so
// far allowed (count unless the latency is too short). A take whose every tap is silent gives
// its zeros without the converter (SpeedResampleSilence), and the first take with sound
// rebuilds the converter at the position.
int32_t ResampleTake(ResampleStream& s, float* out, int32_t count);
// Puts a saved position and kept samples back (a state load): the next take rebuilds the
// converter there. False, and the stream unchanged, if they do not fit it (a fraction out of
// range, samples that do not reach back to the filter's first tap).
bool ResampleRestore(ResampleStream& s, int64_t whole, uint64_t rem, int64_t bufferStart,
                     std::vector<float> buffer);
// Whether n floats are all positive zeros (the bit pattern 0), looked at in blocks and left at
// the first block with anything else.
bool SilentFloats(const float* x, size_t n);
// Native samples appended so far, as an index: the next sample's.
inline int64_t ResampleEnd(const ResampleStream& s) {
  return s.BufferStart + static_cast<int64_t>(s.Buffer.size()) / s.Channels;
}
