// A writer of stored (uncompressed) RAR 4 and RAR 5 archives, for loader tests: no tool on
// this system can make RAR archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RarEntry {
  std::string name;
  std::vector<uint8_t> data;
  bool directory = false;
  // Faults to build into the archive: a data CRC-32 that does not match the data, and an
  // unpacked size declared in the header other than the data's (0: the data's size).
  bool wrongCrc = false;
  uint64_t declaredSize = 0;
};

std::vector<uint8_t> RarWrite4(const std::vector<RarEntry>& entries);
std::vector<uint8_t> RarWrite5(const std::vector<RarEntry>& entries);
