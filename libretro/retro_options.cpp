// The core options. The keys and values are stored in front ends' option files: never rename
// them. The older variables are made from the same definitions, default first.
#include "libretro/retro_options.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each key names a row of kDefinitions and is used again in RetroOptionsRead; the shared constant
// keeps the two in step.
constexpr const char* kRenderer = "morvex_renderer";
constexpr const char* kZ80 = "morvex_z80";
constexpr const char* kRegion = "morvex_region";
constexpr const char* kRate = "morvex_audio_rate";
constexpr const char* kSpriteLimit = "morvex_sprite_limit";
constexpr const char* kOverclock = "morvex_overclock";
constexpr const char* kFmVolume = "morvex_fm_volume";
constexpr const char* kPsgVolume = "morvex_psg_volume";
constexpr const char* kFmChip = "morvex_fm_chip";
constexpr const char* kLowPass = "morvex_low_pass";
constexpr const char* kInterlace = "morvex_interlace";
constexpr const char* kBorders = "morvex_borders";
constexpr const char* kAspect = "morvex_aspect";
constexpr const char* kFrameSkip = "morvex_frameskip";
constexpr const char* kFrameSkipThreshold = "morvex_frameskip_threshold";
constexpr const char* kFrameSkipInterval = "morvex_frameskip_interval";

// The first string of each row is what a definition's category field refers to. The null row ends
// the table.
retro_core_option_v2_category kCategories[] = {
    {"system", "System", "The console's region, its processors and their speed."},
    {"video", "Video", "The picture: renderer, borders, shape, interlace, sprites, frame skipping."},
    {"audio", "Audio", "The sound chips' rate and volumes, the FM chip and the filter."},
    {nullptr, nullptr, nullptr},
};

// A macro because the list is a nested initializer needed in two rows. ApplySettings turns the
// percentage into a gain where 256 is unity: 100 gives 256, 150 gives 384, and 70 gives 179 after
// truncation.
#define MORVEX_VOLUMES                                                                      \
  {{"0", "0%"}, {"10", "10%"}, {"20", "20%"}, {"30", "30%"}, {"40", "40%"}, {"50", "50%"},  \
   {"60", "60%"}, {"70", "70%"}, {"80", "80%"}, {"90", "90%"}, {"100", "100%"},             \
   {"110", "110%"}, {"120", "120%"}, {"130", "130%"}, {"140", "140%"}, {"150", "150%"},     \
   {nullptr, nullptr}}

