// Controls of the headless wave output: where played sound goes, and, for tests, holding
// buffers back or refusing the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HeadlessWaveConfig {
  std::string WavPath;            // append everything played to this WAV file; empty = none
  std::vector<int16_t>* Capture;  // append played samples here too; null = none
  bool HoldBuffers;               // keep written buffers queued until HeadlessWaveComplete
  bool FailOpen;                  // the device cannot be opened
  bool FailWrite;                 // every write is refused
};

void HeadlessWaveConfigure(const HeadlessWaveConfig& config);
HeadlessWaveConfig& HeadlessWaveSettings();

// Finishes up to count held buffers, oldest first; returns how many were finished.
uint32_t HeadlessWaveComplete(uint32_t count);
uint32_t HeadlessWaveQueued();
uint64_t HeadlessWaveBuffersPlayed();
bool HeadlessWaveIsOpen();
// Completes the WAV file (header sizes, then the rename into place); false on an I/O error.
bool HeadlessWaveFinish(std::string* error = nullptr);
// Drops a WAV file not yet finished: its temporary file is removed and nothing is renamed.
void HeadlessWaveDiscard();
