// Opening a file the user named, for reading: only a regular file, and the open never waits
// (a FIFO or a device named by mistake would otherwise block until some writer appears).
#pragma once

#include <cstdio>

// The file opened "rb", or null when it cannot be opened or is not a regular file.
std::FILE* OpenRegularFileForReading(const char* path);
