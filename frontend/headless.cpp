// The headless mode: command-line parsing over a table of options, the pad script, and the
// run in stages: load, attach, frames, outputs, summary.
#include "frontend/headless.h"

#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <zlib.h>

#include "core/cartridge.h"
#include "core/cheats.h"
#include "core/machine.h"
#include "core/peripherals.h"
#include "core/save_state.h"
#include "core/save_state.h"
#include "frontend/audio_output.h"
#include "sound/vgm_log.h"
#include "sound/vgm_player.h"
#include "sound/timed_mix.h"
#include "frontend/wav_writer.h"
#include "core/atomic_file.h"
#include "frontend/device.h"
#include "frontend/gdb_stub.h"
#include "frontend/input.h"
#include "frontend/line_writers.h"
#include "frontend/machine_files.h"
#include "frontend/run_loop.h"
#include "frontend/screenshot.h"
#include "frontend/session.h"
#include "frontend/settings.h"
#include "frontend/shell.h"
#include "frontend/wav_writer.h"
#include "platform/clock.h"
#include "platform/device_profile.h"
#include "platform/gapi.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/wave_out_headless.h"
#include "platform/keys.h"
#include "platform/quit_signals.h"
#include "platform/settings_file.h"
#include "video/capture.h"
#include "video/pixel.h"

namespace {

struct ButtonName {
  const char* name;
  uint32_t bit;
};
constexpr ButtonName kButtons[] = {
    {"UP", PadUp}, {"DOWN", PadDown}, {"LEFT", PadLeft},   {"RIGHT", PadRight},
    {"A", PadA},   {"B", PadB},       {"C", PadC},         {"X", PadX},
    {"Y", PadY},   {"Z", PadZ},       {"START", PadStart}, {"MODE", PadMode},
};

constexpr ButtonName kMouseButtons[] = {
    {"LEFT", MouseLeft}, {"RIGHT", MouseRight}, {"MIDDLE", MouseMiddle}, {"START", MouseStart}};
constexpr ButtonName kGunButtons[] = {
    {"TRIGGER", GunTrigger}, {"A", GunA}, {"B", GunB}, {"C", GunC}, {"START", GunStart}};

// The devices --port1 and --port2 take; the guns only in port 2, the EA 4-Way Play in both.
struct PortName {
  const char* name;
  PortDevice device;
  uint8_t padButtons;
  bool port2Only;
};
constexpr PortName kPortNames[] = {
    {"pad3", PortDevice::Pad, 3, false},
    {"pad6", PortDevice::Pad, 6, false},
    {"teamplayer", PortDevice::TeamPlayer, 0, false},
    {"ea4way", PortDevice::Ea4Way, 0, false},
    {"mouse", PortDevice::Mouse, 0, false},
    {"menacer", PortDevice::Menacer, 0, true},
    {"justifier", PortDevice::Justifier, 0, true},
    {"none", PortDevice::None, 0, false},
};

bool ParsePort(HeadlessOptions* o, int32_t port, const char* text, std::string* error) {
  for (const PortName& p : kPortNames) {
    if (std::strcmp(p.name, text) != 0) continue;
    if (p.port2Only && port == 0) {
      *error = std::string(text) + " plugs into port 2 only";
      return false;
    }
    HeadlessPort& h = o->ports[port];
    h.device = static_cast<uint8_t>(p.device);
    h.padButtons = p.padButtons;
    h.given = true;
    return true;
  }
  *error = std::string("unknown device: ") + text +
           " (pad3, pad6, teamplayer, ea4way, mouse, menacer, justifier, none)";
  return false;
}

enum class Count { Ok, Malformed, TooLarge };

// A decimal count without sign or spaces, within [low, high].
Count ReadCount(const char* text, uint32_t low, uint32_t high, uint32_t* value) {
  if (!*text) return Count::Malformed;
  uint64_t v = 0;
  bool large = false;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return Count::Malformed;
    if (!large) v = v * 10 + static_cast<uint64_t>(*p - '0');
    large = large || v > high;
  }
  if (large) return Count::TooLarge;
  if (v < low) return Count::Malformed;
  *value = static_cast<uint32_t>(v);
  return Count::Ok;
}

bool ParseCount(const char* text, uint32_t low, uint32_t high, uint32_t* value) {
  return ReadCount(text, low, high, value) == Count::Ok;
}

// A frame count or number: "must be 1 or more", or too large for the frame counter.
constexpr uint32_t kMostFrames = 1000000000;
bool ParseFrames(const char* text, const char* what, uint32_t* value, std::string* error) {
  switch (ReadCount(text, 1, kMostFrames, value)) {
    case Count::Ok:
      return true;
    case Count::TooLarge:
      *error = std::string(what) + " is too large (at most " + std::to_string(kMostFrames) +
               "): " + text;
      return false;
    case Count::Malformed:
      break;
  }
  *error = std::string(what) + " must be 1 or more: " + text;
  return false;
}

// A signed decimal integer of at most 9 digits.
bool ParseSigned(const std::string& text, int32_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  uint32_t magnitude = 0;
  if (!ParseCount(text.c_str() + (negative ? 1 : 0), 0, 999999999, &magnitude)) return false;
  *value = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
  return true;
}

