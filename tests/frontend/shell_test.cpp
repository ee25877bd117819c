// The shell and the display session on the headless back end: start-up, commands, taps,
// painting, the sound button, resume's audio reconciliation, unloading and exit.
#include "frontend/shell.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "frontend/dialog.h"
#include "frontend_fixture.h"
#include "resources/resources.h"

namespace {

// Drives the shell as a user would, by sending window messages to it on the headless platform, and
// reads the outcome from the global records. Most tests start a game, pause it, change a setting
// or send a command, and then check the run state, the display, the audio or the files written.
// File dialogs take their result from FileAnswers and other dialogs run DialogScript, so both have
// to be set before the command is sent. Much of a setting's effect is held back until the game
// resumes, which is why many checks come in pairs, before and after. Platform hooks, paths and
// flags outlive a test, so those that change them put them back.
class ShellTest : public FrontendTest {};

TEST_F(ShellTest, WindowStartsIdleWithGameCommandsGrayed) {
  EXPECT_EQ(Shell.ProductTitle, "Morvex v0.051");
  EXPECT_EQ(Shell.Title, "Morvex v0.051");
  EXPECT_EQ(Shell.ClassName, "Morvex");
  EXPECT_TRUE(Shell.MenuBarVisible);
  // These commands need a loaded game. The next list holds those that work without one.
  for (uint16_t c : {ID_RESUME, ID_RESET, ID_LOAD_STATE, ID_SAVE_STATE, ID_GRAB_IMAGE})
    EXPECT_TRUE(ShellMenuGrayed(c)) << c;
  for (uint16_t c : {ID_LOAD_ROM, ID_EXIT, ID_DISPLAY, ID_SOUND, ID_KEYS})
    EXPECT_FALSE(ShellMenuGrayed(c)) << c;
  ASSERT_EQ(Shell.Toolbar.size(), 5u);
  EXPECT_EQ(Shell.Toolbar[0].Image, 11);
  EXPECT_TRUE(Shell.Toolbar[0].Enabled);
  EXPECT_EQ(Shell.Toolbar[2].Command, 0);  // separator
  for (uint16_t c : {ID_SOUND_TOGGLE, ID_LOAD_STATE, ID_SAVE_STATE})
    EXPECT_FALSE(ShellToolButtonFor(c)->Enabled) << c;
  // The display was found and, on Pocket PC, the keypad laid out.
  EXPECT_NE(DisplayPointer, nullptr);
  EXPECT_EQ(KeypadLayout.Portrait[KeyA].Half, 20u);
}

// A second copy, or a window that cannot be made: the program ends at once, with no window
// and no settings read or written.
TEST_F(ShellTest, NoWindowMeansNoProgram) {
  // The first pass has another copy running, the second has window creation fail; just one of the
  // two obstacles is set in each pass.
  for (int second : {1, 0}) {
    // The fixture has already made a window, so the record is emptied first; what it holds
    // afterwards can only come from ShellMain.
    Shell = ShellRecord{};
    HeadlessPlatform.OtherInstanceRunning = second;
    HeadlessPlatform.WindowFails = !second;
    // Differs from the default of 0, so loading the defaults would be noticed.
    AppSettings.Landscape = 1;
    EXPECT_EQ(ShellMain(""), 0);
    EXPECT_FALSE(Shell.WindowExists);
    EXPECT_TRUE(Shell.Menu.empty());
    EXPECT_EQ(AppSettings.Landscape, 1);  // defaults never loaded
  }
}

TEST_F(ShellTest, IdleScreenShowsTheProductLine) {
  ShellPaint();
  // Painting records each text it draws with its format, rectangle and colours, so the screen can
  // be checked without reading glyphs.
  ASSERT_EQ(Shell.Texts.size(), 1u);
  EXPECT_EQ(Shell.Texts[0].Text, "Morvex New Version by Tellan");
  EXPECT_EQ(Shell.Texts[0].Format, DtSingleLine | DtBottom | DtRight);
  EXPECT_EQ(Shell.Texts[0].Rect.Right, 240);
  // The text area ends 54 rows above the foot of the 320-row display, at 266.
  EXPECT_EQ(Shell.Texts[0].Rect.Bottom, 320 - 54);
  EXPECT_EQ(Shell.Texts[0].Background, kShellBackground);
  ASSERT_FALSE(Shell.Canvas.empty());
  EXPECT_EQ(Shell.Canvas[0], kShellBackground);
}

TEST_F(ShellTest, LoadRomStartsTheGameAndEnablesItsCommands) {
  // The answer has to be queued first, because the dialog opens and closes inside Send.
  HeadlessPlatform.FileAnswers = {SmokeCart()};
  Send(MessageKind::Command, ID_LOAD_ROM);
  ASSERT_EQ(RunState, Running);
  EXPECT_EQ(HeadlessPlatform.FileDialogsShown, std::vector<int32_t>{0});
  // The folder of the chosen file is remembered for the next dialog.
  EXPECT_EQ(AppSettings.RomInitDir, MORVEX_CART_DIR);
  EXPECT_EQ(RomPath, SmokeCart());
  EXPECT_FALSE(Shell.MenuBarVisible);
  EXPECT_EQ(Shell.Title, "");
  EXPECT_NE(Machine.RomSize, 0u);
  EXPECT_TRUE(GXInputIsOpen());
  EXPECT_TRUE(HeadlessPlatform.ScreenSaverInhibited);
  for (uint16_t c : {ID_RESUME, ID_RESET, ID_LOAD_STATE, ID_SAVE_STATE, ID_GRAB_IMAGE})
    EXPECT_FALSE(ShellMenuGrayed(c)) << c;
  EXPECT_TRUE(ShellToolButtonFor(ID_SOUND_TOGGLE)->Enabled);
  // With the default settings both sound chips, the Z80, stereo, the six-button pad and shadow are
  // on. The mask leaves bits above the low seven out of the comparison.
  EXPECT_EQ(CoreOptions & 0x7F, OptFm | OptPsg | OptZ80 | OptStereo | OptSixButton | OptShadow);
}

TEST_F(ShellTest, CancelledOpenRomChangesNothing) {
  Start();
  GamePause();
  // An empty answer stands for a cancelled dialog. The folder is given a value of its own, so that
  // overwriting it would show.
  AppSettings.RomInitDir = "/somewhere";
  HeadlessPlatform.FileAnswers = {""};
  Send(MessageKind::Command, ID_LOAD_ROM);
  EXPECT_EQ(RunState, Paused);
  EXPECT_EQ(AppSettings.RomInitDir, "/somewhere");
  EXPECT_EQ(RomPath, SmokeCart());
}

TEST_F(ShellTest, UnloadableCartridgeSaysSoAndStaysIdle) {
  const std::string bad = std::string(MORVEX_BIN_DIR) + "/shell_test_not_a_rom.bin";
  // The file must not exist, so that the dialog succeeds and the load after it fails.
  std::remove(bad.c_str());
  HeadlessPlatform.FileAnswers = {bad};
  Send(MessageKind::Command, ID_LOAD_ROM);
  EXPECT_EQ(RunState, Idle);
  EXPECT_EQ(HeadlessPlatform.MessageBoxes, std::vector<std::string>{"Load Rom Failed!"});
  EXPECT_EQ(Machine.RomSize, 0u);
  EXPECT_EQ(AudioCurrentBuffer(), nullptr);
  // Resume, Reset and the state commands do nothing without a game.
  for (uint16_t c : {ID_RESUME, ID_RESET, ID_SAVE_STATE}) {
    Send(MessageKind::Command, c);
    EXPECT_EQ(RunState, Idle) << c;
  }
}

TEST_F(ShellTest, TapOutsideTheKeypadTogglesPause) {
  Start();
  // This point is off the keypad, so the tap goes to the pause toggle; the one at row 293 further
  // down lands on A.
  Send(MessageKind::LButtonDown, 0, 127, 150);
  EXPECT_EQ(RunState, Paused);
  EXPECT_TRUE(Shell.MenuBarVisible);
  EXPECT_EQ(Shell.Title, "Morvex v0.051");
  EXPECT_FALSE(GXInputIsOpen());
  EXPECT_FALSE(HeadlessPlatform.ScreenSaverInhibited);
  // The paused window starts below the 26-row bar at the top and ends 26 rows above the foot of
  // the display: 320 - 26 - 26 = 268.
  EXPECT_EQ(Shell.ClientTop, 26);
  EXPECT_EQ(Shell.ClientHeight, 268);
  Send(MessageKind::LButtonDown, 0, 127, 150);
  EXPECT_EQ(RunState, Running);
  // A keypad tap presses A instead.
  Send(MessageKind::LButtonDown, 0, 127, 293);
  EXPECT_EQ(RunState, Running);
  EXPECT_EQ(KeypadBits, 1u << KeyA);
  // Releasing the tap clears the bit, otherwise A would stay pressed.
  Send(MessageKind::LButtonUp, 0, 127, 293);
  EXPECT_EQ(KeypadBits, 0u);
}

// Every way back into the game draws the keypad of the orientation chosen while paused.
class ResumeKeypadTest : public ShellTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(ResumeKeypadTest, ResumedGameShowsTheKeypadOfItsOrientation) {
  AppSettings.PortraitFullScreen = 0;
  Start();
  Send(MessageKind::LButtonDown, 0, 127, 150);
  ASSERT_EQ(RunState, Paused);
  // Changed directly in the settings while paused, so only the resume can bring the display into
  // the new orientation.
  AppSettings.Landscape = 1;
  AppSettings.LandscapeLeft = 1;
  HeadlessPlatform.FileAnswers = {""};  // the state commands' dialog is cancelled
  if (GetParam() == 0)
    Send(MessageKind::LButtonDown, 0, 127, 150);
  else
    Send(MessageKind::Command, GetParam());
  ASSERT_EQ(RunState, Running);
  // The reference picture. The loops compare it pixel by pixel with the display, where the
  // keypad's left edge is at column 30.
  const ImageResource* img = LoadImageResource(IDB_KEYPAD_LANDSCAPE);
  ASSERT_NE(img, nullptr);
  // Counting the differences gives one failure with a number in place of one for each pixel.
  int32_t differing = 0;
  for (int32_t y = 0; y < img->Height; ++y)
    for (int32_t x = 0; x < img->Width; ++x) {
      // The display is addressed in bytes and its pitches can be negative, so the pixel is copied
      // out rather than read through a pixel pointer.
      DevicePixel p;
      std::memcpy(
          &p, DisplayPointer + y * DisplayGeometry.YPitch + (30 + x) * DisplayGeometry.XPitch, 2);
      differing += p != img->Pixels[static_cast<size_t>(y) * img->Width + x];
    }
  EXPECT_EQ(differing, 0);
}

// 0 stands for a tap on the paused screen.
INSTANTIATE_TEST_SUITE_P(Ways, ResumeKeypadTest,
                         ::testing::Values(uint16_t{0}, ID_RESUME, ID_RESET, ID_LOAD_STATE,
                                           ID_SAVE_STATE));

TEST_F(ShellTest, MenuKeyPausesOnlyOffPocketPc) {
  Start();
  Send(MessageKind::KeyDown, AppSettings.ActiveKeys[KeyMenu]);
  EXPECT_EQ(RunState, Running);
  // Starts again on the other device, where the menu key does pause. Key 0x41 is sent first to
  // show that an ordinary key does not.
  Fresh("smartphone");
  Start();
  Send(MessageKind::KeyDown, 0x41);
  EXPECT_EQ(RunState, Running);
  Send(MessageKind::KeyDown, AppSettings.ActiveKeys[KeyMenu]);
  EXPECT_EQ(RunState, Paused);
  // The small display's paused window is not moved off Pocket PC.
  EXPECT_EQ(Shell.ClientTop, 0);
}

TEST_F(ShellTest, LosingFocusPauses) {
  Start();
  // Held down when the focus goes. Its release would be sent to another window, so the shell has
  // to let go of it or it would stay pressed after the resume.
  PlatformSetKey(0x26, true);
  Send(MessageKind::KillFocus);
  EXPECT_EQ(RunState, Paused);
  EXPECT_FALSE(PlatformKeyDown(0x26));
}

// With a debugger's session the focus goes to its terminal: the game runs on (the keys are
// still let go).
TEST_F(ShellTest, LosingFocusToADebuggerKeepsTheGameRunning) {
  Start();
  ShellRunsUnfocused = true;
  PlatformSetKey(0x26, true);
  Send(MessageKind::KillFocus);
  // Put back at once, because the flag is global and would keep later tests from pausing on lost
  // focus.
  ShellRunsUnfocused = false;
  EXPECT_EQ(RunState, Running);
  EXPECT_FALSE(PlatformKeyDown(0x26));
}

// The paused screen: the snapshot of the last frame from row 26, and the paused line.
TEST_F(ShellTest, PausedScreenShowsTheSnapshotAndText) {
  Start();
  const DisplayGeometryRecord& g = DisplayGeometry;
  for (uint32_t y = 0; y < g.Height; ++y)
    for (uint32_t x = 0; x < g.Width; ++x) {
      // Each pixel encodes its own place: row 5, column 7 holds 5 * 256 + 7 = 1287. Columns stay
      // below 240 and never spill into the row part; the row part repeats after 256 rows, well
      // beyond those checked.
      const DevicePixel p = static_cast<DevicePixel>(y * 256 + x);
      std::memcpy(DisplayPointer + y * g.YPitch + x * g.XPitch, &p, 2);
    }
  GamePause();
  ASSERT_EQ(Session.SnapshotWidth, 240);
  // The snapshot starts at display row 0 and reaches to the foot of the paused window, 26 + 268 =
  // 294.
  ASSERT_EQ(Session.SnapshotHeight, 294);
  EXPECT_EQ(Session.Snapshot[5 * 240 + 7], 5 * 256 + 7);
  ShellPaint();
  ASSERT_EQ(Shell.CanvasWidth, 240);
  // Painting skips the snapshot's first 26 rows, so canvas row 0 shows display row 26 and canvas
  // row 10 shows row 36.
  EXPECT_EQ(Shell.Canvas[0], 26 * 256);
  EXPECT_EQ(Shell.Canvas[10 * 240 + 3], 36 * 256 + 3);
  ASSERT_EQ(Shell.Texts.size(), 1u);
  EXPECT_EQ(Shell.Texts[0].Text, "Game paused.");
  EXPECT_EQ(Shell.Texts[0].Format, DtSingleLine | DtVCenter | DtCenter);
  EXPECT_EQ(Shell.Texts[0].Colour, 0xFFFF);
  EXPECT_EQ(Shell.Texts[0].Background, 0x0000);
}

// A panel mounted rotated still gives an upright snapshot, read inside its memory.
TEST_F(ShellTest, SnapshotOfARotatedPanelIsUpright) {
  Fresh("rotated");
  Start();
  const DisplayGeometryRecord& g = DisplayGeometry;
  // One step to the right goes back 640 bytes, a column of 320 two-byte pixels. A snapshot that
  // assumed rows in memory order would read the wrong pixels or leave the display's memory.
  ASSERT_EQ(g.XPitch, -640);
  const DevicePixel p = 0x1234;
  std::memcpy(DisplayPointer + 3 * g.YPitch + 200 * g.XPitch, &p, 2);
  GamePause();
  // Display column 200 of row 3 is entry 3 * 240 + 200 = 920 of the upright snapshot.
  EXPECT_EQ(Session.Snapshot[3 * 240 + 200], 0x1234);
}

// Where a display pixel shows on the paused screen, on every kind of display memory: from
// row 26 on Pocket PC, halved from row 52 on the 480-pixel display, from row 0 elsewhere, and
// across the display's whole width; the DRAM display is fetched for the snapshot alone.
struct SnapshotCase {
  const char* profile;
  int32_t x, y;  // display pixel
  int32_t canvasX, canvasY;
};

class PausedScreenTest : public ShellTest, public ::testing::WithParamInterface<SnapshotCase> {};

TEST_P(PausedScreenTest, DisplayPixelLandsOnThePausedScreen) {
  const SnapshotCase c = GetParam();
  Fresh(c.profile);
  Start();
  const DeviceProfile& p = CurrentDeviceProfile();
  const DevicePixel mark = 0xF81F;
  // Written through the device's own origin and pitches, because DisplayPointer is null on the
  // DRAM display outside a drawing bracket.
  std::memcpy(DeviceDisplayOrigin() + c.y * p.YPitch + c.x * p.XPitch, &mark, 2);
  GamePause();
  ShellPaint();
  // The canvas size depends on the profile, so both bounds are checked before the index below is
  // used.
  ASSERT_GT(Shell.CanvasWidth, c.canvasX);
  ASSERT_GT(Shell.CanvasHeight, c.canvasY);
  EXPECT_EQ(Shell.Canvas[static_cast<size_t>(c.canvasY) * Shell.CanvasWidth + c.canvasX], mark);
  // Taking the snapshot may have to open a drawing bracket; it must be closed again by now.
  EXPECT_FALSE(GXIsDrawing());
}

// The canvas position follows from the display pixel: row 30 less 26 is 4 on Pocket PC, on the vga
// display column 20 / 2 is 10 and row (72 - 52) / 2 is 10, and the other two keep their
// coordinates.
INSTANTIATE_TEST_SUITE_P(Displays, PausedScreenTest,
                         ::testing::Values(SnapshotCase{"pocketpc", 7, 30, 7, 4},
                                           SnapshotCase{"rotated", 7, 30, 7, 4},
                                           SnapshotCase{"vga", 20, 72, 10, 10},
                                           SnapshotCase{"smartphone", 7, 30, 7, 30},
                                           SnapshotCase{"desktop", 300, 100, 300, 100}));

TEST_F(ShellTest, SoundButtonWhilePausedWaitsForResume) {
  Start();
  GamePause();
  ASSERT_NE(AudioCurrentBuffer(), nullptr);
  // While paused the button changes only the setting and its own look. The audio device is closed
  // and the two sound chips are switched off in the core at the resume.
  Send(MessageKind::Command, ID_SOUND_TOGGLE);
  EXPECT_EQ(AppSettings.EnableSound, 0);
  EXPECT_EQ(ShellToolButtonFor(ID_SOUND_TOGGLE)->Image, 1);
  EXPECT_TRUE(ShellToolButtonFor(ID_SOUND_TOGGLE)->Checked);
  EXPECT_NE(AudioCurrentBuffer(), nullptr);  // nothing audible changes yet
  Send(MessageKind::Command, ID_RESUME);
  EXPECT_EQ(RunState, Running);
  EXPECT_EQ(AudioCurrentBuffer(), nullptr);
  EXPECT_EQ(CoreOptions & (OptFm | OptPsg), 0u);
}

// One change made while paused. The frame size is the rate divided by the frame rate and rounded
// down, with a limit of 0 counting as 60.
struct ResumeCase {
  const char* what;
  int32_t rate;
  int32_t fps;
  uint8_t stereo;
  // Whether the resume must open the audio device afresh.
  bool reopened;
  uint32_t frameSamples;
};

class ResumeAudioTest : public ShellTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeAudioTest, ReopensOnlyForNewSizes) {
  const ResumeCase c = GetParam();
  AppSettings.SoundSampleRate = 22050;
  Start();
  GamePause();
  int16_t* before = AudioCurrentBuffer();
  // Serves as a marker: reopening puts the index back to 0, while a device left alone keeps the 3.
  Audio.AudioIndex = 3;  // a ring in use
  ASSERT_NE(before, nullptr);
  AppSettings.SoundSampleRate = c.rate;
  AppSettings.FPSLimit = c.fps;
  AppSettings.SoundStereo = c.stereo;
  GameResume();
  EXPECT_EQ(Audio.AudioIndex == 0, c.reopened) << c.what;
  EXPECT_EQ(Audio.FrameSamples, c.frameSamples) << c.what;
  EXPECT_EQ(Audio.Channels, c.stereo ? 2u : 1u) << c.what;
  EXPECT_EQ(SampleRate, static_cast<uint32_t>(c.rate));
  EXPECT_EQ((CoreOptions & OptStereo) != 0, c.stereo != 0);
}

