// The core options. The keys are stored in front ends' option files: never rename them.
#include "libretro/retro_options.h"

#include <cstdlib>
#include <cstring>

namespace {

// Publishes four settings through the libretro environment callback and turns the strings chosen
// there back into a RetroSettings. Keys and values stand in two tables, one for the version 2
// interface and one for the older variables, so a value added to one must be added to the other.
// RetroOptionsDeclare hands over a table according to the version the front end reports, and
// RetroOptionsRead asks for each key through Get, leaving a setting alone when no value comes
// back.
constexpr const char* kRenderer = "morvex_renderer";
constexpr const char* kZ80 = "morvex_z80";
constexpr const char* kRegion = "morvex_region";
constexpr const char* kRate = "morvex_audio_rate";

// Only the terminating entry: no option belongs to a category, so the category fields in the
// definitions are null.
retro_core_option_v2_category kCategories[] = {{nullptr, nullptr, nullptr}};

// Order matters: RetroOptionsRead takes the list of rates from index 3, so the audio rate must
// stay fourth. A null entry ends this array and the value list inside each definition.
retro_core_option_v2_definition kDefinitions[] = {
    {kRenderer,
     "Renderer",
     nullptr,
     "Accurate draws every scan line as the VDP stands at that line; fast draws the whole "
     "frame at its end, quicker but without mid-frame effects.",
     nullptr,
     nullptr,
     {{"accurate", "Accurate"}, {"fast", "Fast"}, {nullptr, nullptr}},
     "accurate"},
    {kZ80,
     "Z80",
     nullptr,
     "Runs the sound processor. Off, games that drive sound from it play without it.",
     nullptr,
     nullptr,
     {{"enabled", "On"}, {"disabled", "Off"}, {nullptr, nullptr}},
     "enabled"},
    {kRegion,
     "Region (restarts the game)",
     nullptr,
     "The console's region: as the cartridge header asks, or forced to a 60 Hz American or a "
     "50 Hz European machine. A change restarts the game.",
     nullptr,
     nullptr,
     {{"auto", "From the cartridge"},
      {"ntsc", "NTSC, 60 Hz"},
      {"pal", "PAL, 50 Hz"},
      {nullptr, nullptr}},
     "auto"},
    {kRate,
     "Audio rate",
     nullptr,
     "The rate the sound chips are mixed at, in Hz. A change restarts the FM chip's sound.",
     nullptr,
     nullptr,
     {{"8000", nullptr},
      {"11025", nullptr},
      {"16000", nullptr},
      {"22050", nullptr},
      {"32000", nullptr},
      {"44100", nullptr},
      {"48000", nullptr},
      {nullptr, nullptr}},
     "44100"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};

retro_core_options_v2 kOptions = {kCategories, kDefinitions};

// The older variables: "Description; default|other|values", the default first.
const retro_variable kVariables[] = {
    {kRenderer, "Renderer; accurate|fast"},
    {kZ80, "Z80; enabled|disabled"},
    {kRegion, "Region (restarts the game); auto|ntsc|pal"},
    {kRate, "Audio rate; 44100|8000|11025|16000|22050|32000|48000"},
    {nullptr, nullptr},
};

// Gives null both when the front end refuses the call and when it holds no value for the key, so
// callers need a single test.
const char* Get(retro_environment_t environment, const char* key) {
  retro_variable v{key, nullptr};
  if (!environment(RETRO_ENVIRONMENT_GET_VARIABLE, &v)) return nullptr;
  return v.value;
}

}  // namespace

void RetroOptionsDeclare(retro_environment_t environment) {
  unsigned version = 0;
  // A failed query counts as version 0, which leads to the older variables. Version 1 ends there
  // too, as no table is kept for that interface.
  if (!environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version)) version = 0;
  if (version >= 2 && environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &kOptions)) return;
  environment(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(kVariables));
}

void RetroOptionsRead(retro_environment_t environment, RetroSettings* settings) {
  // The comparisons name the non-default values, so an unrecognised string gives the default:
  // accurate here, the Z80 on, and Auto for the region.
  if (const char* v = Get(environment, kRenderer)) settings->fast = std::strcmp(v, "fast") == 0;
  if (const char* v = Get(environment, kZ80)) settings->z80 = std::strcmp(v, "disabled") != 0;
  if (const char* v = Get(environment, kRegion)) {
    settings->region = std::strcmp(v, "ntsc") == 0  ? RetroRegion::Ntsc
                       : std::strcmp(v, "pal") == 0 ? RetroRegion::Pal
                                                    : RetroRegion::Auto;
  }
  if (const char* v = Get(environment, kRate)) {
    // The string must equal a listed rate before it is converted: "22050" is stored as 22050,
    // while "12345" matches nothing and the old rate stays.
    for (const retro_core_option_value& value : kDefinitions[3].values) {
      // The loop covers the whole fixed-size array, including the null entries after the last
      // rate, and strcmp must not be given those.
      if (value.value && std::strcmp(value.value, v) == 0)
        settings->rate = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    }
  }
}
