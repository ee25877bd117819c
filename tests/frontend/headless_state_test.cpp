// The headless mode's state and battery-RAM options: --save-state at the end, --load-state
// before the first frame (a state of another cartridge only with --force-state), --srm loaded
// at attach and saved at unload, the output rules for links, devices, FIFOs, read-only files
// and full or read-only file systems, and exit status 3 with a message when a state is refused
// or unreadable or a file cannot be written.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "frontend/headless.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int status;
  std::string out, err;
};

RunResult RunHeadless(const HeadlessOptions& o) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = HeadlessRun(o, out, err);
  return {status, TestStreamText(out), TestStreamText(err)};
}

std::string Line(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + ": ");
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

class HeadlessStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("morvex-headless-state-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  HeadlessOptions Options(const char* cart, uint32_t frames) {
    HeadlessOptions o;
    o.rom = std::string(MORVEX_CART_DIR) + "/" + cart;
    o.frames = frames;
    return o;
  }
  fs::path dir_;
};

// 30 frames, save, then 20 frames from the state give the picture of 50 frames in one run.
TEST_F(HeadlessStateTest, StateSavedAtTheEndResumesTheRun) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "accurate");
    const std::string state = (dir_ / "mid.mds").string();
    HeadlessOptions whole = Options("state_trip.bin", 50);
    whole.fast = fast;
    const RunResult expected = RunHeadless(whole);
    ASSERT_EQ(expected.status, 0) << expected.err;

    HeadlessOptions first = Options("state_trip.bin", 30);
    first.fast = fast;
    first.saveState = state;
    ASSERT_EQ(RunHeadless(first).status, 0);
    HeadlessOptions second = Options("state_trip.bin", 20);
    second.fast = fast;
    second.loadState = state;
    const RunResult resumed = RunHeadless(second);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(Line(resumed.out, "frame_hash"), Line(expected.out, "frame_hash"));
    EXPECT_NE(Line(resumed.out, "frame_hash"), "");
  }
}

TEST_F(HeadlessStateTest, RefusedOrUnwritableFilesExitThree) {
  { std::ofstream(dir_ / "junk.mds") << "Morv but far too short"; }
  struct Case {
    const char* name;
    std::string loadState, saveState, srm;
    std::string message;
  } cases[] = {
      {"not a state", (dir_ / "junk.mds").string(), "", "", "not a save state:"},
      {"missing state", (dir_ / "none.mds").string(), "", "", "cannot read"},
      {"state in a missing folder", "", (dir_ / "no" / "s.mds").string(), "", "cannot write"},
      {"battery RAM in a missing folder", "", "", (dir_ / "no" / "g.srm").string(), "cannot write"},
  };
  for (const Case& c : cases) {
    HeadlessOptions o = Options("smoke.bin", 3);
    o.loadState = c.loadState;
    o.saveState = c.saveState;
    o.srm = c.srm;
    const RunResult r = RunHeadless(o);
    EXPECT_EQ(r.status, 3) << c.name;
    EXPECT_NE(r.err.find("morvex: " + c.message), std::string::npos) << c.name << ": " << r.err;
    // A refused state stops the run before its first frame: no summary.
    if (!c.loadState.empty()) {
      EXPECT_EQ(r.out, "") << c.name;
    }
  }
}

TEST_F(HeadlessStateTest, BatteryRamFileIsLoadedAndSaved) {
  const fs::path srm = dir_ / "game.srm";
  for (uint8_t boot = 1; boot <= 2; ++boot) {
    HeadlessOptions o = Options("state_sram.bin", 2);
    o.srm = srm.string();
    ASSERT_EQ(RunHeadless(o).status, 0);
    const std::vector<uint8_t> bytes = TestFileBytes(srm);
    ASSERT_EQ(bytes.size(), 0x4000u);
    EXPECT_EQ(bytes[5], boot);  // the boot count the cartridge keeps
  }
  // Without --srm no battery-RAM file is read or written.
  HeadlessOptions o = Options("state_sram.bin", 2);
  ASSERT_EQ(RunHeadless(o).status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "state_sram.srm"));
  EXPECT_FALSE(fs::exists(std::string(MORVEX_CART_DIR) + "/state_sram.srm"));
}

// A state of another cartridge stops the run before its first frame with exit 3, unless
// --force-state; a state without the cartridge's block (from before it) loads as before.
TEST_F(HeadlessStateTest, AnotherCartridgesStateIsRefusedUnlessForced) {
  const fs::path state = dir_ / "smoke.mds";
  HeadlessOptions save = Options("smoke.bin", 5);
  save.saveState = state.string();
  ASSERT_EQ(RunHeadless(save).status, 0);

  HeadlessOptions other = Options("state_trip.bin", 5);
  other.loadState = state.string();
  const RunResult refused = RunHeadless(other);
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find("morvex: state of another cartridge: " + state.string()),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out, "");
  other.forceState = true;
  const RunResult forced = RunHeadless(other);
  EXPECT_EQ(forced.status, 0) << forced.err;

  // The same state as an older program wrote it: the fixed blocks only.
  std::vector<uint8_t> bytes = TestFileBytes(state);
  const uint32_t fixed = bytes[20] | bytes[21] << 8 | bytes[22] << 16 | uint32_t{bytes[23]} << 24;
  bytes.resize(fixed);
  std::fill(bytes.begin() + 16, bytes.begin() + 24, 0);
  { std::ofstream(state, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size())); }
  other.forceState = false;
  EXPECT_EQ(RunHeadless(other).status, 0);
}

