// The machine as a libretro core: the cartridge from the front end's path, one CoreFrame per
// retro_run with its picture in 5-6-5 and its samples in stereo, the controllers and cheats of
// libretro/retro_input, save states in the Morvex file format, battery RAM and work RAM as
// memory regions, and the core options.
#include <libretro-common/libretro.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cartridge.h"
#include "core/machine.h"
#include "core/machine_clock.h"
#include "core/save_state.h"
#include "libretro/retro_input.h"
#include "libretro/retro_options.h"
#include "libretro/retro_picture.h"
#include "libretro/retro_region.h"
#include "sound/mixer.h"
#include "video/line_renderer.h"

#ifndef MORVEX_VERSION
#define MORVEX_VERSION "0"
#endif

namespace {

// The console's master clock and scan lines per frame: a line is 3,420 master cycles.
constexpr double kMasterClockNtsc = 53693175.0;
constexpr double kMasterClockPal = 53203424.0;
constexpr double kMasterCyclesPerLine = 3420.0;
constexpr double kLinesNtsc = 262.0;
constexpr double kLinesPal = 313.0;

// Room for the longest frame of sound at the highest rate the machine takes, in stereo.
// The longest frame at the highest rate a front end may ask for: 313 PAL lines at 192 kHz.
constexpr size_t kSoundRoom = (192000ull * 313 * 3420 / 53203424 + 1) * 2;

// Automatic frame skipping leaves out at most this many frames in a row, so the picture moves.
constexpr uint32_t kMostSkippedInARow = 3;

struct RetroCallbacks {
  retro_environment_t environment = nullptr;
  retro_video_refresh_t video = nullptr;
  retro_audio_sample_t sample = nullptr;
  retro_audio_sample_batch_t batch = nullptr;
  retro_input_poll_t poll = nullptr;
  retro_input_state_t input = nullptr;
  retro_log_printf_t log = nullptr;
};
RetroCallbacks Callbacks;

// What one loaded game holds; cleared at unload and at retro_deinit.
struct RetroSession {
  uint16_t* image = nullptr;
  int32_t imageSize = 0;
  bool loaded = false;
  RetroSettings settings;
  uint8_t declaredPal = 0;  // the region the front end was last told
  uint32_t declaredRate = 0;  // the output rate it was last told
  // The picture's size and shape as the front end was last told.
  uint32_t declaredWidth = 0, declaredHeight = 0;
  float declaredAspect = 0;
  bool canDupe = false;
  bool bufferStatus = false;  // the front end reports its sound buffer's fill
  uint32_t skippedInARow = 0;
  uint32_t manualCount = 0;
  RetroFrame lastFrame{};
};
RetroSession Session;
int16_t Sound[kSoundRoom];

// The front end's sound buffer, as it last reported it.
struct AudioBufferState {
  bool active = false;
  unsigned occupancy = 100;
  bool underrunLikely = false;
};
AudioBufferState AudioBuffer;

void Log(retro_log_level level, const char* format, ...) {
  if (!Callbacks.log) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  Callbacks.log(level, "%s\n", text);
}

void SetOption(uint32_t bit, bool on) {
  if (on)
    CoreOptions |= bit;
  else
    CoreOptions &= ~bit;
}

double FramesPerSecond() {
  return Machine.Misc.Pal ? kMasterClockPal / (kMasterCyclesPerLine * kLinesPal)
                          : kMasterClockNtsc / (kMasterCyclesPerLine * kLinesNtsc);
}

void FillGeometry(retro_game_geometry* g, const RetroFrame& f) {
  g->base_width = f.width;
  g->base_height = f.height;
  g->max_width = kRetroMaxWidth;
  g->max_height = kRetroMaxHeight;
  g->aspect_ratio = f.aspect;
  Session.declaredWidth = f.width;
  Session.declaredHeight = f.height;
  Session.declaredAspect = f.aspect;
}

void FillAvInfo(retro_system_av_info* info) {
  std::memset(info, 0, sizeof(*info));
  FillGeometry(&info->geometry, Session.lastFrame.pixels ? Session.lastFrame
                                                         : RetroPictureIdle(Session.settings));
  info->timing.fps = FramesPerSecond();
  // Each frame gives the samples its real length holds, the fraction carried on: the samples
  // arrive at exactly the output rate.
  info->timing.sample_rate = SampleRate;
  Session.declaredPal = Machine.Misc.Pal;
  Session.declaredRate = SampleRate;
}

void AudioBufferStatus(bool active, unsigned occupancy, bool underrunLikely) {
  AudioBuffer = AudioBufferState{active, occupancy, underrunLikely};
}

// Automatic frame skipping listens to the front end's sound buffer while it is chosen.
void WatchAudioBuffer(bool on) {
  if (on == Session.bufferStatus || !Callbacks.environment) return;
  retro_audio_buffer_status_callback cb{on ? AudioBufferStatus : nullptr};
  const bool taken =
      Callbacks.environment(RETRO_ENVIRONMENT_SET_AUDIO_BUFFER_STATUS_CALLBACK, &cb);
  Session.bufferStatus = on && taken;
  AudioBuffer = AudioBufferState{};
}

// The options that take effect between frames; the region restarts the game.
void ApplySettings(const RetroSettings& next, bool restart) {
  const RetroSettings before = Session.settings;
  Session.settings = next;
  SetOption(OptFastRender, next.fast);
  SetOption(OptZ80, next.z80);
  SpriteLimitsLifted = !next.spriteLimit;
  Clock68kPercent = static_cast<int32_t>(next.overclock);
  SoundFmGain = static_cast<int32_t>(next.fmVolume * 256 / 100);
  SoundPsgGain = static_cast<int32_t>(next.psgVolume * 256 / 100);
  // The chip and the filter are the frame's to take: the next frame runs with them.
  SetOption(OptYm3438, next.ym3438);
  SetOption(OptModel1LowPass, next.lowPass);
  if (next.rate != before.rate) {
    SampleRate = next.rate;
    CoreSoundSetup(CoreOptions);
  }
  if (restart && next.region != before.region) {
    CoreReset(1);
    RetroRegionApply(next.region);
  }
  WatchAudioBuffer(Session.loaded && next.frameSkip == RetroFrameSkip::Auto);
}

void ReadSettings(bool restart) {
  RetroSettings next = Session.settings;
  RetroOptionsRead(Callbacks.environment, &next);
  ApplySettings(next, restart);
}

void FreeImage() {
  std::free(Session.image);
  Session.image = nullptr;
  Session.imageSize = 0;
}

// The machine as CoreInit leaves it, with the sound and option bits of a fresh core.
void FreshMachine() {
  CoreInit();
  CoreOptions = OptFm | OptPsg | OptStereo | OptShadow;
  SampleRate = Session.settings.rate;
  SoundBuffer = nullptr;
  LineOutputHook = nullptr;
  SkipRender = 0;
  SpriteLimitsLifted = false;
  Clock68kPercent = 100;
  SoundFmGain = SoundPsgGain = 256;
}

// Whether this frame's drawing is left out. Only where the front end can show the last
// picture again; the machine runs the frame all the same.
bool SkipThisFrame() {
  const RetroSettings& s = Session.settings;
  bool skip = false;
  if (s.frameSkip == RetroFrameSkip::Manual) {
    skip = Session.manualCount++ % (s.frameSkipInterval + 1) != 0;
  } else if (s.frameSkip == RetroFrameSkip::Auto && Session.bufferStatus && AudioBuffer.active) {
    skip = (AudioBuffer.underrunLikely || AudioBuffer.occupancy < s.frameSkipThreshold) &&
           Session.skippedInARow < kMostSkippedInARow;
  }
  if (!Session.canDupe || !Session.lastFrame.pixels) skip = false;
  Session.skippedInARow = skip ? Session.skippedInARow + 1 : 0;
  return skip;
}

void SendFrame(const RetroFrame& f) {
  if (f.width != Session.declaredWidth || f.height != Session.declaredHeight ||
      f.aspect != Session.declaredAspect) {
    retro_game_geometry g{};
    FillGeometry(&g, f);
    Callbacks.environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &g);
  }
  if (Callbacks.video) Callbacks.video(f.pixels, f.width, f.height, f.pitch);
}

