// The headless wave output: buffers finish at once (or when a test says so) and their bytes go
// to nowhere, to a WAV file, or to a capture vector.
#include "platform/headless/wave_out_headless.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "core/atomic_file.h"
#include "platform/wave_out.h"

namespace {

HeadlessWaveConfig Config;
std::mutex Lock;  // tests complete held buffers from another thread
std::deque<WaveHeader*> Queue;
WaveDoneFn Done;
WaveFormat Format;
bool IsOpen;
uint64_t Played;
// The WAV file by the output rules of core/atomic_file.h: a file is replaced at the finish, a
// device or a FIFO is written as the sound plays.
std::unique_ptr<AtomicFile> WavOut;
std::FILE* Wav;
uint32_t WavDataBytes;
bool WavOk = true;
std::string WavError;

void WavFailed(const char* why) {
  if (WavOk) WavError = WavOut && !WavOut->Error().empty() ? WavOut->Error() : why;
  WavOk = false;
}

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// A file gets the header again at the finish with its sizes; a stream cannot seek back, so
// its header holds the largest sizes the fields can say, as for a length not known yet.
void WriteWavHeader() {
  const bool stream = WavOut->Direct();
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, stream ? 0xFFFFFFFFu : 36 + WavDataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, Format.FormatTag);
  Put16(h + 22, Format.Channels);
  Put32(h + 24, Format.SamplesPerSec);
  Put32(h + 28, Format.AvgBytesPerSec);
  Put16(h + 32, Format.BlockAlign);
  Put16(h + 34, Format.BitsPerSample);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, stream ? 0xFFFFFFFFu - 36 : WavDataBytes);
  if (stream) {
    if (!WavOut->Write(h, sizeof(h))) WavFailed("write failed");
    return;
  }
  if (std::fseek(Wav, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof(h), Wav) != sizeof(h) ||
      std::fseek(Wav, 0, SEEK_END) != 0)
    WavFailed(std::strerror(errno));
}

// The samples are host-order 16-bit; a WAV file holds them little-endian.
void Play(const WaveHeader* header) {
  ++Played;
  const uint32_t count = header->dwBufferLength / 2;
  if (Config.Capture) {
    const size_t at = Config.Capture->size();
    Config.Capture->resize(at + count);
    std::memcpy(Config.Capture->data() + at, header->lpData, count * 2);
  }
  if (Wav) {
    for (uint32_t i = 0; i < count; ++i) {
      int16_t s;
      std::memcpy(&s, header->lpData + 2 * i, 2);
      uint8_t le[2];
      Put16(le, static_cast<uint16_t>(s));
      if (std::fwrite(le, 1, 2, Wav) != 2) WavFailed(std::strerror(errno));
    }
    WavDataBytes += count * 2;
  }
}

// The flags change before the callback, so it finds the header already done. Callers hold Lock, a
// non-recursive mutex, so the callback must not call functions here that take it.
void Finish(WaveHeader* header) {
  header->dwFlags = (header->dwFlags & ~WaveHdrInQueue) | WaveHdrDone;
  if (Done) Done(kWomDone);
}

int32_t Open(WaveHandle* device, const WaveFormat* format, WaveDoneFn done) {
  *device = 0;
  if (Config.FailOpen) return 1;
  std::lock_guard<std::mutex> guard(Lock);
  Format = *format;
  Done = done;
  IsOpen = true;
  if (!Config.WavPath.empty() && !Wav && WavOk) {
    // A file is written beside the target and renamed at the finish, so a reader never sees
    // half of it.
    WavOut = std::make_unique<AtomicFile>(Config.WavPath);
    WavDataBytes = 0;
    if (!WavOut->ok()) {
      WavFailed("cannot be opened");
      WavOut.reset();
    } else {
      Wav = WavOut->file();
      WriteWavHeader();
    }
  }
  *device = 1;
  return 0;
}

int32_t Prepare(WaveHandle device, WaveHeader* header) {
  if (device == 0) return 1;
  header->dwFlags |= WaveHdrPrepared;
  return 0;
}

int32_t Write(WaveHandle device, WaveHeader* header) {
  if (device == 0 || !(header->dwFlags & WaveHdrPrepared) || Config.FailWrite) return 1;
  header->dwFlags = (header->dwFlags & ~WaveHdrDone) | WaveHdrInQueue;
  std::lock_guard<std::mutex> guard(Lock);
  if (Config.HoldBuffers) {
    Queue.push_back(header);
    return 0;
  }
  Play(header);
  Finish(header);
  return 0;
}

// Queued buffers come back unplayed, each with its completion.
int32_t Reset(WaveHandle device) {
  if (device == 0) return 1;
  std::lock_guard<std::mutex> guard(Lock);
  while (!Queue.empty()) {
    WaveHeader* header = Queue.front();
    Queue.pop_front();
    Finish(header);
  }
  return 0;
}

int32_t Unprepare(WaveHandle device, WaveHeader* header) {
  // A header still marked as queued is refused; completion or Reset has to clear that flag first.
  if (device == 0 || (header->dwFlags & WaveHdrInQueue)) return 1;
  header->dwFlags &= ~WaveHdrPrepared;
  return 0;
}

int32_t Close(WaveHandle device) {
  if (device == 0) return 1;
  std::lock_guard<std::mutex> guard(Lock);
  // Held buffers block closing, so Reset or HeadlessWaveComplete must empty the queue first.
  if (!Queue.empty()) return 1;
  IsOpen = false;
  Done = nullptr;
  return 0;
}

}  // namespace

const WaveOutOps HeadlessWaveOut = {Open, Prepare, Write, Reset, Unprepare, Close};

bool HeadlessWaveFinish(std::string* error) {
  std::lock_guard<std::mutex> guard(Lock);
  if (Wav) {
    if (!WavOut->Direct()) WriteWavHeader();
    if (WavOk && !WavOut->Commit()) WavFailed("write failed");
    Wav = nullptr;
    WavOut.reset();
  }
  if (!WavOk && error != nullptr) *error = WavError;
  return WavOk;
}

void HeadlessWaveDiscard() {
  std::lock_guard<std::mutex> guard(Lock);
  Wav = nullptr;
  WavOut.reset();
}

void HeadlessWaveConfigure(const HeadlessWaveConfig& config) {
  HeadlessWaveFinish();
  std::lock_guard<std::mutex> guard(Lock);
  Config = config;
  Queue.clear();
  Played = 0;
  WavOk = true;
  WavError.clear();
}

// Gives direct access to the live settings, so a change acts on the next call that reads them.
// Leave WavPath alone while a WAV is open, because the final rename reads it.
HeadlessWaveConfig& HeadlessWaveSettings() {
  return Config;
}

uint32_t HeadlessWaveComplete(uint32_t count) {
  std::lock_guard<std::mutex> guard(Lock);
  uint32_t n = 0;
  while (n < count && !Queue.empty()) {
    WaveHeader* header = Queue.front();
    Queue.pop_front();
    Play(header);
    Finish(header);
    ++n;
  }
  return n;
}

uint32_t HeadlessWaveQueued() {
  std::lock_guard<std::mutex> guard(Lock);
  return static_cast<uint32_t>(Queue.size());
}

uint64_t HeadlessWaveBuffersPlayed() {
  std::lock_guard<std::mutex> guard(Lock);
  return Played;
}

bool HeadlessWaveIsOpen() {
  return IsOpen;
}