template <size_t N>
bool ParseButtonsFrom(const ButtonName (&names)[N], const std::string& text, uint32_t* buttons) {
  *buttons = 0;
  if (text == "-") return true;
  size_t start = 0;
  for (;;) {
    const size_t plus = text.find('+', start);
    const std::string name = text.substr(start, plus == std::string::npos ? plus : plus - start);
    const ButtonName* found = nullptr;
    for (const ButtonName& b : names) {
      if (name == b.name) found = &b;
    }
    if (!found) return false;
    *buttons |= found->bit;
    if (plus == std::string::npos) return true;
    start = plus + 1;
  }
}

bool ParseButtons(const std::string& text, uint32_t* buttons) {
  return ParseButtonsFrom(kButtons, text, buttons);
}

// One entry per option of the command line.
struct OptionSpec {
  const char* name;
  const char* valueNames;  // for the usage line; nullptr for a flag
  int valueCount;
  // Stores the values; false when one is malformed (with a message in *error).
  bool (*apply)(HeadlessOptions* o, char** values, std::string* error);
};

#define HEADLESS_FLAG(field) \
  [](HeadlessOptions* o, char**, std::string*) { return o->field = true; }
#define HEADLESS_PATH(field)                             \
  [](HeadlessOptions* o, char** v, std::string* error) { \
    o->field = v[0];                                     \
    if (o->field.empty()) *error = "empty file name";    \
    return !o->field.empty();                            \
  }

const OptionSpec kOptions[] = {
    {"--frames", "N", 1,
     [](HeadlessOptions* o, char** v, std::string* error) {
       return ParseFrames(v[0], "frame count", &o->frames, error);
     }},
    {"--fast", nullptr, 0, HEADLESS_FLAG(fast)},
    {"--rate", "HZ", 1,
     [](HeadlessOptions* o, char** v, std::string* error) {
       if (ParseCount(v[0], 4000, 192000, &o->rate)) return true;
       *error = std::string("sample rate must be 4000-192000 Hz: ") + v[0];
       return false;
     }},
    {"--mono", nullptr, 0, HEADLESS_FLAG(mono)},
    {"--no-sound", nullptr, 0, HEADLESS_FLAG(noSound)},
    {"--no-z80", nullptr, 0, HEADLESS_FLAG(noZ80)},
    {"--3button", nullptr, 0, HEADLESS_FLAG(threeButton)},
    {"--ntsc", nullptr, 0,
     [](HeadlessOptions* o, char**, std::string*) {
       o->region = HeadlessRegion::Ntsc;
       return true;
     }},
    {"--pal", nullptr, 0,
     [](HeadlessOptions* o, char**, std::string*) {
       o->region = HeadlessRegion::Pal;
       return true;
     }},
    {"--device", "PROFILE", 1,
     [](HeadlessOptions* o, char** v, std::string* error) {
       o->device = v[0];
       if (DeviceProfileFind(v[0])) return true;
       *error = std::string("unknown device profile: ") + v[0];
       return false;
     }},
    {"--input", "FILE", 1,
     [](HeadlessOptions* o, char** v, std::string* error) {
       o->inputPath = v[0];
       std::error_code ec;
       // Checked before opening: a FIFO would block the open.
       const bool regular = std::filesystem::is_regular_file(v[0], ec);
       std::ifstream in;
       if (regular) in.open(v[0], std::ios::binary);
       std::string text;
       if (regular && in) {
         text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
       }
       if (!regular || !in || in.bad()) {
         *error = std::string("cannot read pad script: ") + v[0];
         return false;
       }
       std::string why;
       if (PadScriptParse(text, &o->input, &why)) return true;
       *error = std::string(v[0]) + ": " + why;
       return false;
     }},
    {"--frame-out", "FILE.ppm", 1, HEADLESS_PATH(frameOut)},
    {"--frame-at", "N FILE.ppm", 2,
     [](HeadlessOptions* o, char** v, std::string* error) {
       HeadlessFrameAt at{0, v[1]};
       if (!ParseFrames(v[0], "frame number", &at.frame, error)) return false;
       if (at.path.empty()) {
         *error = "empty file name";
         return false;
       }
       o->frameAt.push_back(at);
       return true;
     }},
    {"--screenshot", "FILE.tga", 1, HEADLESS_PATH(screenshot)},
    {"--wav", "FILE", 1, HEADLESS_PATH(wav)},
    {"--vgm-out", "FILE.vgm", 1, HEADLESS_PATH(vgmOut)},
    {"--save-state", "FILE", 1, HEADLESS_PATH(saveState)},
    {"--load-state", "FILE", 1, HEADLESS_PATH(loadState)},
    {"--force-state", nullptr, 0, HEADLESS_FLAG(forceState)},
    {"--srm", "FILE", 1, HEADLESS_PATH(srm)},
    {"--config", "FILE", 1, HEADLESS_PATH(config)},
    {"--gdb", "PORT", 1,
     [](HeadlessOptions* o, char** v, std::string* error) {
       uint32_t port = 0;
       if (ParseCount(v[0], 0, 65535, &port)) {
         o->gdbPort = static_cast<int32_t>(port);
         return true;
       }
       *error = std::string("port must be 0-65535: ") + v[0];
       return false;
     }},
    {"--port1", "DEVICE", 1,
     [](HeadlessOptions* o, char** v, std::string* error) { return ParsePort(o, 0, v[0], error); }},
    {"--port2", "DEVICE", 1,
     [](HeadlessOptions* o, char** v, std::string* error) { return ParsePort(o, 1, v[0], error); }},
    {"--cheat", "CODE", 1,
     [](HeadlessOptions* o, char** v, std::string* error) {
       std::vector<CheatCode> codes;
       std::string bad;
       if (!CheatParseList(v[0], &codes, &bad)) {
         *error = "not a Game Genie or Action Replay code: " + bad;
         return false;
       }
       o->cheats.push_back(v[0]);
       return true;
     }},
    {"--bench", nullptr, 0, HEADLESS_FLAG(bench)},
};

