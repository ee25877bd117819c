// The test host's callbacks and its loading of the core.
#include "retro_host.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frontend/wav_writer.h"

namespace {

// The libretro callbacks are plain C function pointers with no user argument, so the static
// callbacks find their object through this pointer. A constructor that bound every function sets
// it, and the destructor clears it if it still points to that host.
RetroHost* Current;

// Fn is deduced from the field's own type, so the cast follows the declaration in Api. Only the
// first missing name is kept in error; later failures leave it as it is.
template <typename Fn>
void Bind(void* handle, const char* name, Fn* fn, std::string* error) {
  *fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!*fn && error->empty()) *error = std::string("missing ") + name;
}

}  // namespace

RetroHost::RetroHost(const std::string& corePath) {
  // RTLD_NOW resolves the core's undefined functions here, so an unresolved one fails the open
  // instead of a later call. RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded
  // afterwards.
  handle_ = dlopen(corePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = dlerror();
    return;
  }
  Bind(handle_, "retro_init", &api_.init, &error_);
  Bind(handle_, "retro_deinit", &api_.deinit, &error_);
  Bind(handle_, "retro_api_version", &api_.apiVersion, &error_);
  Bind(handle_, "retro_get_system_info", &api_.getSystemInfo, &error_);
  Bind(handle_, "retro_get_system_av_info", &api_.getAvInfo, &error_);
  Bind(handle_, "retro_set_environment", &api_.setEnvironment, &error_);
  Bind(handle_, "retro_set_video_refresh", &api_.setVideo, &error_);
  Bind(handle_, "retro_set_audio_sample", &api_.setSample, &error_);
  Bind(handle_, "retro_set_audio_sample_batch", &api_.setBatch, &error_);
  Bind(handle_, "retro_set_input_poll", &api_.setPoll, &error_);
  Bind(handle_, "retro_set_input_state", &api_.setInput, &error_);
  Bind(handle_, "retro_set_controller_port_device", &api_.setPortDevice, &error_);
  Bind(handle_, "retro_reset", &api_.reset, &error_);
  Bind(handle_, "retro_run", &api_.run, &error_);
  Bind(handle_, "retro_serialize_size", &api_.serializeSize, &error_);
  Bind(handle_, "retro_serialize", &api_.serialize, &error_);
  Bind(handle_, "retro_unserialize", &api_.unserialize, &error_);
  Bind(handle_, "retro_load_game", &api_.loadGame, &error_);
  Bind(handle_, "retro_unload_game", &api_.unloadGame, &error_);
  Bind(handle_, "retro_get_region", &api_.getRegion, &error_);
  Bind(handle_, "retro_get_memory_data", &api_.memoryData, &error_);
  Bind(handle_, "retro_get_memory_size", &api_.memorySize, &error_);
  Bind(handle_, "retro_cheat_reset", &api_.cheatReset, &error_);
  Bind(handle_, "retro_cheat_set", &api_.cheatSet, &error_);
  // A core lacking even one function is refused whole. The null handle then makes ok() false, and
  // Load and the destructor return early.
  if (!error_.empty()) {
    dlclose(handle_);
    handle_ = nullptr;
    return;
  }
  Current = this;
}

// The order matters: the game is unloaded before deinit, and both calls go through pointers into
// the library, so dlclose must follow them. Current stays set meanwhile because the core may still
// log or call back while shutting down.
RetroHost::~RetroHost() {
  if (!handle_) return;
  Unload();
  if (inited_) api_.deinit();
  dlclose(handle_);
  if (Current == this) Current = nullptr;
}

// A value set here wins over the core's declared default. The flag stays up until the core asks
// GET_VARIABLE_UPDATE or a Load succeeds or fails, as both clear it.
void RetroHost::SetOption(const std::string& key, const std::string& value) {
  values_[key] = value;
  updated_ = true;
}

bool RetroHost::Load(const std::string& romPath) {
  if (!handle_) return false;
  Unload();
  // A front end sets the environment before retro_init, the other callbacks after it.
  api_.setEnvironment(Environment);
  // Init runs once per host, however many games are loaded; only the destructor undoes it.
  if (!inited_) api_.init();
  inited_ = true;
  api_.setVideo(Video);
  api_.setSample(Sample);
  api_.setBatch(Batch);
  api_.setPoll(Poll);
  api_.setInput(Input);
  // Cleared before the game loads, so a SET_GEOMETRY call made during loading is counted.
  // avChanges and logs are not cleared and run on across loads.
  sampleFrames = 0;
  sampleHash = kSampleHashBasis;
  frames = 0;
  dupes = 0;
  geometryChanges = 0;
  // Only the path is passed, with null data and size 0, so the core has to read the file itself.
  retro_game_info game{romPath.c_str(), nullptr, 0, nullptr};
  loaded_ = api_.loadGame(&game);
  if (loaded_) api_.getAvInfo(&av);
  updated_ = false;  // the core read every option while loading
  return loaded_;
}

void RetroHost::Unload() {
  if (loaded_) api_.unloadGame();
  loaded_ = false;
}

// Needs a successful Load first. Samples are cleared before each frame, so after Run(3)
// lastSamples holds the third frame's only. Mouse motion is zeroed after each frame, so motion set
// beforehand reaches just the first.
void RetroHost::Run(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    lastSamples.clear();
    lastSampleFrames = 0;
    api_.run();
    for (Mouse& m : mouse) m.dx = m.dy = 0;
  }
}

namespace {

void HostLog(retro_log_level, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (Current) Current->logs.push_back(text);
}

}  // namespace

