// The core options: their keys, values and texts for the front end, and reading them back.
#pragma once

#include <libretro-common/libretro.h>

#include <cstdint>

// The console's region: as the header allows (America, then Japan, then Europe), or forced.
enum class RetroRegion : uint8_t { Auto, NtscU, NtscJ, Pal };
// A double-resolution interlaced picture as one field of 224 (240) lines or both woven.
enum class RetroInterlace : uint8_t { Single, Double };
// The border the console draws around the picture in the backdrop colour, in part or whole.
enum class RetroBorders : uint8_t { None, TopBottom, LeftRight, Full };
// The shape the front end shows the picture in.
enum class RetroAspect : uint8_t { FourThree, Console, Square };
enum class RetroFrameSkip : uint8_t { Off, Auto, Manual };

// The options in force; the defaults are the headless run's, except the sample rate.
struct RetroSettings {
  bool fast = false;
  bool z80 = true;
  RetroRegion region = RetroRegion::Auto;
  uint32_t rate = 44100;
  bool spriteLimit = true;    // the chip's per-line sprite and sprite-pixel limits
  uint32_t overclock = 100;   // the 68000's clock in per cent of the console's
  uint32_t fmVolume = 100;    // per cent
  uint32_t psgVolume = 100;   // per cent
  bool ym3438 = false;        // the accurate loop's FM chip: the YM3438, else the YM2612
  bool lowPass = false;       // the Model 1's low-pass filter on the accurate loop's sound
  RetroInterlace interlace = RetroInterlace::Double;
  RetroBorders borders = RetroBorders::None;
  RetroAspect aspect = RetroAspect::FourThree;
  RetroFrameSkip frameSkip = RetroFrameSkip::Off;
  uint32_t frameSkipThreshold = 33;  // auto: skip while the front end's buffer is below this %
  uint32_t frameSkipInterval = 1;    // manual: frames left out after each drawn one
  bool operator==(const RetroSettings&) const = default;
};

// Declares the options: the v2 definitions in their categories where the front end takes them,
// the older variables otherwise.
void RetroOptionsDeclare(retro_environment_t environment);
// Reads every option the front end has a value for into *settings; the others keep theirs, and
// so does an option whose value is not one of its own.
void RetroOptionsRead(retro_environment_t environment, RetroSettings* settings);