#undef HEADLESS_FLAG
#undef HEADLESS_PATH

const OptionSpec* FindOption(const char* name) {
  for (const OptionSpec& option : kOptions) {
    if (std::strcmp(option.name, name) == 0) return &option;
  }
  return nullptr;
}

std::string BuildUsage() {
  std::string usage = "usage: morvex --headless";
  size_t column = usage.size();
  for (const OptionSpec& option : kOptions) {
    std::string item = std::string(" [") + option.name;
    if (option.valueNames) item += std::string(" ") + option.valueNames;
    item += "]";
    if (std::strcmp(option.name, "--frame-at") == 0 || std::strcmp(option.name, "--cheat") == 0)
      item += "...";
    if (column + item.size() > 96) {
      usage += "\n                ";
      column = 16;
    }
    usage += item;
    column += item.size();
  }
  usage += " ROM\n";
  return usage;
}

// The native picture of the last captured frame, and the first picture file that could not be
// written ("PATH: reason").
NativeFrame CapturedFrame;
std::string FailedPicture;

// Every sample the wave output played, hashed as the WAV file holds it and then dropped; the
// vector keeps its room, so nothing is allocated per frame once it has grown.
struct PlayedSound {
  std::vector<int16_t> pending;
  uint64_t frames = 0;  // sample frames
  uint64_t hash = kSampleHashBasis;
};
PlayedSound Played;

bool WantsPicture(const HeadlessOptions& o, uint32_t frame) {
  if (frame == o.frames) return true;
  for (const HeadlessFrameAt& at : o.frameAt) {
    if (at.frame == frame) return true;
  }
  return false;
}

void WritePicture(const HeadlessOptions& o, const std::string& path) {
  if (o.bench || !FailedPicture.empty()) return;
  std::string why;
  if (WriteFramePpm(CapturedFrame, path.c_str(), &why) != 0) FailedPicture = path + ": " + why;
}

bool Given(const HeadlessOptions& o, const char* name) {
  for (const std::string& g : o.given) {
    if (g == name) return true;
  }
  return false;
}

// The simulated device, detected and its display found as at program start; the display
// records are cleared first since tests run several sessions in one process.
void HeadlessDisplayInit(const std::string& device) {
  GXReset();
  DeviceProfileSelect(device.c_str());
  DetectDeviceKind();
  DetectDeviceQuirks();
  DisplayGeometry = {};
  DisplayPointer = nullptr;
  DisplayIsRaw = DisplayIsDram = 0;
  DefaultKeys = {};
  DisplayInit();
}

// The device display as "Grab Image" saves it, written to the path; false with the reason.
bool HeadlessScreenshot(const std::string& path, std::string* error) {
  const uint8_t* origin = static_cast<const uint8_t*>(GXBeginDraw());
  const bool viaGapi = origin != nullptr;
  if (!viaGapi && DisplayIsRaw) origin = DisplayPointer;
  if (!origin) {
    *error = "no display memory";
    return false;
  }
  const bool ok = ScreenshotWriteTga(path, origin, error) == 0;
  if (viaGapi) GXEndDraw();
  return ok;
}

// The headless back end in place of the window's: the virtual clock, the scripted window
// system with no key down, and the wave output that plays into the hash (and the WAV file).
void InstallHeadlessBackEnd(const HeadlessOptions& o) {
  ClockInstall(&VirtualClock);
  VirtualClockSet(0);
  HeadlessPlatformReset();
  PlatformInstall(&HeadlessPlatformOps);
  PlatformReleaseAllKeys();
  KeypadBits = 0;
  RunLoopScriptedButtons = 0;
  RunLoopCounters = {};
  Shell = ShellRecord{};
  RunState = Idle;
  Played.pending.clear();
  Played.frames = 0;
  Played.hash = kSampleHashBasis;
  HeadlessWaveConfig wave{};
  if (!o.bench) wave.WavPath = o.wav;
  wave.Capture = &Played.pending;
  HeadlessWaveConfigure(wave);
  AudioWaveOut = &HeadlessWaveOut;
  AudioFollowFrames = true;
}

