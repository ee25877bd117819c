// The window mode: settings file, device profile and scale, then the shell on the SDL window.
#include "frontend/window_mode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "frontend/audio_output.h"
#include "frontend/gdb_stub.h"
#include "frontend/session.h"
#include "frontend/settings.h"
#include "frontend/shell.h"
#include "frontend/shell_view.h"
#include "platform/device_profile.h"
#include "platform/platform.h"
#include "platform/quit_signals.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/settings_file.h"

// Turns the command line into WindowOptions, then sets up the window mode around ShellMain and
// takes it down afterwards. Settings load before the SDL platform starts because its scale comes
// from them, and the platform, audio output and shell hooks are in place before a GDB session or
// the shell runs. Two callbacks serve the run: one keeps the window answering while the machine is
// held, the other saves when the display is lost.
const char* const kWindowUsage =
    "usage: morvex [--device PROFILE] [--scale N] [--config FILE] [--gdb PORT] [ROM]\n";

int32_t WindowParseArgs(int argc, char** argv, WindowOptions* o, std::string* error) {
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!endOfOptions && std::strcmp(a, "--") == 0) {
      endOfOptions = true;
      continue;
    }
    // A lone "-" fails the a[1] test and so counts as the cartridge's name, as does anything after
    // "--".
    if (!endOfOptions && a[0] == '-' && a[1] != 0) {
      // Only tells that another argument follows, whatever it looks like: in "--device --scale",
      // "--scale" is taken as the profile name. An option in last place falls through to the error
      // below.
      const bool hasValue = i + 1 < argc;
      if (std::strcmp(a, "--device") == 0 && hasValue) {
        o->Device = argv[++i];
        if (!DeviceProfileFind(o->Device.c_str())) {
          *error = "unknown device profile: " + o->Device;
          return 2;
        }
      } else if (std::strcmp(a, "--scale") == 0 && hasValue) {
        char* end = nullptr;
        const long scale = std::strtol(argv[++i], &end, 10);
        // Trailing text such as "2x" leaves *end nonzero; an empty value parses as 0 and fails the
        // lower bound.
        if (!end || *end != 0 || scale < 1 || scale > 16) {
          *error = std::string("bad scale: ") + argv[i];
          return 2;
        }
        o->Scale = static_cast<uint32_t>(scale);
      } else if (std::strcmp(a, "--config") == 0 && hasValue) {
        o->Config = argv[++i];
      } else if (std::strcmp(a, "--gdb") == 0 && hasValue) {
        char* end = nullptr;
        const long port = std::strtol(argv[++i], &end, 10);
        // Port 0 is in range, so an empty value, which also parses as 0, needs its own test.
        if (!end || *end != 0 || argv[i][0] == 0 || port < 0 || port > 65535) {
          *error = std::string("bad port: ") + argv[i];
          return 2;
        }
        o->GdbPort = static_cast<int32_t>(port);
      } else {
        *error = std::string("unknown option or missing value: ") + a;
        return 2;
      }
      continue;
    }
    if (!o->Rom.empty()) {
      *error = "more than one cartridge given";
      return 2;
    }
    o->Rom = a;
  }
  return 0;
}

namespace {

// While a GDB client holds the machine stopped: the window shows the last frame and answers;
// a request to close it ends the session and is handed back to the shell.
bool GdbWindowIdle() {
  if (PlatformQuitRequested()) return false;
  Message m;
  while (Platform().PeekMessage(&m)) {
    if (m.Kind == MessageKind::Quit || m.Kind == MessageKind::Close ||
        m.Kind == MessageKind::Destroy) {
      // The peek took the message off the queue, so it is posted again for the shell; returning at
      // once keeps this loop from fetching it a second time.
      PlatformPostMessage(m);
      return false;
    }
    // Commands, keys and taps wait: the machine is in the middle of a frame.
  }
  Platform().Present();
  return true;
}

// The display connection was lost: what "Exit" would keep is kept, and what could not be
// written is told on standard error, the only place left.
void EmergencyExit() {
  if (GameUnload() != 0)
    std::fprintf(stderr, "morvex: cannot write %s\n", Session.BatteryRamError.c_str());
  // Kept in a variable so that a failure here does not stop PlatformSettingsSave from running too.
  const bool settingsFailed = SettingsSave() != 0;
  if ((PlatformSettingsSave() != 0 || settingsFailed) && !SettingsFilePath.empty())
    std::fprintf(stderr, "morvex: cannot write %s: %s\n", SettingsFilePath.c_str(),
                 SettingsFileError.c_str());
}

}  // namespace

// Returns 2 for a bad command line, 1 without a display, 3 when the GDB port cannot be opened,
// otherwise ShellMain's status.
int WindowMain(int argc, char** argv) {
  WindowOptions options;
  std::string error;
  if (WindowParseArgs(argc, argv, &options, &error) != 0) {
    std::fprintf(stderr, "morvex: %s\n%s", error.c_str(), kWindowUsage);
    return 2;
  }
  SettingsFilePath = options.Config.empty() ? SettingsFileDefaultPath() : options.Config;
  SettingsFileReadOnly = false;
  PlatformSettingsSetDefaults();
  PlatformSettingsLoad();
  // Applied after the load so that the command line wins. Scale 0 can mean "not given" because the
  // parser refuses it.
  if (!options.Device.empty()) PlatformSettings.Device = options.Device;
  if (options.Scale != 0) PlatformSettings.Scale = options.Scale;
  DeviceProfileSelect(PlatformSettings.Device.c_str());

  if (SdlPlatformStart(PlatformSettings.Scale) != 0) {
    std::fprintf(stderr, "no display: use --headless\n");
    return 1;
  }
  PlatformInstall(&SdlPlatformOps);
  AudioWaveOut = &SdlWaveOut;
  SdlSetEmergencyExit(EmergencyExit);
  SdlSetShellHooks(ShellWindowHooks());
  std::string rom;
  if (!options.Rom.empty()) {
    std::error_code ec;
    // Resolved as text against the current folder: "roms/../a.bin" started in /home becomes
    // "/home/a.bin".
    const std::filesystem::path full = std::filesystem::absolute(options.Rom, ec);
    rom = ec ? options.Rom : full.lexically_normal().string();
  }
  if (options.GdbPort >= 0 &&
      !GdbSessionStart(static_cast<uint16_t>(options.GdbPort), GdbWindowIdle, true)) {
    std::fprintf(stderr, "morvex: cannot listen on 127.0.0.1:%d\n", options.GdbPort);
    PlatformInstall(nullptr);
    SdlPlatformStop();
    return 3;
  }
  ShellRunsUnfocused = options.GdbPort >= 0;
  const int status = ShellMain(rom);
  // Ends the session while the platform is still installed, since GdbWindowIdle calls it.
  GdbSessionFinish();
  ShellRunsUnfocused = false;
  PlatformInstall(nullptr);
  SdlPlatformStop();
  return status;
}
