// The shell: main window, menu bar and toolbar state, commands, painting and the message loop.
#include "frontend/shell.h"

#include <cstdio>

#include "core/machine.h"
#include "frontend/battery_ram_saver.h"
#include "frontend/device.h"
#include "frontend/file_select.h"
#include "frontend/input.h"
#include "frontend/machine_files.h"
#include "frontend/run_loop.h"
#include "frontend/screenshot.h"
#include "frontend/session.h"
#include "frontend/settings.h"
#include "frontend/settings_dialogs.h"
#include "platform/clock.h"
#include "platform/gapi.h"
#include "platform/keys.h"
#include "platform/quit_signals.h"
#include "platform/settings_file.h"
#include "resources/resources.h"

uint32_t RunState = Idle;
bool ShellRunsUnfocused;
ShellRecord Shell;

int32_t ShellScreenWidth() {
  return DisplayGeometry.Width == 480 ? 240 : static_cast<int32_t>(DisplayGeometry.Width);
}
int32_t ShellScreenHeight() {
  return DisplayGeometry.Width == 480 ? static_cast<int32_t>(DisplayGeometry.Height) / 2
                                      : static_cast<int32_t>(DisplayGeometry.Height);
}

bool ShellMenuGrayed(uint16_t command) {
  for (const ShellMenuItem& item : Shell.Menu)
    if (item.Command == command) return item.Grayed;
  return true;
}

void ShellSetMenuGrayed(uint16_t command, bool grayed) {
  for (ShellMenuItem& item : Shell.Menu)
    if (item.Command == command) item.Grayed = grayed;
}

ShellToolButton* ShellToolButtonFor(uint16_t command) {
  for (ShellToolButton& b : Shell.Toolbar)
    if (b.Command == command && command != 0) return &b;
  return nullptr;
}

void ShellUpdateSoundButton() {
  if (ShellToolButton* b = ShellToolButtonFor(ID_SOUND_TOGGLE)) {
    b->Image = AppSettings.EnableSound ? 0 : 1;
    b->Checked = !AppSettings.EnableSound;
  }
}

void ShellEnableGameCommands() {
  for (uint16_t c : {ID_RESUME, ID_RESET, ID_LOAD_STATE, ID_SAVE_STATE, ID_GRAB_IMAGE})
    ShellSetMenuGrayed(c, false);
  for (uint16_t c : {ID_LOAD_STATE, ID_SAVE_STATE, ID_SOUND_TOGGLE})
    if (ShellToolButton* b = ShellToolButtonFor(c)) b->Enabled = true;
  ShellUpdateSoundButton();
}

namespace {

// The menu bar and its toolbar, as the window's creation builds them.
void CreateMenuBar() {
  const MenuResource* menu = LoadMenuResource(IDR_MENU_BAR);
  Shell.Menu.clear();
  Shell.Toolbar.clear();
  Shell.MenuBarExists = menu != nullptr;
  if (!menu) return;
  for (size_t i = 0; i < menu->Count; ++i)
    Shell.Menu.push_back({menu->Items[i].Command, menu->Items[i].Grayed});
  size_t count = 0;
  const ToolbarEntry* tools = ToolbarEntries(&count);
  for (size_t i = 0; i < count; ++i)
    Shell.Toolbar.push_back({tools[i].Command, tools[i].Image, tools[i].Command != 0, false});
  for (uint16_t c : {ID_SOUND_TOGGLE, ID_LOAD_STATE, ID_SAVE_STATE})
    if (ShellToolButton* b = ShellToolButtonFor(c)) b->Enabled = false;
}

ShellRect TextRect(uint32_t flag, ShellRect* cached) {
  if (!(Shell.RectsFilled & flag)) {
    *cached = {0, 0, ShellScreenWidth(), ShellScreenHeight() - 54};
    Shell.RectsFilled |= flag;
  }
  return *cached;
}

void PaintPaused() {
  const int32_t w = ShellScreenWidth();
  const int32_t h = Shell.ClientHeight;
  Shell.CanvasWidth = w;
  Shell.CanvasHeight = h;
  Shell.Canvas.assign(static_cast<size_t>(w) * h, 0);
  const int32_t sw = Session.SnapshotWidth;
  const int32_t sh = Session.SnapshotHeight;
  auto snap = [&](int32_t x, int32_t y) -> DevicePixel {
    if (x < 0 || y < 0 || x >= sw || y >= sh) return 0;
    return Session.Snapshot[static_cast<size_t>(y) * sw + x];
  };
  if (DisplayGeometry.Width == 480) {
    // (0, 52, 480 x 640) of the snapshot shrunk to (0, 0, 240 x 320), nearest pixel.
    for (int32_t y = 0; y < h && y < 320; ++y)
      for (int32_t x = 0; x < w && x < 240; ++x)
        Shell.Canvas[static_cast<size_t>(y) * w + x] = snap(2 * x, 52 + 2 * y);
  } else {
    // 294 rows of the snapshot's width: all of a 240-pixel display, and of a narrower or wider
    // one too rather than a 240-pixel cut of it.
    const int32_t from = DeviceIsPocketPc() ? 26 : 0;
    for (int32_t y = 0; y < h && y < 294; ++y)
      for (int32_t x = 0; x < w && x < sw; ++x)
        Shell.Canvas[static_cast<size_t>(y) * w + x] = snap(x, from + y);
  }
  Shell.Texts.push_back({"Game paused.", TextRect(2, &Shell.PausedRect),
                         DtSingleLine | DtVCenter | DtCenter, 0xFFFF, 0x0000});
}

void PaintIdle() {
  const int32_t w = ShellScreenWidth();
  const int32_t h = Shell.ClientHeight;
  Shell.CanvasWidth = w;
  Shell.CanvasHeight = h;
  Shell.Canvas.assign(static_cast<size_t>(w) * h, kShellBackground);
  Shell.Texts.push_back({"Morvex New Version by Tellan", TextRect(1, &Shell.IdleRect),
                         DtSingleLine | DtBottom | DtRight, 0xFFFF, kShellBackground});
}

void PenDown(int32_t x, int32_t y) {
  if (KeypadPenDown(x, y)) return;
  if (RunState == Running)
    GamePause();
  else if (RunState == Paused)
    GameResume();
}

}  // namespace