// The settings a headless run starts from: the defaults, or the file --config names (read
// only), and then the options given on the command line.
void ApplySettings(const HeadlessOptions& o) {
  SettingsFilePath = o.config;
  SettingsFileReadOnly = true;
  PlatformSettingsSetDefaults();
  if (!o.config.empty()) PlatformSettingsLoad();
  if (Given(o, "--device") || o.config.empty()) PlatformSettings.Device = o.device;
  // The default keys come from the device, so its display is found first.
  HeadlessDisplayInit(PlatformSettings.Device);
  SettingsSetDefaults();
  if (!o.config.empty()) SettingsLoad();
  if (o.fast) AppSettings.FastRender = 1;
  if (o.rate) AppSettings.SoundSampleRate = static_cast<int32_t>(o.rate);
  if (o.mono) AppSettings.SoundStereo = 0;
  if (o.noSound) AppSettings.EnableSound = 0;
  if (o.noZ80) AppSettings.EnableZ80 = 0;
  if (o.threeButton) AppSettings.Enable6Button = 0;
}

// A headless run keeps battery RAM only in the file --srm names, never beside the cartridge:
// loaded once the cartridge is attached, written as the game changes it and at unload (not in
// --bench runs, which write no files). A game without its file yet starts from the cleared
// buffer.
const HeadlessOptions* SrmOptions;

BatteryRamFiles HeadlessSrmFiles(const std::string&) {
  if (!SrmOptions) return {};
  return {SrmOptions->srm, SrmOptions->bench ? std::string() : SrmOptions->srm};
}

void RestoreBatteryRamHooks() {
  SrmOptions = nullptr;
  SessionBatteryRamFiles = GameBatteryRamFiles;
}

// While a GDB client holds the machine stopped, SIGINT or SIGTERM still ends the run.
bool GdbIdle() {
  return !PlatformQuitRequested();
}

uint32_t PlayedChannels() {
  return Audio.Channels ? Audio.Channels : 1;
}

// What the wave output played during the last step goes into the hash.
void HashPlayed() {
  if (Played.pending.empty()) return;
  Played.hash = SampleHash(Played.pending.data(), Played.pending.size(), Played.hash);
  Played.frames += Played.pending.size() / PlayedChannels();
  Played.pending.clear();
}

// What --port1 and --port2 plug in; a pad3 or pad6 sets that port's pad type over the
// settings' (which the game start applies to both), so it is set again before every frame.
void ApplyPorts(const HeadlessOptions& o) {
  for (int32_t p = 0; p < 2; ++p) {
    const HeadlessPort& h = o.ports[p];
    PortDevices[p] = h.given ? static_cast<PortDevice>(h.device) : PortDevice::Pad;
    if (h.padButtons == 6) CoreOptions |= OptSixButtonFor(p);
    if (h.padButtons == 3) CoreOptions &= ~OptSixButtonFor(p);
  }
}

// The ports as a new run finds them: a pad in each, no input.
void ResetPorts() {
  PortDevices[0] = PortDevices[1] = PortDevice::Pad;
  for (int32_t pad = 1; pad < kMaxPads; ++pad) PadButtons[pad] = 0;
  MouseInput = {};
  GunInput = {-1, -1, 0};
  CheatsClear();
}

}  // namespace

int HeadlessLoad(HeadlessSession* s) {
  FailedPicture.clear();
  InstallHeadlessBackEnd(s->options);
  ApplySettings(s->options);
  SrmOptions = &s->options;
  SessionBatteryRamFiles = HeadlessSrmFiles;
  RomPath = s->options.rom;
  // The game starts as "Load Rom..." starts it in the window.
  if (GameStart() != 0) {
    RomPath.clear();
    RestoreBatteryRamHooks();
    HeadlessWaveDiscard();
    AudioFollowFrames = false;
    std::fprintf(s->err, "Load Rom Failed!\n");
    return kHeadlessLoadFailed;
  }
  s->image = Session.Image;
  s->imageSize = Session.ImageSize;
  return kHeadlessOk;
}

int HeadlessAttach(HeadlessSession* s) {
  // The region override replaces what the header chose, for the machine and its sound rates.
  if (s->options.region != HeadlessRegion::Header) {
    const bool pal = s->options.region == HeadlessRegion::Pal;
    Machine.Misc.HwVersion = pal ? 0xE0 : 0xA0;
    Machine.Misc.Pal = pal ? 1 : 0;
    Machine.Video.Status = (Machine.Video.Status & ~1u) | Machine.Misc.Pal;
    CoreSoundSetup(CoreOptions);
  }
  ApplyPorts(s->options);
  for (const std::string& codes : s->options.cheats)
    CheatsAdd(codes, nullptr);  // checked at parsing
  // A state that is refused or unreadable stops the run before any frame.
  if (!s->options.loadState.empty()) {
    const StateResult loaded = StateLoadFile(s->options.loadState, s->options.forceState);
    if (loaded == StateOtherCartridge) {
      std::fprintf(s->err,
                   "morvex: state of another cartridge: %s (--force-state loads it anyway)\n",
                   s->options.loadState.c_str());
      return kHeadlessFileFailed;
    }
    if (loaded != StateOk) {
      std::fprintf(s->err, "morvex: %s %s\n",
                   loaded == StateRefused ? "not a save state:" : "cannot read",
                   s->options.loadState.c_str());
      return kHeadlessFileFailed;
    }
  }
  // The sound chips' log starts with the first frame.
  if (!s->options.vgmOut.empty() && !s->options.bench) VgmLogStart(Machine.Misc.Pal != 0);
  return kHeadlessOk;
}