void SendSound() {
  if (!Callbacks.batch) return;
  size_t left = SamplesPerFrame;
  const int16_t* at = Sound;
  while (left > 0) {
    const size_t taken = Callbacks.batch(at, left);
    if (taken == 0 || taken > left) break;
    left -= taken;
    at += taken * 2;
  }
}

}  // namespace

extern "C" {

RETRO_API unsigned retro_api_version(void) {
  return RETRO_API_VERSION;
}

RETRO_API void retro_set_environment(retro_environment_t cb) {
  Callbacks.environment = cb;
  retro_log_callback logging{};
  Callbacks.log = cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) ? logging.log : nullptr;
  RetroOptionsDeclare(cb);

  RetroInputDeclare(cb);
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) {
  Callbacks.video = cb;
}
RETRO_API void retro_set_audio_sample(retro_audio_sample_t cb) {
  Callbacks.sample = cb;
}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
  Callbacks.batch = cb;
}
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) {
  Callbacks.poll = cb;
}
RETRO_API void retro_set_input_state(retro_input_state_t cb) {
  Callbacks.input = cb;
}

RETRO_API void retro_init(void) {
  Session = RetroSession{};
  RetroInputReset();
  std::memset(Sound, 0, sizeof(Sound));
  FreshMachine();
}

RETRO_API void retro_deinit(void) {
  if (Session.loaded) {
    CoreSetCartridge(nullptr, 0);
    FreeImage();
  }
  CoreExit();
  Session = RetroSession{};
}

RETRO_API void retro_get_system_info(retro_system_info* info) {
  std::memset(info, 0, sizeof(*info));
  info->library_name = "Morvex";
  info->library_version = MORVEX_VERSION;
  info->valid_extensions = "bin|gen|md|smd|mdx|zip|rar";
  // Archives reach the cartridge loader as files: it picks the member itself.
  info->need_fullpath = true;
  info->block_extract = true;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
  FillAvInfo(info);
}

RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
  RetroInputSetDevice(port, device);
}

// The console's reset button (CoreResetButton says what it restarts and what it keeps).
RETRO_API void retro_reset(void) {
  if (!Session.loaded) return;
  CoreResetButton();
}

RETRO_API void retro_run(void) {
  if (!Session.loaded) return;
  bool updated = false;
  if (Callbacks.environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated)
    ReadSettings(true);
  if (Machine.Misc.Pal != Session.declaredPal || SampleRate != Session.declaredRate) {
    retro_system_av_info av;
    FillAvInfo(&av);
    Callbacks.environment(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &av);
  }

  if (Callbacks.poll) Callbacks.poll();
  RetroInputPoll(Callbacks.input);

  const bool skip = SkipThisFrame();
  SoundBuffer = Sound;
  if (skip) {
    SkipRender = 1;
    CoreFrame();
    SkipRender = 0;
  } else {
    RetroPictureBegin();
    CoreFrame();
    Session.lastFrame = RetroPictureFinish(Session.settings);
  }
  SoundBuffer = nullptr;
  if (skip) {
    if (Callbacks.video)
      Callbacks.video(nullptr, Session.declaredWidth, Session.declaredHeight, 0);
  } else {
    SendFrame(Session.lastFrame);
  }
  SendSound();
}

// The state is the Morvex state file's bytes, written straight into the front end's buffer.
// Its length follows from the cartridge's options alone, so the front end's rewind and
// run-ahead, which ask for it again and again, never pay for a save to learn it.
RETRO_API size_t retro_serialize_size(void) {
  return Session.loaded ? StateSize() : 0;
}

RETRO_API bool retro_serialize(void* data, size_t size) {
  if (!Session.loaded || !data) return false;
  return StateSave({static_cast<uint8_t*>(data), size}) != 0;
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
  if (!Session.loaded || !data || size == 0) return false;
  return StateLoad({static_cast<const uint8_t*>(data), size}) == StateOk;
}

RETRO_API void retro_cheat_reset(void) {
  RetroCheatReset();
}
RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char* code) {
  RetroCheatSet(index, enabled, code, Log);
}

RETRO_API bool retro_load_game(const retro_game_info* game) {
  if (Session.loaded) retro_unload_game();
  if (!game || !game->path) return false;
  retro_pixel_format format = RETRO_PIXEL_FORMAT_RGB565;
  if (!Callbacks.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
    Log(RETRO_LOG_ERROR, "Morvex: the front end does not take 5-6-5 pictures");
    return false;
  }
  RetroInputDescribe(Callbacks.environment);

  FreshMachine();
  Session.settings = RetroSettings{};
  RetroSettings wanted;
  RetroOptionsRead(Callbacks.environment, &wanted);
  ApplySettings(wanted, false);
  SampleRate = Session.settings.rate;
  RetroInputApply();

  uint16_t* image = nullptr;
  int32_t size = 0;
  if (CartLoad(game->path, &image, &size) != 0) {
    std::free(image);
    CoreExit();
    FreshMachine();
    Log(RETRO_LOG_ERROR, "Morvex: Load Rom Failed! (%s)", game->path);
    return false;
  }
  Session.image = image;
  Session.imageSize = size;
  CoreSetCartridge(image, size);
  RetroCheatsApply(Log);
  RetroRegionApply(Session.settings.region);
  Session.loaded = true;
  Session.declaredPal = Machine.Misc.Pal;
  Session.declaredRate = SampleRate;
  bool dupe = false;
  Session.canDupe = Callbacks.environment(RETRO_ENVIRONMENT_GET_CAN_DUPE, &dupe) && dupe;
  WatchAudioBuffer(Session.settings.frameSkip == RetroFrameSkip::Auto);
  return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) {
  return false;
}

RETRO_API void retro_unload_game(void) {
  if (!Session.loaded) return;
  WatchAudioBuffer(false);
  CoreSetCartridge(nullptr, 0);
  FreeImage();
  // The battery-RAM buffer and the bank buffer go with the game; the next one starts afresh.
  CoreExit();
  Session = RetroSession{};
  FreshMachine();
  RetroInputApply();
}

RETRO_API unsigned retro_get_region(void) {
  return Machine.Misc.Pal ? RETRO_REGION_PAL : RETRO_REGION_NTSC;
}

RETRO_API void* retro_get_memory_data(unsigned id) {
  if (!Session.loaded) return nullptr;
  if (id == RETRO_MEMORY_SAVE_RAM) return BatteryRam.Data;
  if (id == RETRO_MEMORY_SYSTEM_RAM) return Machine.Ram;
  return nullptr;
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
  if (!Session.loaded) return 0;
  if (id == RETRO_MEMORY_SAVE_RAM)
    return BatteryRam.Data ? BatteryRam.End - BatteryRam.Start + 1 : 0;
  if (id == RETRO_MEMORY_SYSTEM_RAM) return sizeof(Machine.Ram);
  return 0;
}

}  // extern "C"
