// The application shell: start-up, the main window with its menu bar and toolbar, the
// commands, the idle and paused screens, and the message loop that also drives the game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/window_view.h"
#include "video/pixel.h"

enum : uint32_t { Idle = 0, Running = 1, Paused = 2 };
extern uint32_t RunState;
// Set while a debugger session is open: losing the focus (to the debugger's terminal) does not
// pause the game, which the client runs and stops.
extern bool ShellRunsUnfocused;

constexpr uint32_t kProgramVersion = 0x0051;

struct ShellRecord {
  bool WindowExists = false;
  bool MenuBarExists = false;
  bool MenuBarVisible = false;
  std::string ClassName;
  std::string ProductTitle;  // "Morvex v0.051"
  std::string Title;         // the window's title now
  std::vector<ShellMenuItem> Menu;
  std::vector<ShellToolButton> Toolbar;
  // The window's place on the device screen, in the screen's logical pixels.
  int32_t ClientTop = 0;
  int32_t ClientHeight = 0;
  // Cached text rectangles; bit 0 idle, bit 1 paused filled.
  uint32_t RectsFilled = 0;
  ShellRect IdleRect{};
  ShellRect PausedRect{};
  // What the last paint left in the window (shown while idle or paused).
  int32_t CanvasWidth = 0;
  int32_t CanvasHeight = 0;
  std::vector<DevicePixel> Canvas;
  std::vector<ScreenText> Texts;
  ScreenTurn Turn = ScreenTurn::Upright;
  // An unload was stopped because the battery RAM could not be written, and the game has not
  // run since: the next unload goes ahead whatever the write does.
  bool UnloadRefused = false;
  // A game was unloaded without its battery RAM written (the exit status says so).
  bool BatteryRamLost = false;
};
extern ShellRecord Shell;

// The window's messages for a file that could not be written; each is followed by a line
// naming the file and the reason.
constexpr const char* kBatteryRamFailedText = "Save Battery RAM Failed!";
constexpr const char* kStateFailedText = "Save State Failed!";
constexpr const char* kGrabFailedText = "Grab Image Failed!";
constexpr const char* kSettingsFailedText = "Save Settings Failed!";
// A state saved from another cartridge than the one running, refused.
constexpr const char* kStateOtherCartText = "Load State Failed!\nThe state is of another game.";

constexpr DevicePixel kShellBackground = 0x4208;  // colour 0x404040

// The device screen in the logical pixels windows and taps use (a 480-pixel display counts
// as 240 x 320, as on the handheld).
int32_t ShellScreenWidth();
int32_t ShellScreenHeight();

int32_t ShellCreateWindow();
void ShellWindowProc(const Message& message);
void ShellCommand(uint16_t command);
void ShellPaint();
// Runs until a Quit message; the idle branch drives the game while it runs.
void ShellMessageLoop();
// Program entry after the command line: the whole life of the window mode. romPath, when
// not empty, is started as "Load Rom..." would.
int32_t ShellMain(const std::string& romPath);
// After the loop: unload, save the settings, destroy the window. 0, or 3 when the battery RAM
// (now or at an earlier unload) or the settings could not be written (told on standard error, and in a message box unless a
// signal ended the loop).
int32_t ShellShutdown();
// The game's unload the user asked for (another cartridge, "Exit", the window closed). When
// the battery RAM cannot be written the user is told and the game stays, paused, with its
// battery RAM, so that the folder can be made writable and the unload tried again; asked again
// before the game runs, the unload goes ahead. True when the game was unloaded.
bool ShellUnloadGame();
// Shows text as a message box, after pausing a running game.
void ShellTell(const std::string& text);

bool ShellMenuGrayed(uint16_t command);
void ShellSetMenuGrayed(uint16_t command, bool grayed);
ShellToolButton* ShellToolButtonFor(uint16_t command);
// A successful ROM choice: the game's File items and toolbar buttons become usable.
void ShellEnableGameCommands();
// The sound button's image and check state from EnableSound.
void ShellUpdateSoundButton();