void HeadlessFrame(HeadlessSession* s, uint32_t frame) {
  const PadScript& script = s->options.input;
  RunLoopScriptedButtons = PadScriptButtons(script, frame);
  // Pads 2-8 have no keys: the script alone drives them.
  for (int32_t pad = 1; pad < kMaxPads; ++pad)
    PadButtons[pad] = PadScriptPadButtons(script, pad, frame);
  const PadScript::Pointer mouse = PadScriptMouse(script, frame);
  MouseInput.Dx += mouse.x;
  MouseInput.Dy += mouse.y;
  MouseInput.Buttons = static_cast<uint8_t>(mouse.buttons);
  const PadScript::Pointer gun = PadScriptGun(script, frame);
  GunInput = {gun.x, gun.y, static_cast<uint8_t>(gun.buttons)};
  ApplyPorts(s->options);
  const bool capture = WantsPicture(s->options, frame);
  // The capture sits in front of the selected line writer and passes every line on, so the
  // display still gets the frame.
  const LineOutputFn writer = LineWriter;
  if (capture) {
    CaptureBegin(writer);
    LineWriter = CaptureLineHook;
  }
  // The clock is set where exactly one more frame is due: every step runs one drawn frame.
  VirtualClockSet(RunLoopNextFrameTick());
  RunLoopStep();
  LineWriter = writer;
  if (capture) {
    if (CoreOptions & OptFastRender)
      CaptureFrameBuffer(CapturedFrame);
    else
      CaptureFinish(CapturedFrame);
  }
  HashPlayed();
}

int HeadlessFrames(HeadlessSession* s) {
  const uint64_t before = RunLoopCounters.Emulated;
  // With a GDB session the client decides when the run ends, unless a frame count is given.
  const bool gdb = s->options.gdbPort >= 0;
  const uint32_t frames = gdb && !Given(s->options, "--frames") ? 0xFFFFFFFFu : s->options.frames;
  if (gdb && !GdbSessionStart(static_cast<uint16_t>(s->options.gdbPort), GdbIdle, false)) {
    std::fprintf(s->err, "morvex: cannot listen on 127.0.0.1:%d\n", s->options.gdbPort);
    return kHeadlessFileFailed;
  }
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t frame = 1; frame <= frames; ++frame) {
    HeadlessFrame(s, frame);
    for (const HeadlessFrameAt& at : s->options.frameAt) {
      if (at.frame == frame) WritePicture(s->options, at.path);
    }
    // SIGINT or SIGTERM: the run ends here as if its last frame had come, with its outputs.
    if (PlatformQuitRequested()) break;
    if (gdb && GdbSessionEnded()) break;
    if (frame == 0xFFFFFFFFu) break;
  }
  if (gdb) GdbSessionFinish();
  s->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s->framesRun = static_cast<uint32_t>(RunLoopCounters.Emulated - before);
  return kHeadlessOk;
}

int HeadlessOutputs(HeadlessSession* s) {
  if (!s->options.frameOut.empty()) WritePicture(s->options, s->options.frameOut);
  std::string why;
  if (!s->options.screenshot.empty() && !s->options.bench && FailedPicture.empty() &&
      !HeadlessScreenshot(s->options.screenshot, &why))
    FailedPicture = s->options.screenshot + ": " + why;
  if (!FailedPicture.empty()) {
    std::fprintf(s->err, "morvex: cannot write %s\n", FailedPicture.c_str());
    return kHeadlessFileFailed;
  }
  // No more buffers come: the WAV file gets its sizes and is renamed into place.
  if (!HeadlessWaveFinish(&why) && !s->options.wav.empty()) {
    std::fprintf(s->err, "morvex: cannot write %s: %s\n", s->options.wav.c_str(), why.c_str());
    return kHeadlessFileFailed;
  }
  if (VgmLogging()) {
    const std::vector<uint8_t> vgm = VgmLogFinish();
    if (!WriteFileAtomically(s->options.vgmOut, vgm.data(), vgm.size())) {
      std::fprintf(s->err, "morvex: cannot write %s\n", s->options.vgmOut.c_str());
      return kHeadlessFileFailed;
    }
  }
  if (!s->options.saveState.empty() && !s->options.bench &&
      StateSaveFile(s->options.saveState, &why) != StateOk) {
    std::fprintf(s->err, "morvex: cannot write %s: %s\n", s->options.saveState.c_str(),
                 why.c_str());
    return kHeadlessFileFailed;
  }
  return kHeadlessOk;
}