// The only list of accepted values: Get refuses whatever is not here. A default must also stand
// among its row's values, or the older variables would offer a choice that Get turns down. A new
// word value needs a branch in RetroOptionsRead as well, while a new number in a numeric row is
// read as it is. The null key ends the table.
retro_core_option_v2_definition kDefinitions[] = {
    {kRegion,
     "Region (restarts the game)",
     "Region (restarts the game)",
     "The console's region: from the cartridge header (America, then Japan, then Europe among "
     "those it names), or forced. A change restarts the game.",
     nullptr,
     "system",
     {{"auto", "From the cartridge"},
      {"ntsc", "NTSC-U, America, 60 Hz"},
      {"ntsc_j", "NTSC-J, Japan, 60 Hz"},
      {"pal", "PAL, Europe, 50 Hz"},
      {nullptr, nullptr}},
     "auto"},
    {kZ80,
     "Z80",
     nullptr,
     "Runs the sound processor. Off, games that drive sound from it play without it.",
     nullptr,
     "system",
     {{"enabled", "On"}, {"disabled", "Off"}, {nullptr, nullptr}},
     "enabled"},
    {kOverclock,
     "68000 overclock",
     "68000 overclock",
     "The 68000 runs this many cycles for the console's 100 in each scan line, which can ease "
     "slowdown. The frame rate, the sound and the other chips keep the console's timing.",
     nullptr,
     "system",
     {{"100", "100% (the console)"},
      {"125", "125%"},
      {"150", "150%"},
      {"175", "175%"},
      {"200", "200%"},
      {"250", "250%"},
      {"300", "300%"},
      {"400", "400%"},
      {nullptr, nullptr}},
     "100"},
    {kRenderer,
     "Renderer",
     nullptr,
     "Accurate draws every scan line as the VDP stands at that line; fast draws the whole "
     "frame at its end, quicker but without mid-frame effects.",
     nullptr,
     "video",
     {{"accurate", "Accurate"}, {"fast", "Fast"}, {nullptr, nullptr}},
     "accurate"},
    {kSpriteLimit,
     "Sprite limit",
     "Sprite limit",
     "On, a line shows at most 20 sprites and 320 sprite pixels (16 and 256 in the narrow mode), "
     "as on the console. Off, every sprite on a line is drawn, which removes the flicker some "
     "games show; the games still see the overflow the console reports.",
     nullptr,
     "video",
     {{"enabled", "On"}, {"disabled", "Off (no sprite flicker)"}, {nullptr, nullptr}},
     "enabled"},
    {kInterlace,
     "Interlaced picture",
     "Interlaced picture",
     "A double-resolution interlaced picture as its two fields woven into 448 (480) lines, or "
     "one field of 224 (240) lines a frame.",
     nullptr,
     "video",
     {{"double", "Double field (woven)"}, {"single", "Single field"}, {nullptr, nullptr}},
     "double"},
    {kBorders,
     "Borders",
     "Borders",
     "The border around the picture, drawn in the backdrop colour as the console does.",
     nullptr,
     "video",
     {{"none", "None"},
      {"top_bottom", "Top and bottom"},
      {"left_right", "Left and right"},
      {"full", "Full"},
      {nullptr, nullptr}},
     "none"},
    {kAspect,
     "Aspect ratio",
     "Aspect ratio",
     "4:3 shows the picture as a television does; the console's pixel aspect follows the "
     "narrow or wide mode and NTSC or PAL; square pixels show it pixel for pixel.",
     nullptr,
     "video",
     {{"4_3", "4:3"}, {"console", "Console pixel aspect"}, {"square", "Square pixels"},
      {nullptr, nullptr}},
     "4_3"},
    {kFrameSkip,
     "Frame skipping",
     "Frame skipping",
     "Leaves out the drawing of frames while the console runs every one: automatically while the "
     "front end's sound buffer runs low, or a fixed number after each drawn frame.",
     nullptr,
     "video",
     {{"off", "Off"}, {"auto", "Automatic"}, {"manual", "Manual"}, {nullptr, nullptr}},
     "off"},
    {kFrameSkipThreshold,
     "Frame skipping threshold (%)",
     "Frame skipping threshold (%)",
     "Automatic frame skipping leaves a frame out while the sound buffer is below this fill.",
     nullptr,
     "video",
     {{"15", nullptr}, {"18", nullptr}, {"21", nullptr}, {"24", nullptr}, {"27", nullptr},
      {"30", nullptr}, {"33", nullptr}, {"36", nullptr}, {"39", nullptr}, {"42", nullptr},
      {"45", nullptr}, {"48", nullptr}, {"51", nullptr}, {"54", nullptr}, {"57", nullptr},
      {"60", nullptr}, {nullptr, nullptr}},
     "33"},
    {kFrameSkipInterval,
     "Frame skipping interval",
     "Frame skipping interval",
     "Manual frame skipping leaves this many frames out after each drawn one.",
     nullptr,
     "video",
     {{"1", nullptr}, {"2", nullptr}, {"3", nullptr}, {"4", nullptr}, {"5", nullptr},
      {"6", nullptr}, {"7", nullptr}, {"8", nullptr}, {"9", nullptr}, {"10", nullptr},
      {nullptr, nullptr}},
     "1"},
    {kRate,
     "Audio rate",
     "Rate",
     "The rate the sound chips are mixed at, in Hz. A change restarts the FM chip's sound.",
     nullptr,
     "audio",
     {{"8000", nullptr},
      {"11025", nullptr},
      {"16000", nullptr},
      {"22050", nullptr},
      {"32000", nullptr},
      {"44100", nullptr},
      {"48000", nullptr},
      {nullptr, nullptr}},
     "44100"},
    {kFmChip,
     "FM chip",
     "FM chip",
     "The accurate renderer's FM chip: the YM2612 of the first consoles, whose DAC adds its "
     "ladder's distortion to quiet notes, or the later CMOS YM3438 without it.",
     nullptr,
     "audio",
     {{"ym2612", "YM2612"}, {"ym3438", "YM3438"}, {nullptr, nullptr}},
     "ym2612"},
    {kLowPass,
     "Low-pass filter (Model 1)",
     "Low-pass filter (Model 1)",
     "The first model's output filter on the accurate renderer's sound: softer, duller highs.",
     nullptr,
     "audio",
     {{"disabled", "Off"}, {"enabled", "On"}, {nullptr, nullptr}},
     "disabled"},
    {kFmVolume, "FM volume", "FM volume", "The FM chip's share of the mix, DAC included.",
     nullptr, "audio", MORVEX_VOLUMES, "100"},
    {kPsgVolume, "PSG volume", "PSG volume", "The PSG's share of the mix.", nullptr, "audio",
     MORVEX_VOLUMES, "100"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};
#undef MORVEX_VOLUMES

// The libretro struct holds plain pointers to both tables, which is why they are not const.
retro_core_options_v2 kOptions = {kCategories, kDefinitions};

// Tests d.key before strcmp because the closing row has none. Returns null for a key without a
// row.
const retro_core_option_v2_definition* Definition(const char* key) {
  for (const retro_core_option_v2_definition& d : kDefinitions)
    if (d.key && std::strcmp(d.key, key) == 0) return &d;
  return nullptr;
}

// The front end's value for the key when it is one of the option's own values, else null.
const char* Get(retro_environment_t environment, const char* key) {
  // The front end fills in value. A refused call or a null value both mean that it has no setting
  // for this key.
  retro_variable v{key, nullptr};
  if (!environment(RETRO_ENVIRONMENT_GET_VARIABLE, &v) || !v.value) return nullptr;
  // Definition's result is used without a null test, so the key must have a row in kDefinitions.
  // What is returned is the table's own string, which stays valid whatever the front end later
  // does with its copy. A stale setting such as a rate of "96000" matches no entry and ends as
  // null.
  for (const retro_core_option_value& value : Definition(key)->values)
    if (value.value && std::strcmp(value.value, v.value) == 0) return value.value;
  return nullptr;
}

// Neither argument may be null; callers test Get's result first.
bool Is(const char* value, const char* name) {
  return std::strcmp(value, name) == 0;
}

// Needs no range check of its own, since Get passes only the listed numbers. Without a valid
// value, *out keeps what it held.
void ReadNumber(retro_environment_t environment, const char* key, uint32_t* out) {
  if (const char* v = Get(environment, key)) *out = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
}

}  // namespace

