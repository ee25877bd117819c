// The headless mode's state and battery-RAM options: --save-state at the end, --load-state
// before the first frame, --srm loaded at attach and saved at unload, and exit status 3 with
// a message when a state is refused or unreadable or a file cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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

}  // namespace