bool RetroHost::Environment(unsigned cmd, void* data) {
  RetroHost& h = *Current;
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<retro_log_callback*>(data)->log = HostLog;
      return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *static_cast<unsigned*>(data) = h.optionsVersion;
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
      if (h.optionsVersion < 2) return false;
      const auto* options = static_cast<const retro_core_options_v2*>(data);
      for (const retro_core_option_v2_definition* d = options->definitions; d->key; ++d) {
        h.declared[d->key] = d->default_value ? d->default_value : "";
        h.categories[d->key] = d->category_key ? d->category_key : "";
      }
      return true;
    }
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      // "Description; default|other": the default is the first value.
      for (const auto* v = static_cast<const retro_variable*>(data); v->key; ++v) {
        const std::string text = v->value;
        const size_t start = text.find("; ") + 2;
        // With "Speed; full|half", start is 7 and the bar is at 11, so 4 characters give "full".
        // With no bar, find returns npos and substr stops at the end of the text.
        h.declared[v->key] = text.substr(start, text.find('|', start) - start);
      }
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* v = static_cast<retro_variable*>(data);
      auto it = h.values_.find(v->key);
      if (it == h.values_.end()) {
        auto d = h.declared.find(v->key);
        if (d == h.declared.end()) return false;
        // The answer is copied into scratch_ because the core receives a bare pointer; the text
        // holds until the next GET_VARIABLE overwrites it.
        h.scratch_ = d->second;
      } else {
        h.scratch_ = it->second;
      }
      v->value = h.scratch_.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = h.updated_;
      h.updated_ = false;
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      // Other formats are refused, since Video copies two bytes per pixel.
      h.rgb565 = *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_RGB565;
      return h.rgb565;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
      h.descriptors = 0;
      for (const auto* d = static_cast<const retro_input_descriptor*>(data); d->description; ++d)
        ++h.descriptors;
      return true;
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
      h.controllerPorts = 0;
      h.controllerTypes.clear();
      for (const auto* c = static_cast<const retro_controller_info*>(data); c->types; ++c) {
        ++h.controllerPorts;
        h.controllerTypes.emplace_back();
        for (unsigned i = 0; i < c->num_types; ++i) h.controllerTypes.back().push_back(c->types[i].id);
      }
      return true;
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
      // Replaces the geometry alone and keeps the timing, whereas SET_SYSTEM_AV_INFO replaces
      // both.
      h.av.geometry = *static_cast<const retro_game_geometry*>(data);
      ++h.geometryChanges;
      return true;
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
      *static_cast<bool*>(data) = h.canDupe;
      return true;
    case RETRO_ENVIRONMENT_SET_AUDIO_BUFFER_STATUS_CALLBACK: {
      const auto* cb = static_cast<const retro_audio_buffer_status_callback*>(data);
      h.bufferStatus = cb ? cb->callback : nullptr;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
      h.av = *static_cast<const retro_system_av_info*>(data);
      ++h.avChanges;
      return true;
    default:
      return false;
  }
}

// pitch is in bytes and may exceed the visible row: at width 320 and pitch 1024, 640 bytes are
// copied and 384 skipped, leaving pixels without gaps. Frames and duplicates are counted even when
// keep is false.
void RetroHost::Video(const void* data, unsigned w, unsigned height, size_t pitch) {
  RetroHost& h = *Current;
  ++h.frames;
  if (!data) ++h.dupes;
  if (!data || !h.keep) return;  // a duplicate of the last frame, or none wanted
  h.width = w;
  h.height = height;
  h.pixels.resize(static_cast<size_t>(w) * height);
  for (unsigned y = 0; y < height; ++y)
    std::memcpy(&h.pixels[static_cast<size_t>(y) * w],
                static_cast<const uint8_t*>(data) + y * pitch, w * 2);
}

void RetroHost::Sample(int16_t left, int16_t right) {
  const int16_t pair[2] = {left, right};
  Batch(pair, 1);
}

// count is in stereo pairs, hence count * 2 values. Each hash starts from the previous one, so it
// covers the whole run since Load. Without keep, only sampleFrames advances. Returning count tells
// the core that everything was taken.
size_t RetroHost::Batch(const int16_t* data, size_t count) {
  RetroHost& h = *Current;
  h.sampleFrames += count;
  if (!h.keep) return count;
  h.lastSamples.insert(h.lastSamples.end(), data, data + count * 2);
  h.lastSampleFrames += static_cast<uint32_t>(count);
  h.sampleHash = SampleHash(data, count * 2, h.sampleHash);
  return count;
}

// Nothing to latch: Input reads the host's fields directly, as the test left them before Run.
void RetroHost::Poll() {}

int16_t RetroHost::Input(unsigned port, unsigned device, unsigned, unsigned id) {
  // Keeps the port inside buttons[8] and the later shifts below 32 bits.
  if (port >= 8 || id >= 32) return 0;
  // With buttons[0] = 0x9, ids 0 and 3 answer 1 and the others 0.
  if (device == RETRO_DEVICE_JOYPAD) return id < 16 ? (Current->buttons[port] >> id) & 1 : 0;
  if (port >= 2) return 0;
  if (device == RETRO_DEVICE_MOUSE) {
    const Mouse& m = Current->mouse[port];
    if (id == RETRO_DEVICE_ID_MOUSE_X) return m.dx;
    if (id == RETRO_DEVICE_ID_MOUSE_Y) return m.dy;
    return (m.buttons >> id) & 1;
  }
  if (device == RETRO_DEVICE_LIGHTGUN) {
    const Gun& g = Current->gun[port];
    if (id == RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X) return g.x;
    if (id == RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y) return g.y;
    if (id == RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN) return g.offscreen;
    return (g.buttons >> id) & 1;
  }
  return 0;
}