// 22050 / 60 = 367.5 gives 367, and both 44100 / 60 and 22050 / 30 give 735. Mono keeps the 367
// but halves the channels, so the buffers still change size; a limit of 60 asks for the same size
// as no limit.
INSTANTIATE_TEST_SUITE_P(Changes, ResumeAudioTest,
                         ::testing::Values(ResumeCase{"nothing", 22050, 0, 1, false, 367},
                                           ResumeCase{"rate", 44100, 0, 1, true, 735},
                                           ResumeCase{"fps limit", 22050, 30, 1, true, 735},
                                           ResumeCase{"sixty is no change", 22050, 60, 1, false,
                                                      367},
                                           ResumeCase{"mono", 22050, 0, 0, true, 367}));

TEST_F(ShellTest, SoundTurnedOnAtResumeOpensAudio) {
  AppSettings.EnableSound = 0;
  Start();
  EXPECT_EQ(AudioCurrentBuffer(), nullptr);
  GamePause();
  AppSettings.EnableSound = 1;
  AppSettings.SoundSampleRate = 8000;
  GameResume();
  EXPECT_NE(AudioCurrentBuffer(), nullptr);
  // 8000 / 60 = 133.3, rounded down.
  EXPECT_EQ(Audio.FrameSamples, 133u);
  EXPECT_EQ(CoreOptions & (OptFm | OptPsg), OptFm | OptPsg);
}

