// Wave output over SDL audio: written buffers are queued and SDL's audio thread pulls bytes
// from them, reporting each buffer done once its last byte has been consumed.
#include <SDL.h>

#include <cstring>
#include <deque>

#include "platform/wave_out.h"

namespace {

struct SdlDevice {
  SDL_AudioDeviceID Id = 0;
  WaveDoneFn Done = nullptr;
  std::deque<WaveHeader*> Queue;  // touched by the audio thread only under SDL's device lock
  uint32_t Offset = 0;            // bytes of Queue.front() already played
};

SdlDevice Device;
bool SubsystemStarted;

void Finish(WaveHeader* header) {
  header->dwFlags = (header->dwFlags & ~WaveHdrInQueue) | WaveHdrDone;
  if (Device.Done) Device.Done(kWomDone);
}

// Runs on SDL's audio thread. An empty queue plays silence.
void Pull(void*, Uint8* stream, int len) {
  uint32_t filled = 0;
  const uint32_t want = static_cast<uint32_t>(len);
  while (filled < want && !Device.Queue.empty()) {
    WaveHeader* header = Device.Queue.front();
    const uint32_t left = header->dwBufferLength - Device.Offset;
    const uint32_t take = left < want - filled ? left : want - filled;
    std::memcpy(stream + filled, header->lpData + Device.Offset, take);
    filled += take;
    Device.Offset += take;
    if (Device.Offset >= header->dwBufferLength) {
      Device.Queue.pop_front();
      Device.Offset = 0;
      Finish(header);
    }
  }
  if (filled < want) std::memset(stream + filled, 0, want - filled);
}

int32_t Open(WaveHandle* device, const WaveFormat* format, WaveDoneFn done) {
  *device = 0;
  if (Device.Id != 0 || format->FormatTag != kWaveFormatPcm || format->BitsPerSample != 16)
    return 1;
  if (!SubsystemStarted) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 1;
    SubsystemStarted = true;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format->SamplesPerSec);
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(format->Channels);
  want.samples = 512;
  want.callback = Pull;
  SDL_AudioSpec have{};
  Device.Done = done;
  Device.Offset = 0;
  // No format changes allowed: SDL converts, the buffers stay in the emulator's format.
  Device.Id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (Device.Id == 0) {
    Device.Done = nullptr;
    return 1;
  }
  SDL_PauseAudioDevice(Device.Id, 0);
  *device = Device.Id;
  return 0;
}

int32_t Prepare(WaveHandle device, WaveHeader* header) {
  if (device == 0 || device != Device.Id) return 1;
  header->dwFlags |= WaveHdrPrepared;
  return 0;
}

int32_t Write(WaveHandle device, WaveHeader* header) {
  if (device == 0 || device != Device.Id || !(header->dwFlags & WaveHdrPrepared)) return 1;
  header->dwFlags = (header->dwFlags & ~WaveHdrDone) | WaveHdrInQueue;
  SDL_LockAudioDevice(Device.Id);
  Device.Queue.push_back(header);
  SDL_UnlockAudioDevice(Device.Id);
  return 0;
}

// Playback stops at once; every queued buffer comes back with its completion, on this thread.
int32_t Reset(WaveHandle device) {
  if (device == 0 || device != Device.Id) return 1;
  SDL_LockAudioDevice(Device.Id);
  std::deque<WaveHeader*> returned;
  returned.swap(Device.Queue);
  Device.Offset = 0;
  SDL_UnlockAudioDevice(Device.Id);
  for (WaveHeader* header : returned) Finish(header);
  return 0;
}

int32_t Unprepare(WaveHandle device, WaveHeader* header) {
  if (device == 0 || device != Device.Id || (header->dwFlags & WaveHdrInQueue)) return 1;
  header->dwFlags &= ~WaveHdrPrepared;
  return 0;
}

int32_t Close(WaveHandle device) {
  if (device == 0 || device != Device.Id) return 1;
  SDL_CloseAudioDevice(Device.Id);  // waits for the audio thread to leave Pull
  Device.Id = 0;
  Device.Done = nullptr;
  Device.Queue.clear();
  return 0;
}

}  // namespace

const WaveOutOps SdlWaveOut = {Open, Prepare, Write, Reset, Unprepare, Close};