void ShellPaint() {
  Shell.Texts.clear();
  if (RunState == Running) {
    if (DeviceIsPocketPc() && AppSettings.EnableScreenKeypad) KeypadDraw();
  } else if (RunState == Paused) {
    PaintPaused();
  } else {
    PaintIdle();
  }
  Platform().Present();
}

void ShellCommand(uint16_t command) {
  switch (command) {
    case IDOK:
    case ID_EXIT:
      ShellWindowProc(MakeMessage(MessageKind::Close));
      break;
    case ID_LOAD_ROM:
      OpenRomCommand();
      break;
    case ID_RESUME:
      if (RunState == Paused) GameResume();
      break;
    case ID_RESET:
      if (RunState == Idle) break;
      CoreReset(1);
      GameResume();
      break;
    case ID_LOAD_STATE:
    case ID_SAVE_STATE:
      if (RunState == Idle) break;
      StateFileCommand(command == ID_LOAD_STATE);
      GameResume();
      break;
    case ID_GRAB_IMAGE:
      if (RunState != Idle) {
        std::string why;
        if (SaveScreenshot(&why) != 0) ShellTell(std::string(kGrabFailedText) + "\n" + why);
      }
      break;
    case ID_DISPLAY:
      DialogBoxRun(IDD_DISPLAY, DisplaySettingsProc);
      break;
    case ID_SOUND:
      DialogBoxRun(IDD_SOUND, SoundSettingsProc);
      break;
    case ID_KEYS:
      DialogBoxRun(IDD_KEYS, KeySettingsProc);
      break;
    case ID_SOUND_TOGGLE:
      // Takes effect at the next resume.
      AppSettings.EnableSound = AppSettings.EnableSound ? 0 : 1;
      ShellUpdateSoundButton();
      break;
    default:
      break;
  }
  // The window is painted again once the menu closes; a game resumed by the command has just
  // taken the whole screen, and that paint draws the keypad of its orientation.
  ShellPaint();
}

void ShellWindowProc(const Message& message) {
  switch (message.Kind) {
    case MessageKind::Destroy:
      // Leaving: the display and the buttons go back to the system, and the program ends as
      // "Exit" does.
      if (!DisplayIsRaw && GXDisplayIsOpen()) {
        if (GXIsDrawing()) GXEndDraw();
        GXCloseDisplay();
      }
      GXCloseInput();
      Shell.MenuBarExists = false;
      Shell.WindowExists = false;
      PlatformPostMessage(MakeMessage(MessageKind::Quit));
      break;
    case MessageKind::KillFocus:
      PlatformReleaseAllKeys();
      if (RunState == Running && !ShellRunsUnfocused) GamePause();
      ShellPaint();
      break;
    case MessageKind::Paint:
      ShellPaint();
      break;
    case MessageKind::Close:
      if (ShellUnloadGame()) PlatformPostMessage(MakeMessage(MessageKind::Quit));
      break;
    case MessageKind::KeyDown:
      if (message.Param == AppSettings.ActiveKeys[KeyMenu] && !DeviceIsPocketPc() &&
          RunState == Running) {
        GamePause();
        ShellPaint();
      }
      break;
    case MessageKind::LButtonDown:
      PenDown(message.X, message.Y);
      ShellPaint();
      break;
    case MessageKind::LButtonUp:
      KeypadPenUp(message.X, message.Y);
      break;
    case MessageKind::Command:
      ShellCommand(static_cast<uint16_t>(message.Param));
      break;
    case MessageKind::DropFile:
      if (RunState == Running) GamePause();
      OpenRomPath(message.Path);
      break;
    case MessageKind::Quit:
      break;
  }
}

