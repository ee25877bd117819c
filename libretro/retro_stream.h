// Standard streams over the front end's memory, so that the state code, which works on a
// FILE*, writes and reads the buffers a front end hands over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Counts the bytes written into *count and keeps none.
std::FILE* RetroStreamCount(uint64_t* count);
// Writes into [data, data + size); *overflow is set when more was written than fits.
std::FILE* RetroStreamWrite(uint8_t* data, size_t size, bool* overflow);
// Reads [data, data + size).
std::FILE* RetroStreamRead(const uint8_t* data, size_t size);