// Outputs by the path rules: through a link its target is written and the link kept; /dev/null
// and a FIFO with a reader are written into; a read-only battery-RAM file or a FIFO without a
// reader is refused with exit 3 and the reason, never replaced.
TEST_F(HeadlessStateTest, OutputsFollowThePathRules) {
  fs::create_directories(dir_ / "real");
  { std::ofstream(dir_ / "real" / "game.srm") << "old"; }
  fs::create_symlink("real/game.srm", dir_ / "game.srm");
  fs::create_symlink("real/state.mds", dir_ / "state.mds");
  HeadlessOptions linked = Options("robust_sram.bin", 5);
  linked.srm = (dir_ / "game.srm").string();
  linked.saveState = (dir_ / "state.mds").string();
  linked.wav = "/dev/null";
  const RunResult r = RunHeadless(linked);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "game.srm"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "state.mds"));
  EXPECT_EQ(TestFileText(dir_ / "real" / "game.srm").substr(0, 8), "SAVEGAME");
  EXPECT_EQ(fs::file_size(dir_ / "real" / "state.mds"), fs::file_size(dir_ / "state.mds"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const fs::path readOnly = dir_ / "kept.srm";
  { std::ofstream(readOnly) << "kept"; }
  fs::permissions(readOnly, fs::perms(0444));
  const fs::path fifo = dir_ / "sound.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string srm, wav, message;
  } cases[] = {
      {"read-only battery RAM", readOnly.string(), "",
       "cannot write " + readOnly.string() + ": read-only file"},
      {"FIFO without a reader", "", fifo.string(),
       "cannot write " + fifo.string() + ": no reader on the FIFO"},
  };
  for (const Case& c : cases) {
    HeadlessOptions o = Options("robust_sram.bin", 5);
    o.srm = c.srm;
    o.wav = c.wav;
    const RunResult refused = RunHeadless(o);
    EXPECT_EQ(refused.status, 3) << c.name;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.name << ": " << refused.err;
  }
  EXPECT_EQ(TestFileText(readOnly), "kept");
  EXPECT_TRUE(fs::is_fifo(fifo));

  // With a reader the FIFO gets the whole WAV stream.
  std::string streamed;
  std::thread reader([&] { streamed = TestFileText(fifo); });
  usleep(50000);  // the reader's open, which waits for the writer, is under way
  HeadlessOptions o = Options("robust_sram.bin", 5);
  o.wav = fifo.string();
  const RunResult piped = RunHeadless(o);
  reader.join();
  EXPECT_EQ(piped.status, 0) << piped.err;
  ASSERT_GE(streamed.size(), 44u);
  EXPECT_EQ(streamed.substr(0, 4), "RIFF");
  EXPECT_EQ(streamed.substr(8, 8), "WAVEfmt ");
}

// A read-only file system and a full one, each a small tmpfs of the test's own (skipped where
// mounting is not allowed): the battery-RAM file is refused with the system's reason, exit 3,
// the old file kept and nothing left beside it.
class HeadlessMountTest : public HeadlessStateTest {
 protected:
  void TearDown() override {
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
    HeadlessStateTest::TearDown();
  }
  bool Mount(const char* options) {
    mount_ = dir_ / "mnt";
    fs::create_directories(mount_);
    mounted_ = mount("tmpfs", mount_.c_str(), "tmpfs", 0, options) == 0;
    return mounted_;
  }
  fs::path mount_;
  bool mounted_ = false;
};

TEST_F(HeadlessMountTest, ReadOnlyAndFullFileSystemsKeepTheOldFile) {
  if (!Mount("size=64k")) GTEST_SKIP() << "no tmpfs can be mounted here";
  const fs::path srm = mount_ / "game.srm";
  { std::ofstream(srm) << "old"; }
  // Full: what is left (12 KiB of 64) is less than the 16 KiB file.
  { std::ofstream(mount_ / "filler") << std::string(48 * 1024, 'f'); }
  HeadlessOptions o = Options("robust_sram.bin", 5);
  o.srm = srm.string();
  RunResult r = RunHeadless(o);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("cannot write " + srm.string() + ": " + std::strerror(ENOSPC)),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(TestFileText(srm) == "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(mount_), fs::directory_iterator()), 2);

  fs::remove(mount_ / "filler");
  ASSERT_EQ(mount("tmpfs", mount_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
  r = RunHeadless(o);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("cannot write " + srm.string() + ": " + std::strerror(EROFS)),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(TestFileText(srm) == "old");
}

}  // namespace