TEST_F(ShellTest, StateCommandsResumeWhateverHappens) {
  Start();
  for (uint16_t command : {ID_SAVE_STATE, ID_LOAD_STATE}) {
    GamePause();
    HeadlessPlatform.FileAnswers = {""};  // cancelled
    Send(MessageKind::Command, command);
    EXPECT_EQ(RunState, Running);
    GamePause();
    // The dialog succeeds here but the file behind it cannot be opened, so this takes the path
    // after the dialog; the game must go on from there as well.
    HeadlessPlatform.FileAnswers = {"/nonexistent/dir/x.mds"};  // cannot be opened
    Send(MessageKind::Command, command);
    EXPECT_EQ(RunState, Running);
    EXPECT_NE(Machine.RomSize, 0u);
  }
  // 1 marks a dialog for saving and 0 one for opening; each command showed its dialog twice.
  EXPECT_EQ(HeadlessPlatform.FileDialogsShown, (std::vector<int32_t>{1, 1, 0, 0}));
}

TEST_F(ShellTest, SaveStateProposesStateMdsInTheRomFolder) {
  Start();
  AppSettings.RomInitDir = "/roms";
  GamePause();
  HeadlessPlatform.FileAnswers = {""};
  Send(MessageKind::Command, ID_SAVE_STATE);
  EXPECT_EQ(HeadlessPlatform.LastFileProposed, "State.mds");
  EXPECT_EQ(HeadlessPlatform.LastFileFolder, "/roms");
  // The cancelled save has resumed the game, so it is paused again before the next command.
  GamePause();
  Send(MessageKind::Command, ID_LOAD_STATE);
  EXPECT_EQ(HeadlessPlatform.LastFileProposed, "");
  GamePause();
  Send(MessageKind::Command, ID_LOAD_ROM);
  EXPECT_EQ(HeadlessPlatform.LastFileTitle, "Open ROM");
}