int32_t ShellCreateWindow() {
  const char* name = LoadStringResource(IDS_PRODUCT_NAME);
  Shell.ClassName = name;
  char title[64];
  std::snprintf(title, sizeof(title), "%s v%x.%.3x", name, kProgramVersion >> 12,
                kProgramVersion & 0xFFF);
  Shell.ProductTitle = title;
  if (Platform().ActivateOtherInstance(Shell.ClassName.c_str(), Shell.ProductTitle.c_str()))
    return 1;
  if (!Platform().CreateMainWindow()) return 1;
  Shell.Title = Shell.ProductTitle;
  Shell.WindowExists = true;
  CreateMenuBar();
  Shell.MenuBarVisible = Shell.MenuBarExists;
  DisplayInit();
  // On Pocket PC the window sits between the task bar and the menu bar.
  const bool pocketPc = DeviceIsPocketPc();
  Shell.ClientTop = pocketPc ? 26 : 0;
  Shell.ClientHeight = ShellScreenHeight() - (pocketPc ? 52 : 0);
  if (pocketPc) KeypadLayoutInit();
  return 0;
}

void ShellMessageLoop() {
  Message message;
  for (;;) {
    // SIGINT or SIGTERM: leave as "Exit" does.
    if (PlatformQuitRequested()) return;
    if (Platform().PeekMessage(&message)) {
      if (message.Kind == MessageKind::Quit) return;
      ShellWindowProc(message);
      continue;
    }
    if (RunState == Running) {
      if (RunLoopStep() == 0) Platform().Present();
      // A background write of the battery RAM failed: told once, the game paused.
      std::string failure;
      if (BatteryRamSaverTakeFailure(&failure))
        ShellTell(std::string(kBatteryRamFailedText) + "\n" + failure);
      PlatformSleep(1);
    } else {
      // Idle or paused: wait for the next event instead of spinning a core.
      Platform().WaitMessage(10);
    }
  }
}

void ShellTell(const std::string& text) {
  if (RunState == Running) GamePause();
  Platform().MessageBox(text.c_str());
  ShellPaint();
}

bool ShellUnloadGame() {
  if (RunState == Idle) {
    GameUnload();
    return true;
  }
  const bool keep = !Shell.UnloadRefused;
  if (GameUnload(keep) == 0) {
    Shell.UnloadRefused = false;
    return true;
  }
  if (!keep) {
    // Told a moment ago and asked again: the game goes without its battery RAM, which the
    // exit status says too.
    std::fprintf(stderr, "morvex: cannot write %s\n", Session.BatteryRamError.c_str());
    Shell.UnloadRefused = false;
    Shell.BatteryRamLost = true;
    return true;
  }
  Shell.UnloadRefused = true;
  ShellTell(std::string(kBatteryRamFailedText) + "\n" + Session.BatteryRamError);
  return false;
}

int32_t ShellShutdown() {
  // With a box the user can read, except when a signal asked to leave: nobody may be there.
  const bool tell = !PlatformQuitRequested() && Shell.WindowExists;
  int32_t status = 0;
  auto failed = [&](const char* what, const std::string& why) {
    std::fprintf(stderr, "morvex: cannot write %s\n", why.c_str());
    if (tell) Platform().MessageBox((std::string(what) + "\n" + why).c_str());
    status = 3;
  };
  if (GameUnload() != 0) failed(kBatteryRamFailedText, Session.BatteryRamError);
  if (Shell.BatteryRamLost) status = 3;
  const bool settingsFailed = SettingsSave() != 0;
  if ((PlatformSettingsSave() != 0 || settingsFailed) && !SettingsFilePath.empty())
    failed(kSettingsFailedText, SettingsFilePath + ": " + SettingsFileError);
  if (Shell.WindowExists) ShellWindowProc(MakeMessage(MessageKind::Destroy));
  Message m;
  while (Platform().PeekMessage(&m)) {
  }
  return status;
}

int32_t ShellMain(const std::string& romPath) {
  DetectDeviceKind();
  // The handheld program deleted a debug log in the current folder here; on a desktop that
  // could delete a user's file, so nothing is deleted.
  DetectDeviceQuirks();
  if (ShellCreateWindow() != 0) return 0;
  // After the window system is up, so these handlers are the ones in force.
  PlatformCatchQuitSignals();
  SettingsSetDefaults();
  SettingsLoad();
  ShellPaint();
  if (!romPath.empty()) OpenRomPath(romPath);
  ShellMessageLoop();
  return ShellShutdown();
}
