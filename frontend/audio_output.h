// Audio output: a ring of equal buffers, one per emulated frame, played through the wave
// output. Submitting blocks while the ring is full, which keeps a fast emulation from running
// further ahead of the sound than the ring's length.
#pragma once

#include <cstdint>
#include <semaphore>

#include "platform/wave_out.h"

constexpr uint32_t kAudioMaxBufferCount = 512;
using AudioSemaphoreType = std::counting_semaphore<kAudioMaxBufferCount>;

struct AudioOutputState {
  AudioSemaphoreType* AudioSemaphore;  // buffers that may be filled
  WaveHandle AudioDevice;              // 0 while closed
  int16_t* AudioBlock;                 // all buffers, one block, zeroed at open
  WaveHeader* AudioHeaders;            // one per buffer
  uint32_t AudioIndex;                 // the buffer handed out next
  uint32_t FrameSamples;               // sample frames the device plays per buffer
  uint32_t BufferSamples;              // sample frames each buffer has room for
  uint32_t Channels;
};
extern AudioOutputState Audio;

// The ring's length: 512 on Pocket PC devices, 64 elsewhere; a power of two. The front end
// sets it from the device kind before opening.
extern uint32_t AudioBufferCount;
// The front end's frame rate (the run loop's pacing); the per-buffer length follows it.
extern int32_t TargetFps;
// Set by a back end that is not paced by a clock (the headless one): each buffer then plays
// exactly the samples its frame gave instead of being fitted to the paced frame's length.
extern bool AudioFollowFrames;
// The wave device in use; none means every open fails and the game runs silent.
extern const WaveOutOps* AudioWaveOut;

int32_t AudioOpen(uint32_t rate, uint32_t channels);
int16_t* AudioCurrentBuffer();
int32_t AudioSubmit();
void AudioClose();
void AudioDone(uint32_t message);

// Fits one emulated frame of `have` sample frames, written at the start of the current buffer,
// to the `FrameSamples` the device plays, by linear interpolation in place. A PAL frame (rate/50
// samples) paced at 60 frames a second, or any frame paced at a user limit, then plays whole:
// nothing dropped, nothing repeated, no silent tail. With AudioFollowFrames the current buffer
// is given the frame's own length instead.
void AudioFitFrame(int16_t* buffer, uint32_t have);
