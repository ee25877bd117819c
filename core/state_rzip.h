// RetroArch's compressed state container, "#RZIPv1", as its savestate file compression writes
// it: the magic "#RZIPv", the version byte 1 and '#'; the chunk size (little-endian 32 bits) and
// the whole length once unpacked (little-endian 64 bits); then chunks, each its compressed
// length (little-endian 32 bits) and a zlib stream that unpacks to the chunk size (the last
// chunk to what is left).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Whether the bytes start as a compressed container (of any version).
bool RzipIs(std::span<const uint8_t> bytes);
// The container's bytes unpacked into *out; false (and *out empty) when it is not a version-1
// container, unpacks to more than `limit` bytes, or any chunk is damaged, cut or left over.
bool RzipUnpack(std::span<const uint8_t> bytes, size_t limit, std::vector<uint8_t>* out);