// Offers the version 2 table first. If the front end reports a lower version, or the call returns
// false, the same definitions are flattened into the older key and text pairs, which carry neither
// categories nor labels.
void RetroOptionsDeclare(retro_environment_t environment) {
  unsigned version = 0;
  // Zero on failure sends a front end that does not know the query to the older variables.
  if (!environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version)) version = 0;
  if (version >= 2 && environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &kOptions)) return;
  // "Description; default|other|values"; the texts live as long as the core is loaded.
  static std::vector<std::string> texts;
  // These entries hold bare pointers into texts, so both vectors are static and change together.
  static std::vector<retro_variable> variables;
  // retro_set_environment can be called more than once; without the clearing, each option would be
  // listed again.
  texts.clear();
  variables.clear();
  for (const retro_core_option_v2_definition& d : kDefinitions) {
    if (!d.key) break;
    // The older format takes the first value as the default, so it is written first and left out
    // of the loop below. The threshold, whose default is not first in its table, becomes "Frame
    // skipping threshold (%); 33|15|18|21" and so on, with 33 not repeated.
    std::string text = std::string(d.desc) + "; " + d.default_value;
    for (const retro_core_option_value& value : d.values)
      if (value.value && !Is(value.value, d.default_value)) text += std::string("|") + value.value;
    texts.push_back(std::move(text));
  }
  // The pointers are taken only once texts is complete: a push_back that reallocates moves the
  // strings, and a short one's characters move with it. Index i fits both arrays because the loop
  // above skips no row before the end.
  for (size_t i = 0; i < texts.size(); ++i) variables.push_back({kDefinitions[i].key, texts[i].c_str()});
  // The null pair ends the list.
  variables.push_back({nullptr, nullptr});
  environment(RETRO_ENVIRONMENT_SET_VARIABLES, variables.data());
}