// A state saved and loaded through the commands brings the machine back; a refused file
// changes nothing.
TEST_F(ShellTest, StateRoundTripThroughTheCommands) {
  const std::string state = std::string(MORVEX_BIN_DIR) + "/shell_test_state.mds";
  const std::string junk = std::string(MORVEX_BIN_DIR) + "/shell_test_junk.mds";
  // A file left by an earlier run would satisfy the existence check below without a save.
  std::remove(state.c_str());
  { std::ofstream(junk) << "not a state"; }
  Start();
  Machine.Ram[10] = 0x1234;
  GamePause();
  HeadlessPlatform.FileAnswers = {state};
  Send(MessageKind::Command, ID_SAVE_STATE);
  ASSERT_TRUE(std::filesystem::exists(state));
  // Overwrites the saved value, so the refused file must leave 0x5678 and only the real state can
  // bring 0x1234 back.
  Machine.Ram[10] = 0x5678;
  GamePause();
  HeadlessPlatform.FileAnswers = {junk};
  Send(MessageKind::Command, ID_LOAD_STATE);
  EXPECT_EQ(Machine.Ram[10], 0x5678);
  GamePause();
  HeadlessPlatform.FileAnswers = {state};
  Send(MessageKind::Command, ID_LOAD_STATE);
  EXPECT_EQ(Machine.Ram[10], 0x1234);
  EXPECT_EQ(RunState, Running);
  std::remove(state.c_str());
  std::remove(junk.c_str());
}

