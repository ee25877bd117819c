// Playing a VGM file through the sound chips: its header, and its commands walked in time order,
// each chip write handed over at its 44,100 Hz sample, the loop followed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VgmFile {
  std::vector<uint8_t> bytes;  // the whole (uncompressed) file
  uint32_t version = 0;
  uint32_t psgClock = 0, ymClock = 0;
  uint32_t totalSamples = 0, loopSamples = 0;
  size_t dataStart = 0;
  size_t loopStart = 0;  // 0: no loop
};

// Reads the header of an uncompressed file; false (with the reason) when it is none.
bool VgmParse(std::vector<uint8_t> bytes, VgmFile* file, std::string* why);

// What a walk hands over: a byte for the YM2612 (port 0-3: address or data of part I or II) or
// for the PSG, at a sample of the file's time.
struct VgmSink {
  void (*Fm)(uint64_t sample, uint32_t port, uint8_t value);
  void (*Psg)(uint64_t sample, uint8_t value);
};

struct VgmPlayer {
  const VgmFile* file = nullptr;
  size_t pos = 0;
  uint64_t sample = 0;       // the time the walk has reached
  bool ended = false;        // the end mark reached with no loop
  std::vector<uint8_t> pcm;  // the YM2612's PCM data bank
  size_t pcmPos = 0;
};

void VgmPlayStart(VgmPlayer& p, const VgmFile& file);
// Hands over every write before sample `until`; at the end mark the walk goes on from the loop.
void VgmPlayTo(VgmPlayer& p, uint64_t until, const VgmSink& sink);
