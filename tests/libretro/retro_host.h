// A small libretro front end for the tests: loads a core with dlopen, answers its environment
// calls from a table of option values, and keeps the last picture and every sample it gave.
#pragma once

#include <libretro-common/libretro.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class RetroHost {
 public:
  // The core's functions, as dlsym found them.
  struct Api {
    void (*init)();
    void (*deinit)();
    unsigned (*apiVersion)();
    void (*getSystemInfo)(retro_system_info*);
    void (*getAvInfo)(retro_system_av_info*);
    void (*setEnvironment)(retro_environment_t);
    void (*setVideo)(retro_video_refresh_t);
    void (*setSample)(retro_audio_sample_t);
    void (*setBatch)(retro_audio_sample_batch_t);
    void (*setPoll)(retro_input_poll_t);
    void (*setInput)(retro_input_state_t);
    void (*setPortDevice)(unsigned, unsigned);
    void (*reset)();
    void (*run)();
    size_t (*serializeSize)();
    bool (*serialize)(void*, size_t);
    bool (*unserialize)(const void*, size_t);
    bool (*loadGame)(const retro_game_info*);
    void (*unloadGame)();
    unsigned (*getRegion)();
    void* (*memoryData)(unsigned);
    size_t (*memorySize)(unsigned);
    void (*cheatReset)();
    void (*cheatSet)(unsigned, bool, const char*);
  };

  // Opens the core and binds this host's callbacks; only one host is open at a time.
  explicit RetroHost(const std::string& corePath);
  ~RetroHost();
  RetroHost(const RetroHost&) = delete;
  RetroHost& operator=(const RetroHost&) = delete;

  bool ok() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  const Api& api() const { return api_; }

  // retro_init and retro_load_game with the path; false when the core refused the game.
  bool Load(const std::string& romPath);
  void Unload();
  // n calls of retro_run.
  void Run(uint32_t n);

  // The answer to GET_CORE_OPTIONS_VERSION: 2 takes the v2 definitions, 0 the variables.
  unsigned optionsVersion = 2;
  // Values handed to GET_VARIABLE; a change is seen through GET_VARIABLE_UPDATE.
  void SetOption(const std::string& key, const std::string& value);
  // The keys the core declared, each with its default value, and (v2) its category.
  std::map<std::string, std::string> declared;
  std::map<std::string, std::string> categories;
  // Button bits (1 << RETRO_DEVICE_ID_JOYPAD_*) held on each port (players 1-8).
  uint32_t buttons[8] = {};
  // The mouse on each port: motion answered for the next poll only, buttons
  // (1 << RETRO_DEVICE_ID_MOUSE_*) held.
  struct Mouse {
    int16_t dx = 0, dy = 0;
    uint32_t buttons = 0;
  } mouse[2];
  // The light gun on each port: screen position (-0x7FFF..0x7FFF), off screen, buttons
  // (1 << RETRO_DEVICE_ID_LIGHTGUN_*).
  struct Gun {
    int16_t x = 0, y = 0;
    bool offscreen = true;
    uint32_t buttons = 0;
  } gun[2];

  // False: pictures and samples are only counted (for timing the core alone).
  bool keep = true;
  // The last picture: width x height 5-6-5 pixels packed row by row.
  uint32_t width = 0, height = 0;
  std::vector<uint16_t> pixels;
  uint32_t frames = 0;  // video refreshes seen
  // Every sample frame since the last load (stereo pairs), and the samples of the last run.
  uint64_t sampleFrames = 0;
  uint64_t sampleHash = 0;
  std::vector<int16_t> lastSamples;
  uint32_t lastSampleFrames = 0;
  // The av info as the core last declared it, by get_system_av_info or SET_SYSTEM_AV_INFO.
  retro_system_av_info av{};
  uint32_t avChanges = 0;
  uint32_t geometryChanges = 0;  // SET_GEOMETRY calls
  // GET_CAN_DUPE's answer: true lets the core hand over no picture for a frame (counted).
  bool canDupe = true;
  uint32_t dupes = 0;
  // The sound buffer callback the core asked for (automatic frame skipping), if any.
  retro_audio_buffer_status_callback_t bufferStatus = nullptr;
  bool rgb565 = false;
  uint32_t descriptors = 0;
  uint32_t controllerPorts = 0;
  // The controller types SET_CONTROLLER_INFO offered, by port.
  std::vector<std::vector<unsigned>> controllerTypes;
  // Log lines the core wrote.
  std::vector<std::string> logs;

 private:
  static bool Environment(unsigned cmd, void* data);
  static void Video(const void* data, unsigned w, unsigned h, size_t pitch);
  static void Sample(int16_t left, int16_t right);
  static size_t Batch(const int16_t* data, size_t count);
  static void Poll();
  static int16_t Input(unsigned port, unsigned device, unsigned index, unsigned id);

  void* handle_ = nullptr;
  std::string error_;
  Api api_{};
  bool loaded_ = false;
  bool inited_ = false;
  std::map<std::string, std::string> values_;
  bool updated_ = false;
  std::string scratch_;
};