// Choosing a second cartridge unloads the first, whose battery RAM is written beside it.
TEST_F(ShellTest, NewRomSavesTheFirstGamesBatteryRam) {
  // The battery RAM is written beside the cartridge, so the test plays a copy in a folder of its
  // own and leaves the cartridge folder as it was.
  const std::filesystem::path dir = std::filesystem::path(MORVEX_BIN_DIR) / "shell_test_sram";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path first = dir / "first.bin";
  std::filesystem::copy_file(std::string(MORVEX_CART_DIR) + "/frontend_window.bin", first);
  Start(first.string());
  // Without battery RAM there would be nothing to save, and the file expected below would never
  // appear.
  ASSERT_NE(BatteryRam.Data, nullptr);
  GamePause();
  HeadlessPlatform.FileAnswers = {SmokeCart()};
  Send(MessageKind::Command, ID_LOAD_ROM);
  EXPECT_TRUE(std::filesystem::exists(dir / "first.srm"));
  EXPECT_EQ(RomPath, SmokeCart());
  EXPECT_EQ(RunState, Running);
  std::filesystem::remove_all(dir);
}

TEST_F(ShellTest, DialogsLeaveTheGamePausedAndApplyAtResume) {
  Start();
  GamePause();
  // Runs while the dialog is open, inside the Send below: it picks an option and then confirms.
  HeadlessPlatform.DialogScript = [](Dialog& d) {
    DialogClick(d, 1029);  // Landscape Left
    DialogMenuCommand(d, ID_DIALOG_OK);
  };
  Send(MessageKind::Command, ID_DISPLAY);
  EXPECT_EQ(RunState, Paused);
  EXPECT_EQ(AppSettings.Landscape, 1);
  // The setting is already stored, but the screen turns only at the resume.
  EXPECT_EQ(Shell.Turn, ScreenTurn::Upright);
  const uint32_t up = AppSettings.Keys[KeyUp];
  Send(MessageKind::LButtonDown, 0, 120, 150);
  EXPECT_EQ(RunState, Running);
  EXPECT_EQ(Shell.Turn, ScreenTurn::Clockwise);
  // Keys keeps the configured codes and ActiveKeys holds them as turned with the screen. After a
  // clockwise turn the key set for up acts as right.
  EXPECT_EQ(AppSettings.ActiveKeys[KeyRight], up);
}