void HeadlessSummary(HeadlessSession* s) {
  std::fprintf(s->out, "frames: %u\n", s->framesRun);
  const double seconds = s->seconds > 1e-9 ? s->seconds : 1e-9;
  std::fprintf(s->out, "fps: %.1f\n", s->framesRun / seconds);
  std::fprintf(s->out, "frame_size: %dx%d\n", CapturedFrame.Width, CapturedFrame.Height);
  std::fprintf(s->out, "frame_hash: %016llx\n",
               static_cast<unsigned long long>(FrameHash(CapturedFrame)));
  std::fprintf(s->out, "audio_frames: %llu\n", static_cast<unsigned long long>(Played.frames));
  std::fprintf(s->out, "audio_hash: %016llx\n", static_cast<unsigned long long>(Played.hash));
}

int HeadlessUnload(HeadlessSession* s) {
  int rc = kHeadlessOk;
  if (GameUnload() != 0) {
    std::fprintf(s->err, "morvex: cannot write %s\n", Session.BatteryRamError.c_str());
    rc = kHeadlessFileFailed;
  }
  s->image = nullptr;
  s->imageSize = 0;
  RomPath.clear();
  RestoreBatteryRamHooks();
  RunLoopScriptedButtons = 0;
  AudioFollowFrames = false;
  if (VgmLogging()) VgmLogFinish();  // a run stopped before its outputs leaves no log
  ResetPorts();
  // A run that stopped early leaves no WAV file behind.
  HeadlessWaveDiscard();
  return rc;
}

bool PadScriptParse(const std::string& text, PadScript* script, std::string* error) {
  *script = PadScript{};
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    if (f.empty()) continue;  // blank or comment only
    const std::string where = "line " + std::to_string(number) + ": ";
    uint32_t frame = 0;
    if (!ParseCount(f[0].c_str(), 1, 0xFFFFFFFFu, &frame)) {
      *error = where + "expected FRAME BUTTONS";
      return false;
    }
    uint32_t last = 0;  // the previous frame of the same pad, mouse or gun
    if (f.size() >= 2 && (f[1] == "MOUSE" || f[1] == "GUN")) {
      const bool mouse = f[1] == "MOUSE";
      PadScript::Pointer p{frame, 0, 0, 0};
      const bool ok = f.size() == 5 && ParseSigned(f[2], &p.x) && ParseSigned(f[3], &p.y) &&
                      (mouse ? ParseButtonsFrom(kMouseButtons, f[4], &p.buttons)
                             : ParseButtonsFrom(kGunButtons, f[4], &p.buttons));
      if (!ok) {
        *error = where +
                 (mouse ? "expected FRAME MOUSE DX DY BUTTONS" : "expected FRAME GUN X Y BUTTONS");
        return false;
      }
      std::vector<PadScript::Pointer>& list = mouse ? script->mouse : script->gun;
      if (!list.empty()) last = list.back().frame;
      if (!list.empty() && frame <= last) {
        *error = where + "frames must increase";
        return false;
      }
      list.push_back(p);
      continue;
    }
    // "BUTTONS" for pad 1, "Pn:BUTTONS" for pad n.
    std::string buttons = f.size() == 2 ? f[1] : "";
    int32_t pad = 0;
    if (buttons.size() > 3 && buttons[0] == 'P' && buttons[2] == ':' && buttons[1] >= '1' &&
        buttons[1] <= '8') {
      pad = buttons[1] - '1';
      buttons = buttons.substr(3);
    }
    PadScript::Change change{frame, 0};
    if (f.size() != 2 || !ParseButtons(buttons, &change.buttons)) {
      *error = where + "expected FRAME BUTTONS";
      return false;
    }
    std::vector<PadScript::Change>& list = pad == 0 ? script->changes : script->otherPads[pad - 1];
    if (!list.empty() && change.frame <= list.back().frame) {
      *error = where + "frames must increase";
      return false;
    }
    list.push_back(change);
  }
  return true;
}

uint32_t PadScriptPadButtons(const PadScript& script, int32_t pad, uint32_t frame) {
  if (pad < 0 || pad >= kMaxPads) return 0;
  const std::vector<PadScript::Change>& list =
      pad == 0 ? script.changes : script.otherPads[pad - 1];
  uint32_t buttons = 0;
  for (const PadScript::Change& c : list) {
    if (c.frame > frame) break;
    buttons = c.buttons;
  }
  return buttons;
}

uint32_t PadScriptButtons(const PadScript& script, uint32_t frame) {
  return PadScriptPadButtons(script, 0, frame);
}

PadScript::Pointer PadScriptMouse(const PadScript& script, uint32_t frame) {
  PadScript::Pointer now{frame, 0, 0, 0};
  for (const PadScript::Pointer& p : script.mouse) {
    if (p.frame > frame) break;
    now.buttons = p.buttons;
    if (p.frame == frame) {
      now.x = p.x;
      now.y = p.y;
    }
  }
  return now;
}

PadScript::Pointer PadScriptGun(const PadScript& script, uint32_t frame) {
  PadScript::Pointer now{frame, -1, -1, 0};
  for (const PadScript::Pointer& p : script.gun) {
    if (p.frame > frame) break;
    now = p;
  }
  return now;
}

