// Display initialisation and a game's transitions between the shell's states.
#include "frontend/session.h"

#include <cstdlib>
#include <cstring>

#include "core/cartridge.h"
#include "core/machine.h"
#include "core/save_state.h"
#include "frontend/battery_ram_saver.h"
#include "frontend/audio_output.h"
#include "frontend/device.h"
#include "frontend/input.h"
#include "frontend/line_writers.h"
#include "frontend/machine_files.h"
#include "frontend/run_loop.h"
#include "frontend/settings.h"
#include "frontend/shell.h"
#include "platform/gapi.h"
#include "platform/platform.h"

std::string RomPath;
SessionRecord Session;
uint32_t SessionGamesStarted;
BatteryRamFiles (*SessionBatteryRamFiles)(const std::string& romPath) = GameBatteryRamFiles;

namespace {

uint32_t Channels() {
  return AppSettings.SoundStereo ? 2 : 1;
}

void SetBit(uint32_t bit, bool on) {
  if (on)
    CoreOptions |= bit;
  else
    CoreOptions &= ~bit;
}

// Bits 0x04, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200; the sound bits are handled where audio opens
// and closes.
// The one 6-button setting applies to both pads.
void SetOtherOptionBits() {
  SetBit(OptZ80, AppSettings.EnableZ80 != 0);
  SetBit(OptFastRender, AppSettings.FastRender != 0);
  SetBit(OptSixButton | OptSixButtonPad2, AppSettings.Enable6Button != 0);
  SetBit(OptShadow, AppSettings.EnableShadow != 0);
  SetBit(OptModel1LowPass, AppSettings.SoundLowPass != 0);
  SetBit(OptYm3438, AppSettings.SoundFmChip == kSoundFmChipYm3438);
}

void OpenAudio() {
  AudioBufferCount = DeviceIsPocketPc() ? 512 : 64;
  AudioOpen(static_cast<uint32_t>(AppSettings.SoundSampleRate), Channels());
}

// On Pocket PC the game covers the whole screen, task bar included.
void TakeScreen() {
  if (DeviceIsPocketPc()) {
    Shell.ClientTop = 0;
    Shell.ClientHeight = ShellScreenHeight();
  }
  Shell.MenuBarVisible = false;
  Shell.Title.clear();
  Shell.Turn = !AppSettings.Landscape      ? ScreenTurn::Upright
               : AppSettings.LandscapeLeft ? ScreenTurn::Clockwise
                                           : ScreenTurn::Anticlockwise;
}

void OpenGameDisplay() {
  if (DisplayIsRaw) return;
  GXOpenDisplay(nullptr, GX_FULLSCREEN);
  if (DisplayIsDram) return;
  uint8_t* drawn = static_cast<uint8_t*>(GXBeginDraw());
  DisplayPointer = DeviceQuirkH3800 ? DeviceQuirkDisplayAddress() : drawn;
}

void HoldBacklight() {
  if (!AppSettings.KeepBacklightOn || Session.BacklightHeld) return;
  Platform().InhibitScreenSaver(true);
  Session.BacklightHeld = true;
}

// Released only when held: the setting may have changed while paused.
void ReleaseBacklight() {
  if (!Session.BacklightHeld) return;
  Platform().InhibitScreenSaver(false);
  Session.BacklightHeld = false;
}

// The snapshot is read through both pitches, so a panel mounted rotated gives an upright
// picture and no read leaves display memory; rows past the display's end stay black.
void TakeSnapshot() {
  const DisplayGeometryRecord& g = DisplayGeometry;
  Session.SnapshotWidth = static_cast<int32_t>(g.Width);
  Session.SnapshotHeight = g.Height > 26 ? static_cast<int32_t>(g.Height) - 26 : 0;
  Session.Snapshot.assign(static_cast<size_t>(Session.SnapshotWidth) * Session.SnapshotHeight, 0);
  // With a DRAM buffer no pointer is held between frames: the picture is fetched for the
  // snapshot alone.
  uint8_t* base = DisplayPointer;
  bool bracketed = false;
  if (!base && !DisplayIsRaw && DisplayIsDram) {
    base = static_cast<uint8_t*>(GXBeginDraw());
    bracketed = base != nullptr;
  }
  if (!base) return;
  for (int32_t r = 0; r < Session.SnapshotHeight; ++r) {
    const uint32_t row = Session.SnapshotY + static_cast<uint32_t>(r);
    if (row >= g.Height) break;
    for (uint32_t x = 0; x < g.Width; ++x) {
      DevicePixel p;
      std::memcpy(
          &p, base + static_cast<intptr_t>(row) * g.YPitch + static_cast<intptr_t>(x) * g.XPitch,
          2);
      Session.Snapshot[static_cast<size_t>(r) * g.Width + x] = p;
    }
  }
  if (bracketed) GXEndDraw();
}

}  // namespace

