// The scene cartridges' golden hashes, kept in one table in scene_test.cpp with the pixels
// that back them, for the other tests that show the same pictures.
#pragma once

#include <cstdint>

// The hash of the scene cartridge's picture (frame 5 on, NTSC frames) for the renderer; 0 for
// a cartridge or renderer the table does not pin.
uint64_t SceneGolden(const char* cart, bool fast);
