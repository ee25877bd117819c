// The bytes of a WAV file of the frames' sound, and the samples' hash.
#include "frontend/wav_writer.h"

#include <cstring>

#include "core/speed_ups.h"

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

}  // namespace

namespace {

constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// The prime to the power n (modulo 2^64, as the hash multiplies).
uint64_t FnvPrimePower(uint64_t n) {
  uint64_t result = 1;
  for (uint64_t base = kFnvPrime; n; n >>= 1, base *= base) {
    if (n & 1) result *= base;
  }
  return result;
}

}  // namespace

uint64_t SampleHash(const int16_t* samples, size_t count, uint64_t hash) {
  const bool zeroRuns = SpeedUps & SpeedHashZeroRuns;
  for (size_t i = 0; i < count;) {
    if (zeroRuns && samples[i] == 0) {
      // A zero byte's step is the multiply alone: a run of zero samples (silence) multiplies
      // the hash by the prime's power for its bytes.
      size_t j = i + 1;
      while (j < count && samples[j] == 0) ++j;
      hash *= FnvPrimePower(2 * (j - i));
      i = j;
      continue;
    }
    const uint16_t v = static_cast<uint16_t>(samples[i]);
    hash = (hash ^ (v & 0xFF)) * kFnvPrime;
    hash = (hash ^ (v >> 8)) * kFnvPrime;
    ++i;
  }
  return hash;
}

std::vector<uint8_t> WavFileBytes(const int16_t* samples, size_t count, uint32_t rate,
                                  uint16_t channels) {
  const uint32_t dataBytes = static_cast<uint32_t>(count * 2);
  std::vector<uint8_t> bytes(44 + dataBytes);
  uint8_t* h = bytes.data();
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, channels);
  Put32(h + 24, rate);
  Put32(h + 28, rate * channels * 2);
  Put16(h + 32, channels * 2u);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
  for (size_t i = 0; i < count; ++i) Put16(h + 44 + 2 * i, static_cast<uint16_t>(samples[i]));
  return bytes;
}