void DisplayInit() {
  RawFrameBufferInfo raw{};
  if (RawFrameBufferQuery(&raw) > 0) {
    DisplayGeometry.Width = static_cast<uint32_t>(raw.cxPixels);
    DisplayGeometry.Height = static_cast<uint32_t>(raw.cyPixels);
    DisplayGeometry.XPitch = raw.cxStride;
    DisplayGeometry.YPitch = raw.cyStride;
    DisplayGeometry.BitsPerPixel = raw.wBPP;
    DisplayGeometry.Format = raw.wFormat;
    DisplayPointer = static_cast<uint8_t*>(raw.pFramePointer);
    DisplayIsDram = 0;
    DisplayIsRaw = 1;
  } else {
    DisplayIsRaw = 0;
    if (!GXOpenDisplay(nullptr, GX_FULLSCREEN)) return;
    const GXDisplayProperties p = GXGetDisplayProperties();
    DisplayGeometry = {p.cxWidth, p.cyHeight, p.cbxPitch, p.cbyPitch, static_cast<uint32_t>(p.cBPP),
                       p.ffFormat};
    DisplayIsDram = GXIsDisplayDRAMBuffer() == 1 ? 1 : 0;
    if (!GXSetViewport(0, DisplayGeometry.Height, 0, 0)) return;
    if (!DisplayIsDram) DisplayPointer = static_cast<uint8_t*>(GXBeginDraw());
  }
  DefaultKeys = GXGetDefaultKeys(GX_NORMALKEYS);
  if (DeviceQuirkH3800) {
    DisplayGeometry.XPitch = -640;
    DisplayGeometry.YPitch = 2;
    DisplayIsDram = 0;
    DisplayPointer = DeviceQuirkDisplayAddress();
  }
}

int32_t GameStart() {
  Session.Snapshot.clear();
  Session.SnapshotWidth = Session.SnapshotHeight = 0;
  Session.SnapshotY = DeviceIsPocketPc() ? 0 : static_cast<uint32_t>(Shell.ClientTop);

  CoreInit();
  SampleRate = static_cast<uint32_t>(AppSettings.SoundSampleRate);
  TargetFps = RunLoopTargetFpsFromSettings();
  if (AppSettings.EnableSound) {
    CoreOptions |= OptFm | OptPsg;
    OpenAudio();
  } else {
    CoreOptions &= ~(OptFm | OptPsg);
    SoundBuffer = nullptr;
  }
  SetBit(OptStereo, AppSettings.SoundStereo != 0);
  SetOtherOptionBits();

  uint16_t* image = nullptr;
  int32_t size = 0;
  const int32_t loaded = CartLoad(RomPath.c_str(), &image, &size);
  if (loaded != 0) {
    std::free(image);
    // Nothing of the failed start stays behind: the program is idle as before.
    AudioClose();
    CoreExit();
    RunState = Idle;
    Platform().MessageBox("Load Rom Failed!");
    return 1;
  }
  Session.Image = image;
  Session.ImageSize = size;
  ++SessionGamesStarted;
  CoreSetCartridge(image, size);
  const BatteryRamFiles files = SessionBatteryRamFiles(RomPath);
  if (!files.Read.empty()) BatteryRamLoad(files.Read);
  Session.BatteryRamFile = files.Write;
  Session.BatteryRamError.clear();
  BatteryRamSaverStart(files.Write);

  RunLoopResetPacing();
  RunState = Running;
  // Started from the paused state the display was given back; take it again.
  if (!GXDisplayIsOpen()) OpenGameDisplay();
  TakeScreen();
  GXOpenInput();
  SelectLineWriter();
  KeyMapForOrientation();
  HoldBacklight();
  return 0;
}

