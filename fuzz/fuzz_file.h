// Fuzzer inputs that the program only ever reads from a file: written to a scratch file
// private to this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

inline const std::string& FuzzScratchPath() {
  static const std::string path = "/tmp/morvex-fuzz-" + std::to_string(getpid()) + ".bin";
  return path;
}

inline bool FuzzWriteScratch(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(FuzzScratchPath().c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}
