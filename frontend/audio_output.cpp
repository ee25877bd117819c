// The ring of frame buffers over the wave output, and the back-pressure of its semaphore.
#include "frontend/audio_output.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/machine.h"

AudioOutputState Audio;
uint32_t AudioBufferCount = 64;
int32_t TargetFps = 60;
bool AudioFollowFrames;
const WaveOutOps* AudioWaveOut;

namespace {

// The buffers freed and the device closed: what a failed open undoes and a close ends with.
void ReleaseRing() {
  std::free(Audio.AudioBlock);
  Audio.AudioBlock = nullptr;
  std::free(Audio.AudioHeaders);
  Audio.AudioHeaders = nullptr;
  if (Audio.AudioDevice != 0) AudioWaveOut->Close(Audio.AudioDevice);
  Audio.AudioDevice = 0;
}

}  // namespace

int32_t AudioOpen(uint32_t rate, uint32_t channels) {
  if (Audio.AudioDevice != 0 || Audio.AudioHeaders) return 0;
  uint32_t count = AudioBufferCount;
  if (count == 0 || count > kAudioMaxBufferCount || (count & (count - 1)) != 0) count = 64;
  AudioBufferCount = count;
  const int32_t fps = TargetFps > 0 ? TargetFps : 60;
  const uint32_t n = rate / static_cast<uint32_t>(fps);
  const uint32_t bytes = n * channels * 2;

  WaveFormat format{};
  format.FormatTag = kWaveFormatPcm;
  format.Channels = static_cast<uint16_t>(channels);
  format.SamplesPerSec = rate;
  format.BlockAlign = static_cast<uint16_t>(channels * 2);
  format.AvgBytesPerSec = channels * 2 * rate;
  format.BitsPerSample = 16;
  Audio.AudioDevice = 0;
  if (AudioWaveOut && AudioWaveOut->Open(&Audio.AudioDevice, &format, AudioDone) != 0)
    Audio.AudioDevice = 0;

  // Room for the longest frame too (a PAL one): the output may be opened before the region is
  // known.
  const uint32_t longest = SoundFrameRoom(rate);
  const uint32_t room = n > longest ? n : longest;
  Audio.AudioBlock =
      static_cast<int16_t*>(std::calloc(static_cast<size_t>(count) * room * channels, 2));
  Audio.AudioHeaders =
      Audio.AudioBlock ? static_cast<WaveHeader*>(std::calloc(count, sizeof(WaveHeader))) : nullptr;
  if (!Audio.AudioBlock || !Audio.AudioHeaders) {
    ReleaseRing();
    return 1;
  }
  Audio.FrameSamples = n;
  Audio.BufferSamples = room;
  Audio.Channels = channels;
  for (uint32_t i = 0; i < count; ++i) {
    WaveHeader& h = Audio.AudioHeaders[i];
    h.lpData =
        reinterpret_cast<uint8_t*>(Audio.AudioBlock + static_cast<size_t>(i) * room * channels);
    h.dwBufferLength = bytes;
    if (Audio.AudioDevice == 0 || AudioWaveOut->Prepare(Audio.AudioDevice, &h) != 0) {
      // No device: released again, and the game plays silent.
      AudioClose();
      return 0;
    }
  }
  Audio.AudioSemaphore = new AudioSemaphoreType(static_cast<std::ptrdiff_t>(count - 1));
  Audio.AudioIndex = 0;
  return 0;
}

int16_t* AudioCurrentBuffer() {
  if (!Audio.AudioHeaders) return nullptr;
  return reinterpret_cast<int16_t*>(Audio.AudioHeaders[Audio.AudioIndex].lpData);
}

int32_t AudioSubmit() {
  if (!Audio.AudioHeaders) return 1;
  if (AudioWaveOut->Write(Audio.AudioDevice, &Audio.AudioHeaders[Audio.AudioIndex]) != 0) return 1;
  Audio.AudioIndex = (Audio.AudioIndex + 1) & (AudioBufferCount - 1);
  // One short of the ring's length at the start, one back per returned buffer: the buffer
  // handed out next is never one the device still holds.
  Audio.AudioSemaphore->acquire();
  return 0;
}

void AudioDone(uint32_t message) {
  if (message == kWomDone && Audio.AudioSemaphore) Audio.AudioSemaphore->release();
}

void AudioClose() {
  if (Audio.AudioDevice != 0) AudioWaveOut->Reset(Audio.AudioDevice);
  if (Audio.AudioHeaders && Audio.AudioDevice != 0) {
    for (uint32_t i = 0; i < AudioBufferCount; ++i)
      AudioWaveOut->Unprepare(Audio.AudioDevice, &Audio.AudioHeaders[i]);
  }
  ReleaseRing();
  delete Audio.AudioSemaphore;
  Audio.AudioSemaphore = nullptr;
  Audio.FrameSamples = Audio.BufferSamples = 0;
}

void AudioFitFrame(int16_t* buffer, uint32_t have) {
  const uint32_t want = Audio.FrameSamples;
  const uint32_t ch = Audio.Channels;
  if (AudioFollowFrames && Audio.AudioHeaders && have <= Audio.BufferSamples) {
    Audio.AudioHeaders[Audio.AudioIndex].dwBufferLength = have * ch * 2;
    return;
  }
  if (!buffer || have == 0 || want == 0 || have == want || have > Audio.BufferSamples) return;
  // Source position of output frame i is i * (have - 1) / (want - 1), so the first and last
  // samples of the frame stay in place and successive frames join without a step.
  const uint64_t span = want > 1 ? want - 1 : 1;
  auto sample = [&](uint32_t i, uint32_t c) -> int16_t {
    const uint64_t pos = static_cast<uint64_t>(i) * (have - 1);
    const uint32_t j = static_cast<uint32_t>(pos / span);
    const uint32_t frac = static_cast<uint32_t>(pos % span);
    const int32_t a = buffer[j * ch + c];
    const int32_t b = j + 1 < have ? buffer[(j + 1) * ch + c] : a;
    return static_cast<int16_t>(a + static_cast<int32_t>((static_cast<int64_t>(b - a) * frac) /
                                                         static_cast<int64_t>(span)));
  };
  // In place: shrinking reads at or after the write position, stretching at or before it, so
  // walking forward or backward respectively never reads a sample already replaced.
  if (want < have) {
    for (uint32_t i = 0; i < want; ++i)
      for (uint32_t c = 0; c < ch; ++c) buffer[i * ch + c] = sample(i, c);
  } else {
    for (uint32_t i = want; i-- > 0;)
      for (uint32_t c = 0; c < ch; ++c) buffer[i * ch + c] = sample(i, c);
  }
}
