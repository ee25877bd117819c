// Readers of the archive kinds a cartridge may come in. Each returns the chosen member's bytes
// in a zeroed buffer of the size rounded up to a multiple of 4 plus 4 bytes, or none, having
// released everything it opened or allocated.
#pragma once

#include <cstdint>

// The first member of a zip archive, whatever its name.
uint8_t* CartReadZip(const char* path, int32_t* size);

// The first file member of a rar archive (RAR 4 or RAR 5) that is larger than 512 KiB.
uint8_t* CartReadRar(const char* path, int32_t* size);

// A buffer for an image of size bytes: size rounded up to a multiple of 4, plus 4, zeroed.
uint8_t* CartAllocImage(uint32_t size);