TEST_F(ShellTest, DroppedFileReplacesTheGame) {
  Start();
  Message drop = MakeMessage(MessageKind::DropFile);
  drop.Path = SmokeCart();
  // Emptied so that the folder found afterwards must come from the dropped path.
  AppSettings.RomInitDir.clear();
  // The path travels in the message itself, so the message is handed to the window procedure
  // directly.
  ShellWindowProc(drop);
  EXPECT_EQ(RunState, Running);
  EXPECT_EQ(RomPath, SmokeCart());
  EXPECT_EQ(AppSettings.RomInitDir, MORVEX_CART_DIR);
}

// Exit, from the menu or by closing the window: the loop ends, the game is unloaded and the
// settings are written.
TEST_F(ShellTest, ExitUnloadsAndSavesTheSettings) {
  const std::string config = std::string(MORVEX_BIN_DIR) + "/shell_test_settings.ini";
  std::remove(config.c_str());
  SettingsFilePath = config;
  Start();
  GamePause();
  AppSettings.Landscape = 1;
  // Posted, not sent: the loop has to take it from the queue and end because of it.
  PlatformPostMessage(MakeMessage(MessageKind::Command, ID_EXIT));
  ShellMessageLoop();
  // Comes after the loop, as unloading the game and writing the settings happen here; the file is
  // read only after that.
  ShellShutdown();
  EXPECT_EQ(RunState, Idle);
  EXPECT_EQ(Machine.RomSize, 0u);
  EXPECT_FALSE(Shell.WindowExists);
  std::ifstream in(config);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Landscape=1"), std::string::npos);
  // Cleared before the file is removed, so that nothing run later writes it again.
  SettingsFilePath.clear();
  std::remove(config.c_str());
}

