// Every file the command line names for reading may turn out to be a FIFO with no writer
// (or a device): opening it must not wait for one. Each option gets its usual answer for a
// file that cannot be read, and the run ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct FifoCase {
  const char* name;
  const char* option;  // nullptr: the FIFO is the cartridge itself
  int status;
};

class FifoInputTest : public ::testing::TestWithParam<FifoCase> {
 protected:
  void SetUp() override {
    dir_ = (std::filesystem::temp_directory_path() /
            ("morvex-fifo-" + std::to_string(getpid()) + "-" + GetParam().name))
               .string();
    std::filesystem::create_directories(dir_);
    fifo_ = dir_ + "/pipe";
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, fifo_;
};

TEST_P(FifoInputTest, AnsweredWithoutWaiting) {
  const FifoCase& c = GetParam();
  const std::string cart = std::string(MORVEX_CART_DIR) + "/smoke.bin";
  std::string args = "--headless --frames 2 ";
  if (c.option)
    args += std::string(c.option) + " '" + fifo_ + "' '" + cart + "'";
  else
    args += "'" + fifo_ + "'";
  // The timeout only turns a hang into a failure; a working run takes milliseconds.
  const std::string cmd = "timeout -s KILL 60 '" + std::string(MORVEX_BIN_DIR) + "/morvex' " +
                          args + " >/dev/null 2>&1 </dev/null";
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Options, FifoInputTest,
    ::testing::Values(FifoCase{"Cartridge", nullptr, 1},         // "Load Rom Failed!"
                      FifoCase{"LoadState", "--load-state", 3},  // a state that cannot be read
                      FifoCase{"PadScript", "--input", 2},       // an unreadable pad script
                      FifoCase{"Config", "--config", 0},         // a missing file: defaults
                      // Not read (not a regular file), then written straight into: with no
                      // reader the write is refused rather than the FIFO replaced.
                      FifoCase{"BatteryRam", "--srm", 3}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
