// Battery RAM written while the game runs: a second of emulated quiet after a change, or five
// seconds of changes without a pause, starts a background write of the file beside the
// cartridge; a game that leaves battery RAM alone is never written again; a failed write is
// told once for each run of failures. In the window a failed write is a message box, and an
// unload whose write fails keeps the game with its battery RAM until the same unload is asked
// for again; failed state, picture and settings writes are message boxes too.
#include "frontend/battery_ram_saver.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/save_state.h"
#include "frontend/file_select.h"
#include "frontend/screenshot.h"
#include "frontend_fixture.h"
#include "resources/resources.h"
#include "common/test_files.h"

namespace fs = std::filesystem;

namespace {

class BatteryRamSaverTest : public FrontendTest {
 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    dir_ = TestFolderCreate("saver");
    // "SAVEGAME" to battery RAM in its first frame, then busy work that never touches it.
    fs::copy_file(std::string(MORVEX_CART_DIR) + "/robust_sram.bin", dir_ / "game.bin");
    srm_ = dir_ / "game.srm";
  }
  void TearDown() override {
    FrontendTest::TearDown();
    fs::remove_all(dir_);
  }
  // Frames as the run loop emulates them; each returns with no write in flight.
  void Frames(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) EmulateFrame();
    BatteryRamSaverWait();
  }
  uint32_t Written() const { return BatteryRamSaverCounted().Written; }
  // A second of the game's own frames (the cartridge's region decides).
  uint32_t Second() const { return Machine.Misc.Pal ? 50 : 60; }
  fs::path dir_, srm_;
};

