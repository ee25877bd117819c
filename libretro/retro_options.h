// The core options: their keys, values and texts for the front end, and reading them back.
#pragma once

#include <libretro-common/libretro.h>

#include <cstdint>

enum class RetroRegion : uint8_t { Auto, Ntsc, Pal };

// The options in force; the defaults are the headless run's, except the sample rate.
struct RetroSettings {
  bool fast = false;
  bool z80 = true;
  RetroRegion region = RetroRegion::Auto;
  uint32_t rate = 44100;
};

// Declares the options: the v2 definitions where the front end takes them, the older
// variables otherwise.
void RetroOptionsDeclare(retro_environment_t environment);
// Reads every option the front end has a value for into *settings; the others keep theirs.
void RetroOptionsRead(retro_environment_t environment, RetroSettings* settings);
