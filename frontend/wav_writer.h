// 16-bit PCM WAV files and the hash of the samples as such a file holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// FNV-1a 64 over the samples as little-endian 16-bit values, continuing from hash.
constexpr uint64_t kSampleHashBasis = 0xcbf29ce484222325ull;
uint64_t SampleHash(const int16_t* samples, size_t count, uint64_t hash = kSampleHashBasis);

// The whole file: the 44-byte header, then the samples little-endian, interleaved as given.
std::vector<uint8_t> WavFileBytes(const int16_t* samples, size_t count, uint32_t rate,
                                  uint16_t channels);
