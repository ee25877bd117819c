// The wave-output device: open, prepare, write, reset, unprepare, close, with a completion
// callback that may run on another thread. Back ends: SDL audio and the headless sink.
#pragma once

#include <cstdint>

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint32_t kWomOpen = 0x3BB;
constexpr uint32_t kWomClose = 0x3BC;
constexpr uint32_t kWomDone = 0x3BD;

struct WaveFormat {
  uint16_t FormatTag;
  uint16_t Channels;
  uint32_t SamplesPerSec;
  uint32_t AvgBytesPerSec;
  uint16_t BlockAlign;
  uint16_t BitsPerSample;
};

enum : uint32_t {
  WaveHdrDone = 0x01,
  WaveHdrPrepared = 0x02,
  WaveHdrInQueue = 0x10,
};

struct WaveHeader {
  uint8_t* lpData;
  uint32_t dwBufferLength;  // bytes the device plays from lpData
  uint32_t dwFlags;
};

using WaveDoneFn = void (*)(uint32_t message);
using WaveHandle = uintptr_t;  // 0 = none

// Every operation returns 0 on success. The device plays written headers in order and calls
// the callback with kWomDone once per header it has finished with, including headers it hands
// back on Reset.
struct WaveOutOps {
  int32_t (*Open)(WaveHandle* device, const WaveFormat* format, WaveDoneFn done);
  int32_t (*Prepare)(WaveHandle device, WaveHeader* header);
  int32_t (*Write)(WaveHandle device, WaveHeader* header);
  int32_t (*Reset)(WaveHandle device);
  int32_t (*Unprepare)(WaveHandle device, WaveHeader* header);
  int32_t (*Close)(WaveHandle device);
};

extern const WaveOutOps SdlWaveOut;
extern const WaveOutOps HeadlessWaveOut;