TEST_F(BatteryRamSaverTest, WrittenAfterASecondOfQuietAndNeverAgainWithoutAChange) {
  Start((dir_ / "game.bin").string());
  const uint32_t before = Written();
  Frames(Second() - 1);  // the change in frame 1, then quiet frames short of a second
  EXPECT_FALSE(fs::exists(srm_));
  Frames(2);
  EXPECT_EQ(Written(), before + 1);
  EXPECT_EQ(TestFileText(srm_).substr(0, 8), "SAVEGAME");
  EXPECT_EQ(fs::file_size(srm_), 0x4000u);
  Frames(10 * Second());
  EXPECT_EQ(Written(), before + 1) << "nothing changed";
  // A change by the game is written a second later.
  BusWrite8(0x200008, '!');
  Frames(Second() + 1);
  EXPECT_EQ(Written(), before + 2);
  EXPECT_EQ(TestFileText(srm_).substr(0, 9), "SAVEGAME!");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// A pause (or the window's focus lost) writes a change at once: the game may stay paused for
// long, and the host may go down meanwhile.
TEST_F(BatteryRamSaverTest, APauseWritesAChangeAtOnce) {
  Start((dir_ / "game.bin").string());
  Frames(3);
  EXPECT_FALSE(fs::exists(srm_));
  const uint32_t before = Written();
  GamePause();
  BatteryRamSaverWait();
  EXPECT_EQ(Written(), before + 1);
  EXPECT_EQ(TestFileText(srm_).substr(0, 8), "SAVEGAME");
  GameResume();
  GamePause();
  BatteryRamSaverWait();
  EXPECT_EQ(Written(), before + 1) << "nothing changed since";
}

// A game writing battery RAM every frame has it written every five seconds all the same.
TEST_F(BatteryRamSaverTest, ContinuousWritesAreWrittenEveryFiveSeconds) {
  Start((dir_ / "game.bin").string());
  const uint32_t before = Written();
  for (uint32_t frame = 1; frame <= 12 * Second(); ++frame) {
    BusWrite8(0x200010, static_cast<uint8_t>(frame));
    EmulateFrame();
  }
  BatteryRamSaverWait();
  EXPECT_EQ(Written(), before + 2);
  EXPECT_EQ(TestFileBytes(srm_)[0x10], static_cast<uint8_t>(10 * Second()));
}

TEST_F(BatteryRamSaverTest, AFailedWriteIsToldOncePerRunOfFailures) {
  fs::create_directories(dir_ / "ro");
  fs::copy_file(dir_ / "game.bin", dir_ / "ro" / "game.bin");
  const fs::path srm = dir_ / "ro" / "game.srm";
  { std::ofstream(srm) << "old"; }
  fs::permissions(srm, fs::perms(0444));
  Start((dir_ / "ro" / "game.bin").string());
  std::string told;
  Frames(Second() + 1);
  ASSERT_TRUE(BatteryRamSaverTakeFailure(&told));
  EXPECT_EQ(told, srm.string() + ": read-only file");
  EXPECT_FALSE(BatteryRamSaverTakeFailure(&told));
  BusWrite8(0x200008, '!');
  Frames(Second() + 1);
  EXPECT_FALSE(BatteryRamSaverTakeFailure(&told)) << "the same run of failures";
  // Writable again: the next write succeeds, and a later failure is told anew.
  fs::permissions(srm, fs::perms(0644));
  BusWrite8(0x200008, '?');
  Frames(Second() + 1);
  EXPECT_FALSE(BatteryRamSaverTakeFailure(&told));
  EXPECT_EQ(TestFileText(srm).substr(0, 9), "SAVEGAME?");
  fs::permissions(srm, fs::perms(0444));
  BusWrite8(0x200008, '#');
  Frames(Second() + 1);
  EXPECT_TRUE(BatteryRamSaverTakeFailure(&told));
  fs::permissions(srm, fs::perms(0644));
}

// "Exit" with battery RAM that cannot be written: the box, and the game stays paused with its
// battery RAM; made writable, "Exit" saves it; asked again at once, the program leaves without.
TEST_F(BatteryRamSaverTest, ExitKeepsTheGameWhenItsBatteryRamCannotBeWritten) {
  const std::string text = std::string(kBatteryRamFailedText) + "\n" + srm_.string() +
                           ": read-only file";
  for (const bool fix : {true, false}) {
    SCOPED_TRACE(fix ? "made writable" : "asked again");
    { std::ofstream(srm_) << "old"; }
    fs::permissions(srm_, fs::perms(0444));
    HeadlessPlatform.MessageBoxes.clear();
    PlatformClearPosted();
    Start((dir_ / "game.bin").string());
    Frames(2);
    Send(MessageKind::Command, ID_EXIT);
    EXPECT_EQ(HeadlessPlatform.MessageBoxes, std::vector<std::string>{text});
    EXPECT_EQ(RunState, Paused);
    EXPECT_NE(Machine.RomSize, 0u);
    Message m;
    EXPECT_FALSE(PlatformTakePosted(&m)) << "no Quit";
    if (fix) fs::permissions(srm_, fs::perms(0644));
    Send(MessageKind::Command, ID_EXIT);
    EXPECT_EQ(RunState, Idle);
    ASSERT_TRUE(PlatformTakePosted(&m));
    EXPECT_EQ(m.Kind, MessageKind::Quit);
    EXPECT_EQ(HeadlessPlatform.MessageBoxes.size(), 1u);
    EXPECT_EQ(TestFileText(srm_).substr(0, 8), fix ? "SAVEGAME" : "old");
    EXPECT_EQ(Shell.BatteryRamLost, !fix) << "the exit status will say so";
    fs::permissions(srm_, fs::perms(0644));
  }
}

// Save State, Grab Image and the settings at "Exit": each failure is a box naming the file and
// the reason; a state of another cartridge is refused with its own box.
TEST_F(BatteryRamSaverTest, FailedWritesOfTheOtherFilesAreMessageBoxes) {
  Start((dir_ / "game.bin").string());
  Frames(2);
  const fs::path missing = dir_ / "no" / "State.mds";
  GamePause();
  HeadlessPlatform.FileAnswers = {missing.string()};
  Send(MessageKind::Command, ID_SAVE_STATE);
  ASSERT_EQ(HeadlessPlatform.MessageBoxes.size(), 1u);
  EXPECT_EQ(HeadlessPlatform.MessageBoxes[0], std::string(kStateFailedText) + "\n" +
                                                  missing.string() +
                                                  ": No such file or directory");
  EXPECT_EQ(RunState, Running) << "the game goes on";

  PlatformSettings.RootFolder = (dir_ / "no").string();
  Send(MessageKind::Command, ID_GRAB_IMAGE);
  ASSERT_EQ(HeadlessPlatform.MessageBoxes.size(), 2u);
  EXPECT_EQ(HeadlessPlatform.MessageBoxes[1].rfind(std::string(kGrabFailedText) + "\n" +
                                                       (dir_ / "no" / "Screen000.tga").string(),
                                                   0),
            0u);

  // A state of another game.
  const fs::path other = dir_ / "other.mds";
  GamePause();
  HeadlessPlatform.FileAnswers = {other.string()};
  Send(MessageKind::Command, ID_SAVE_STATE);
  GameUnload();
  Start(SmokeCart());
  const std::vector<uint8_t> before = StateSaveBytes();
  GamePause();
  HeadlessPlatform.FileAnswers = {other.string()};
  Send(MessageKind::Command, ID_LOAD_STATE);
  ASSERT_EQ(HeadlessPlatform.MessageBoxes.size(), 3u);
  EXPECT_EQ(HeadlessPlatform.MessageBoxes[2], kStateOtherCartText);

  // The settings file in a folder that is a file: told at the end, with status 3.
  { std::ofstream(dir_ / "file") << "x"; }
  SettingsFilePath = (dir_ / "file" / "settings.ini").string();
  EXPECT_EQ(ShellShutdown(), 3);
  ASSERT_EQ(HeadlessPlatform.MessageBoxes.size(), 4u);
  EXPECT_EQ(HeadlessPlatform.MessageBoxes[3].rfind(std::string(kSettingsFailedText) + "\n" +
                                                       SettingsFilePath + ": ",
                                                   0),
            0u);
  SettingsFilePath.clear();
}

}  // namespace