const char* HeadlessUsage() {
  static const std::string usage = BuildUsage();
  return usage.c_str();
}

int HeadlessParse(int argc, char** argv, HeadlessOptions* options, std::string* error) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnd && std::strcmp(arg, "--headless") == 0) continue;
    if (!optionsEnd && std::strcmp(arg, "--") == 0) {
      optionsEnd = true;
      continue;
    }
    if (optionsEnd || arg[0] != '-') {
      if (!options->rom.empty()) {
        *error = std::string("more than one cartridge given: ") + arg;
        return kHeadlessBadArguments;
      }
      options->rom = arg;
      continue;
    }
    const OptionSpec* option = FindOption(arg);
    if (!option) {
      *error = std::string("unknown option: ") + arg;
      return kHeadlessBadArguments;
    }
    if (i + option->valueCount >= argc) {
      *error = std::string(arg) + " needs " + option->valueNames;
      return kHeadlessBadArguments;
    }
    std::string why;
    if (!option->apply(options, argv + i + 1, &why)) {
      *error = std::string(arg) + ": " + why;
      return kHeadlessBadArguments;
    }
    options->given.push_back(option->name);
    i += option->valueCount;
  }
  if (options->rom.empty()) {
    *error = "no cartridge given";
    return kHeadlessBadArguments;
  }
  bool ntsc = false, pal = false;
  for (const std::string& name : options->given) {
    ntsc |= name == "--ntsc";
    pal |= name == "--pal";
  }
  if (ntsc && pal) {
    *error = "--ntsc and --pal exclude each other";
    return kHeadlessBadArguments;
  }
  // The EA 4-Way Play takes both ports.
  HeadlessPort* ports = options->ports;
  const uint8_t ea = static_cast<uint8_t>(PortDevice::Ea4Way);
  for (int32_t p = 0; p < 2; ++p) {
    if (!ports[p].given || ports[p].device != ea) continue;
    HeadlessPort& other = ports[1 - p];
    if (other.given && other.device != ea) {
      *error = "ea4way takes both ports: --port" + std::to_string(2 - p) + " must be ea4way too";
      return kHeadlessBadArguments;
    }
    other = ports[p];
  }
  for (const HeadlessFrameAt& at : options->frameAt) {
    if (at.frame > options->frames) {
      *error = "--frame-at " + std::to_string(at.frame) + " lies beyond the last frame " +
               std::to_string(options->frames);
      return kHeadlessBadArguments;
    }
  }
  return kHeadlessOk;
}


namespace {

// A VGM file in place of a cartridge: the sound chips alone, on the accurate loop's mix.
bool IsVgmPath(const std::string& path) {
  auto ends = [&](const char* tail) {
    const size_t n = std::strlen(tail);
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
      if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != tail[i])
        return false;
    }
    return true;
  };
  return ends(".vgm") || ends(".vgz");
}

// The file's bytes, uncompressed whether it is gzip-compressed (.vgz) or not.
bool ReadVgm(const std::string& path, std::vector<uint8_t>* out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof(buf))) > 0) out->insert(out->end(), buf, buf + n);
  const bool ok = n == 0;
  gzclose(f);
  return ok && !out->empty();
}

// The file's writes, at the master cycle of their sample, relative to the frame under way. A
// channel or operator byte waits until the chip has taken the one before (its busy time, 32 of
// its cycles): the file's writes stand at whole samples, several to a sample, and the chip holds
// such a byte until its slot comes round, losing it to the next. Its own registers (0x21-0x2F:
// keys, timers, the DAC) act at once and keep their time.
struct VgmClock {
  uint64_t mclkHz = kMclkHzNtsc;
  int64_t frameStart = 0;
  int64_t fmFree = 0;  // the first master cycle the YM2612 takes another held byte at
  uint8_t address[2] = {};
};
VgmClock Vgm;

int32_t VgmFrameTime(uint64_t sample) {
  const int64_t at = static_cast<int64_t>(sample * Vgm.mclkHz / 44100) - Vgm.frameStart;
  return static_cast<int32_t>(at > 0 ? at : 0);
}

void VgmFm(uint64_t sample, uint32_t port, uint8_t value) {
  constexpr int32_t kBusy = 32 * 42;
  int32_t t = VgmFrameTime(sample);
  const uint32_t part = (port >> 1) & 1;
  if ((port & 1) == 0) Vgm.address[part] = value;
  const bool held = Vgm.address[part] >= 0x30;
  const int32_t free = static_cast<int32_t>(Vgm.fmFree - Vgm.frameStart);
  if (held && t < free) t = free;
  SoundFmWrite(t, port, value);
  if ((port & 1) && held) Vgm.fmFree = Vgm.frameStart + t + kBusy;
}

void VgmPsg(uint64_t sample, uint8_t value) {
  SoundPsgWrite(VgmFrameTime(sample), value);
}

