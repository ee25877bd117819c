// One chip's output at its own rate turned into the output rate by libsamplerate's band-limited
// sinc converter, so that nothing above the output's Nyquist frequency folds back into it.
//
// Time is exact: output sample j stands at master cycle j * MCLK / rate - latency, a position
// kept as a whole native sample plus a fraction of integers. Each frame the converter starts
// afresh from the native samples it kept (the history its filter needs), is walked to that exact
// position, and then gives the frame's samples; its whole state is therefore the kept samples
// and the position, which a save state holds, and a loaded state goes on bit for bit.
#pragma once

#include <cstdint>
#include <vector>

struct SRC_STATE_tag;

struct ResampleStream {
  SRC_STATE_tag* Converter = nullptr;
  int32_t Channels = 0;
  uint64_t StepNum = 0;  // one output sample in native samples: StepNum / StepDen
  uint64_t StepDen = 1;
  double Ratio = 1.0;   // output samples per native sample
  int32_t History = 0;  // native samples the filter reaches back (and ahead)
  // The next output sample's position in native samples: Whole + Rem / StepDen.
  int64_t Whole = 0;
  uint64_t Rem = 0;
  // Native samples from BufferStart on, channels interleaved.
  int64_t BufferStart = 0;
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
// far allowed (count unless the latency is too short).
int32_t ResampleTake(ResampleStream& s, float* out, int32_t count);
// Native samples appended so far, as an index: the next sample's.
inline int64_t ResampleEnd(const ResampleStream& s) {
  return s.BufferStart + static_cast<int64_t>(s.Buffer.size()) / s.Channels;
}
