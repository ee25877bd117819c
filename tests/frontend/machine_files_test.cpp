// The front end's machine files: battery RAM read when a game starts and written beside the
// cartridge whenever it is unloaded, and the Save State and Load State commands.
#include "frontend/machine_files.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/save_state.h"
#include "sound/timed_mix.h"
#include "frontend/file_select.h"
#include "frontend_fixture.h"
#include "resources/resources.h"
#include "common/test_files.h"

namespace fs = std::filesystem;

namespace {

uint16_t RamWord(uint32_t a) {
  return Machine.Ram[(a & 0xFFFF) >> 1];
}

class MachineFilesTest : public FrontendTest {
 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    dir_ = TestFolderCreate("files");
    // The battery-RAM cartridge under a name of the user's, and a second game beside it.
    fs::copy_file(std::string(MORVEX_CART_DIR) + "/state_sram.bin", dir_ / "game.bin");
    fs::copy_file(SmokeCart(), dir_ / "other.bin");
  }
  void TearDown() override {
    FrontendTest::TearDown();
    fs::remove_all(dir_);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) CoreFrame();
  }
  fs::path dir_;
};

TEST_F(MachineFilesTest, BatteryRamComesBackAtTheNextStart) {
  const fs::path srm = dir_ / "game.srm";
  Start((dir_ / "game.bin").string());
  Frames(2);
  EXPECT_EQ(RamWord(0xFF0000), 0);  // a first boot finds nothing
  GameUnload();
  std::vector<uint8_t> saved = TestFileBytes(srm);
  ASSERT_EQ(saved.size(), 0x4000u);
  EXPECT_EQ(saved[1], 'M');
  EXPECT_EQ(saved[5], 1);

  Start((dir_ / "game.bin").string());
  Frames(2);
  EXPECT_EQ(RamWord(0xFF0000), 1);
  EXPECT_EQ(RamWord(0xFF0002), 1);
  // Opening another game unloads this one, which saves its battery RAM first.
  OpenRomPath((dir_ / "other.bin").string());
  EXPECT_EQ(TestFileBytes(srm)[5], 2);
  EXPECT_EQ(RunState, Running);
  GameUnload();
  EXPECT_EQ(fs::file_size(dir_ / "other.srm"), 0x4000u);  // every game's, whether it used it or not
}

TEST_F(MachineFilesTest, StateCommandsSaveAndLoadTheMachine) {
  const fs::path state = dir_ / "State.mds";
  Start((dir_ / "game.bin").string());
  Frames(3);
  const std::vector<uint16_t> ram(Machine.Ram, Machine.Ram + 0x8000);
  GamePause();
  HeadlessPlatform.FileAnswers = {state.string()};
  Send(MessageKind::Command, ID_SAVE_STATE);
  EXPECT_EQ(RunState, Running);
  ASSERT_TRUE(fs::exists(state));
  EXPECT_EQ(fs::file_size(state), StateSize());

  Machine.Ram[0] ^= 0xFFFF;
  GamePause();
  HeadlessPlatform.FileAnswers = {state.string()};
  Send(MessageKind::Command, ID_LOAD_STATE);
  EXPECT_TRUE(std::equal(ram.begin(), ram.end(), Machine.Ram));

  // A file that is not a state is refused and the game goes on as it was.
  { std::ofstream(dir_ / "note.mds") << "not a state"; }
  Machine.Ram[0] ^= 0xFFFF;
  EXPECT_NE(GameStateFile(1, (dir_ / "note.mds").string()), 0);
  EXPECT_EQ(Machine.Ram[0], ram[0] ^ 0xFFFF);
}

}  // namespace