// Writes only the fields for which Get finds a valid value, so the caller decides what the rest
// hold: ReadSettings passes a copy of the running settings, retro_load_game a default set. Nothing
// reaches the machine here; ApplySettings compares the result with the old settings and does that.
void RetroOptionsRead(retro_environment_t environment, RetroSettings* settings) {
  if (const char* v = Get(environment, kRenderer)) settings->fast = Is(v, "fast");
  if (const char* v = Get(environment, kZ80)) settings->z80 = Is(v, "enabled");
  if (const char* v = Get(environment, kRegion)) {
    // The last branch stands for "auto" alone, since Get has already refused unlisted text. The
    // choices below work the same way, so a value added to the table without a branch would
    // silently act as the last one.
    settings->region = Is(v, "ntsc")     ? RetroRegion::NtscU
                       : Is(v, "ntsc_j") ? RetroRegion::NtscJ
                       : Is(v, "pal")    ? RetroRegion::Pal
                                         : RetroRegion::Auto;
  }
  // The highest listed rate, 48000, needs about 966 stereo samples for a 313-line PAL frame, well
  // within the core's sound buffer, which is sized for 192000.
  ReadNumber(environment, kRate, &settings->rate);
  // Held as "limit on"; ApplySettings inverts it into SpriteLimitsLifted.
  if (const char* v = Get(environment, kSpriteLimit)) settings->spriteLimit = Is(v, "enabled");
  // A percentage that becomes Clock68kPercent unchanged, 100 being the console's speed.
  ReadNumber(environment, kOverclock, &settings->overclock);
  ReadNumber(environment, kFmVolume, &settings->fmVolume);
  ReadNumber(environment, kPsgVolume, &settings->psgVolume);
  if (const char* v = Get(environment, kFmChip)) settings->ym3438 = Is(v, "ym3438");
  if (const char* v = Get(environment, kLowPass)) settings->lowPass = Is(v, "enabled");
  if (const char* v = Get(environment, kInterlace))
    settings->interlace = Is(v, "single") ? RetroInterlace::Single : RetroInterlace::Double;
  if (const char* v = Get(environment, kBorders)) {
    settings->borders = Is(v, "top_bottom")   ? RetroBorders::TopBottom
                        : Is(v, "left_right") ? RetroBorders::LeftRight
                        : Is(v, "full")       ? RetroBorders::Full
                                              : RetroBorders::None;
  }
  if (const char* v = Get(environment, kAspect)) {
    settings->aspect = Is(v, "console")  ? RetroAspect::Console
                       : Is(v, "square") ? RetroAspect::Square
                                         : RetroAspect::FourThree;
  }
  // Auto also makes ApplySettings ask the front end for reports on its sound buffer once a game is
  // loaded; without them no frame is skipped in this mode.
  if (const char* v = Get(environment, kFrameSkip)) {
    settings->frameSkip = Is(v, "auto")     ? RetroFrameSkip::Auto
                          : Is(v, "manual") ? RetroFrameSkip::Manual
                                            : RetroFrameSkip::Off;
  }
  // Compared with the reported fill by "less than": at 33, a fill of 32 skips the frame and 33
  // draws it, unless an underrun is announced.
  ReadNumber(environment, kFrameSkipThreshold, &settings->frameSkipThreshold);
  // SkipThisFrame draws when its counter is a multiple of interval + 1: with 2, frame 0 is drawn,
  // 1 and 2 are left out, and 3 is drawn.
  ReadNumber(environment, kFrameSkipInterval, &settings->frameSkipInterval);
}