void GamePause() {
  RunState = Paused;
  BatteryRamSaverPause();
  TakeSnapshot();
  if (!DisplayIsRaw) {
    if (!DisplayIsDram) {
      GXEndDraw();
      // The quirk device's display stays at its fixed place; the game API's pointer is gone.
      if (!DeviceQuirkH3800) DisplayPointer = nullptr;
    }
    GXCloseDisplay();
  }
  GXCloseInput();
  if (DeviceIsPocketPc()) {
    if (DisplayGeometry.Width == 176) {
      Shell.ClientTop = 20;
      Shell.ClientHeight = 180;
    } else {
      Shell.ClientTop = 26;
      Shell.ClientHeight = 268;
    }
  }
  Shell.MenuBarVisible = Shell.MenuBarExists;
  Shell.Title = Shell.ProductTitle;
  ReleaseBacklight();
}

void GameResume() {
  RunState = Running;
  Shell.UnloadRefused = false;
  TakeScreen();
  OpenGameDisplay();
  GXOpenInput();
  SelectLineWriter();
  KeyMapForOrientation();

  const int32_t oldFps = TargetFps;
  TargetFps = RunLoopTargetFpsFromSettings();
  RunLoopResetPacing();
  const bool soundOn = (CoreOptions & (OptFm | OptPsg)) == (OptFm | OptPsg);
  if ((AppSettings.EnableSound != 0) != soundOn) {
    if (AppSettings.EnableSound) {
      SampleRate = static_cast<uint32_t>(AppSettings.SoundSampleRate);
      SetBit(OptStereo, AppSettings.SoundStereo != 0);
      CoreOptions |= OptFm | OptPsg;
      CoreSoundSetup(CoreOptions);
      OpenAudio();
    } else {
      SoundBuffer = nullptr;
      CoreOptions &= ~(OptFm | OptPsg);
      AudioClose();
    }
  } else if (AppSettings.EnableSound &&
             (static_cast<uint32_t>(AppSettings.SoundSampleRate) != SampleRate ||
              TargetFps != oldFps ||
              (AppSettings.SoundStereo != 0) != ((CoreOptions & OptStereo) != 0))) {
    // The per-frame sample budget follows rate and frame rate: a new ring for new sizes.
    SetBit(OptStereo, AppSettings.SoundStereo != 0);
    SampleRate = static_cast<uint32_t>(AppSettings.SoundSampleRate);
    CoreSoundSetup(CoreOptions);
    AudioClose();
    OpenAudio();
  }
  SetOtherOptionBits();
  HoldBacklight();
}

int32_t GameUnload(bool keepOnFailedSave) {
  // The background write in flight ends first, so the file's last bytes are the ones below.
  BatteryRamSaverStop();
  int32_t saved = 0;
  std::string error;
  if (!Session.BatteryRamFile.empty() && BatteryRamSave(Session.BatteryRamFile, &error) != 0) {
    Session.BatteryRamError = Session.BatteryRamFile + ": " + error;
    saved = 1;
    if (keepOnFailedSave && RunState != Idle) {
      BatteryRamSaverStart(Session.BatteryRamFile);
      return 1;
    }
  }
  Session.BatteryRamFile.clear();
  CoreSetCartridge(nullptr, 0);
  std::free(Session.Image);
  Session.Image = nullptr;
  Session.ImageSize = 0;
  CoreExit();
  // Closed whatever the setting says now: sound may have been switched off while paused
  // with the ring still open.
  AudioClose();
  ReleaseBacklight();
  RunState = Idle;
  Shell.Turn = ScreenTurn::Upright;
  return saved;
}