// While idle or paused the loop waits for events instead of spinning.
TEST_F(ShellTest, IdleLoopWaitsForMessages) {
  // A local struct can hold a static function, which fits the table's plain function pointer.
  // Posted messages still go first; once the loop has waited three times, the made-up Quit ends
  // it.
  struct Script {
    static bool Peek(Message* m) {
      if (PlatformTakePosted(m)) return true;
      if (HeadlessPlatform.Waits >= 3) {
        *m = MakeMessage(MessageKind::Quit);
        return true;
      }
      return false;
    }
  };
  // A changed copy, so the shared table stays as it is. The copy lives on this stack frame, so the
  // shared one is installed again before the test returns.
  PlatformOps ops = HeadlessPlatformOps;
  ops.PeekMessage = Script::Peek;
  PlatformInstall(&ops);
  ShellMessageLoop();
  EXPECT_EQ(HeadlessPlatform.Waits, 3u);
  // Waiting for events must not be done by sleeping in steps, which would show up on the virtual
  // clock.
  EXPECT_EQ(VirtualClockSleptMs(), 0u);
  PlatformInstall(&HeadlessPlatformOps);
}

TEST_F(ShellTest, WindowDestroyedFromOutsideEndsTheLoop) {
  Start();
  Send(MessageKind::Destroy);
  EXPECT_FALSE(GXDisplayIsOpen());
  Message m;
  // Destroying the window closes the display and posts Quit, the message that makes the loop end.
  ASSERT_TRUE(PlatformTakePosted(&m));
  EXPECT_EQ(m.Kind, MessageKind::Quit);
}

TEST_F(ShellTest, GrabImageWritesTheNextScreenshot) {
  const std::filesystem::path dir = std::filesystem::path(MORVEX_BIN_DIR) / "shell_test_root";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Screenshots go to the root folder, so an empty one of the test's own makes every file in it a
  // result.
  PlatformSettings.RootFolder = dir.string();
  Start();
  GamePause();
  Send(MessageKind::Command, ID_GRAB_IMAGE);
  EXPECT_EQ(RunState, Paused);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().extension(), ".tga");
    // An 18-byte header and three bytes for each pixel: 18 + 230400 = 230418. The check does not
    // depend on the number in the file's name.
    EXPECT_EQ(entry.file_size(), 18u + 240 * 320 * 3);
    ++files;
  }
  EXPECT_EQ(files, 1);
  // Takes the root folder setting away from the folder that is removed next.
  PlatformSettingsSetDefaults();
  std::filesystem::remove_all(dir);
}

}  // namespace
