// SIGINT, SIGTERM and SIGHUP end the program as "Exit" does: the message loop and the headless
// frame loop stop between frames, the game is unloaded with its battery RAM saved, the settings
// are saved, and the exit status is 0. A second signal during a save leaves no temporary file;
// SIGKILL finds the battery RAM already written.
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/atomic_file.h"
#include "frontend_fixture.h"
#include "common/test_files.h"

extern char** environ;

namespace {

std::string TempPath(const std::string& name) {
  return TestTempPath("quit", name);
}

// The real program in headless mode on the robust_sram cartridge, told to run for a very long
// time (a hundred million frames) with its battery RAM in `srm` and its standard output into
// `out`, opened write-only with `openFlags` too; its process id, 0 when it did not start.
pid_t SpawnLongHeadlessRun(const std::string& srm, const char* out, int openFlags) {
  const std::string program = std::string(MORVEX_BIN_DIR) + "/morvex";
  const std::string cart = std::string(MORVEX_CART_DIR) + "/robust_sram.bin";
  const char* argv[] = {program.c_str(), "--headless", "--frames",   "100000000",
                        "--srm",         srm.c_str(),  cart.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | openFlags, 0644);
  pid_t pid = 0;
  const int failed =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(failed, 0);
  return failed == 0 ? pid : 0;
}

// True once the process has a handler of its own for the signal (bit signal - 1 of SigCgt).
bool Catches(pid_t pid, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
  }
  return false;
}

class QuitSignalTest : public FrontendTest, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    PlatformClearQuitRequest();
    signal(GetParam(), SIG_DFL);
    FrontendTest::TearDown();
  }
};

// A game running in the window: the signal lands between frames, the loop ends without any
// message, and the shut-down path saves the game's battery RAM beside the cartridge and
// writes the settings.
TEST_P(QuitSignalTest, MessageLoopLeavesAsExitDoes) {
  const std::string config = TempPath("settings.ini");
  const std::string cart = TempPath("game.bin");
  const std::string srm = TempPath("game.srm");
  std::remove(config.c_str());
  std::remove(srm.c_str());
  std::filesystem::copy_file(std::string(MORVEX_CART_DIR) + "/robust_sram.bin", cart,
                             std::filesystem::copy_options::overwrite_existing);
  SettingsFilePath = config;
  Start(cart);
  VirtualClockSet(RunLoopNextFrameTick());
  ASSERT_EQ(RunLoopStep(), 0);
  AppSettings.Landscape = 1;
  PlatformCatchQuitSignals();
  ASSERT_FALSE(PlatformQuitRequested());
  ASSERT_EQ(raise(GetParam()), 0);
  EXPECT_TRUE(PlatformQuitRequested());
  ShellMessageLoop();
  ShellShutdown();
  EXPECT_EQ(RunState, Idle);
  EXPECT_EQ(Machine.RomSize, 0u);
  EXPECT_NE(TestFileText(config).find("Landscape=1"), std::string::npos);
  EXPECT_EQ(TestFileText(srm).substr(0, 8), "SAVEGAME");
  SettingsFilePath.clear();
  for (const std::string& f : {config, cart, srm}) std::remove(f.c_str());
}

// The real program in headless mode, told to run for a very long time: the signal ends it
// with status 0, its summary and the battery RAM the game wrote.
TEST_P(QuitSignalTest, HeadlessRunEndsCleanlyWithItsBatteryRam) {
  const std::string out = TempPath("out.txt");
  const std::string srm = TempPath("game.srm");
  std::remove(srm.c_str());
  const pid_t pid = SpawnLongHeadlessRun(srm, out.c_str(), O_CREAT | O_TRUNC);
  ASSERT_NE(pid, 0);

  // The handler is in place before the first frame; until then the signal would kill it.
  int status = 0;
  bool ready = false;
  for (int i = 0; i < 4000 && !ready; ++i) {
    ready = Catches(pid, GetParam());
    if (!ready) {
      ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "morvex ended early: " << TestFileText(out);
      usleep(5000);
    }
  }
  ASSERT_TRUE(ready);
  ASSERT_EQ(kill(pid, GetParam()), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string summary = TestFileText(out);
  EXPECT_NE(summary.find("frames: "), std::string::npos) << summary;
  EXPECT_EQ(summary.find("frames: 100000000\n"), std::string::npos);
  const std::string saved = TestFileText(srm);
  EXPECT_EQ(saved.size(), 16384u);
  EXPECT_EQ(saved.substr(0, 8), "SAVEGAME");
  std::remove(srm.c_str());
  std::remove(out.c_str());
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(p.param == SIGINT    ? "Sigint"
                                              : p.param == SIGTERM ? "Sigterm"
                                                                   : "Sighup");
                         });

// A second signal while a save is being written ends the program by that signal, and the save's
// temporary file goes with it: the old file stays, nothing is left beside it.
TEST(QuitSignalDeathTest, SecondSignalDuringASaveLeavesNoTemporary) {
  const auto dir = TestFolderCreate("quit-second");
  const std::string srm = (dir / "game.srm").string();
  ASSERT_TRUE(WriteFileAtomically(srm, "old", 3));
  for (const int s : {SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          PlatformCatchQuitSignals();
          raise(s);  // the first: caught, the program on its way out
          AtomicFile out(srm);
          out.Write("half of a new file", 18);
          raise(s);
          std::exit(0);  // not reached
        },
        ::testing::KilledBySignal(s), "");
    EXPECT_EQ(TestFileText(srm), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
  }
  std::filesystem::remove_all(dir);
}

// SIGKILL, as a host crash or a power cut: the battery RAM the game wrote is in the file by
// then, written in the background a second of emulated time after the game's write.
TEST(QuitSignalKillTest, BatteryRamSurvivesSigkill) {
  const auto dir = TestFolderCreate("quit-kill");
  const std::string srm = (dir / "game.srm").string();
  const pid_t pid = SpawnLongHeadlessRun(srm, "/dev/null", 0);
  ASSERT_NE(pid, 0);
  // The file appears once written; the run goes on (a hundred million frames) until killed.
  for (int i = 0; i < 4000 && TestFileText(srm).size() != 16384; ++i) usleep(5000);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "morvex ended early";
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const std::string saved = TestFileText(srm);
  EXPECT_EQ(saved.size(), 16384u);
  EXPECT_EQ(saved.substr(0, 8), "SAVEGAME");
  std::filesystem::remove_all(dir);
}

}  // namespace