int RunVgm(const HeadlessOptions& o, std::FILE* out, std::FILE* err) {
  std::vector<uint8_t> bytes;
  VgmFile file;
  std::string why;
  if (!ReadVgm(o.rom, &bytes) || !VgmParse(std::move(bytes), &file, &why)) {
    std::fprintf(err, "Load Rom Failed!\n");
    return kHeadlessLoadFailed;
  }
  InstallHeadlessBackEnd(o);
  ApplySettings(o);
  CoreInit();
  const bool pal = o.region == HeadlessRegion::Pal;
  Machine.Misc.Pal = pal ? 1 : 0;
  SampleRate = static_cast<uint32_t>(AppSettings.SoundSampleRate);
  const bool stereo = AppSettings.SoundStereo != 0;
  CoreOptions = OptFm | OptPsg | (stereo ? OptStereo : 0u) |
                (AppSettings.SoundLowPass ? OptModel1LowPass : 0u) |
                (AppSettings.SoundFmChip == kSoundFmChipYm3438 ? OptYm3438 : 0u);
  CoreSoundSetup(CoreOptions);
  // No frame loop runs here to apply the chip the options name.
  YmSetType(SoundYm, (CoreOptions & OptYm3438) ? YmType::Ym3438 : YmType::Ym2612);
  Vgm = VgmClock{};
  Vgm.mclkHz = pal ? kMclkHzPal : kMclkHzNtsc;
  const uint32_t lines = pal ? 313 : 262;
  const int64_t frameMclk = static_cast<int64_t>(lines) * 3420;  // master cycles a line
  // Without --frames, the file's own length decides (its loop played once).
  uint32_t frames = o.frames;
  if (!Given(o, "--frames")) {
    const uint64_t mclk = static_cast<uint64_t>(file.totalSamples) * Vgm.mclkHz / 44100;
    frames = static_cast<uint32_t>((mclk + frameMclk - 1) / frameMclk);
  }
  VgmPlayer player;
  VgmPlayStart(player, file);
  const VgmSink sink{VgmFm, VgmPsg};
  const uint16_t channels = stereo ? 2 : 1;
  std::vector<int16_t> all, frame(static_cast<size_t>(SoundFrameRoom(SampleRate)) * channels);
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t f = 0; f < frames; ++f) {
    // Every write before the frame's end, then the frame's samples.
    const uint64_t endSample =
        static_cast<uint64_t>(Vgm.frameStart + frameMclk) * 44100 / Vgm.mclkHz;
    VgmPlayTo(player, endSample, sink);
    const uint32_t n = SoundFrameSamples(lines, true);
    TimedMixFrame(static_cast<int32_t>(frameMclk), frame.data(), n,
                  (CoreOptions & OptModel1LowPass) != 0);
    Vgm.frameStart += frameMclk;
    all.insert(all.end(), frame.begin(), frame.begin() + n * channels);
    if (PlatformQuitRequested()) {
      frames = f + 1;
      break;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int rc = kHeadlessOk;
  if (!o.wav.empty() && !o.bench) {
    const std::vector<uint8_t> wav = WavFileBytes(all.data(), all.size(), SampleRate, channels);
    if (!WriteFileAtomically(o.wav, wav.data(), wav.size())) {
      std::fprintf(err, "morvex: cannot write %s\n", o.wav.c_str());
      rc = kHeadlessFileFailed;
    }
  }
  if (rc == kHeadlessOk) {
    std::fprintf(out, "frames: %u\n", frames);
    std::fprintf(out, "fps: %.1f\n", frames / (seconds > 1e-9 ? seconds : 1e-9));
    std::fprintf(out, "frame_size: 0x0\n");
    std::fprintf(out, "frame_hash: %016llx\n", 0xcbf29ce484222325ull);
    std::fprintf(out, "audio_frames: %llu\n",
                 static_cast<unsigned long long>(all.size() / channels));
    std::fprintf(out, "audio_hash: %016llx\n",
                 static_cast<unsigned long long>(SampleHash(all.data(), all.size())));
  }
  CoreExit();
  AudioFollowFrames = false;
  return rc;
}

}  // namespace

int HeadlessRun(const HeadlessOptions& options, std::FILE* out, std::FILE* err) {
  if (IsVgmPath(options.rom)) return RunVgm(options, out, err);
  HeadlessSession session{options, out, err};
  int rc = HeadlessLoad(&session);
  if (rc != kHeadlessOk) return rc;
  rc = HeadlessAttach(&session);
  if (rc == kHeadlessOk) rc = HeadlessFrames(&session);
  if (rc == kHeadlessOk) rc = HeadlessOutputs(&session);
  if (rc == kHeadlessOk) HeadlessSummary(&session);
  const int unloaded = HeadlessUnload(&session);
  return rc != kHeadlessOk ? rc : unloaded;
}

int HeadlessMain(int argc, char** argv) {
  HeadlessOptions options;
  std::string error;
  int rc = HeadlessParse(argc, argv, &options, &error);
  if (rc != kHeadlessOk) {
    std::fprintf(stderr, "morvex: %s\n%s", error.c_str(), HeadlessUsage());
    return rc;
  }
  PlatformCatchQuitSignals();
  return HeadlessRun(options, stdout, stderr);
}
