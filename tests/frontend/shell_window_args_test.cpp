// The window mode's command line.
#include "frontend/window_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs WindowParseArgs over a table of command lines and compares its status, then either the
// error text or the parsed options. A program name goes in front of each row's words, as main
// receives it. Rows that expect a refusal stop after the error check, so their option fields are
// not compared.
struct ArgsCase {
  std::vector<std::string> args;
  int32_t status;
  const char* device;
  uint32_t scale;
  const char* config;
  const char* rom;
};

class WindowArgsTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(WindowArgsTest, ParsesOrRefuses) {
  const ArgsCase& c = GetParam();
  std::vector<std::string> words = {"morvex"};
  words.insert(words.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv;
  // The pointers lead into words, which must not change size from here on.
  for (std::string& w : words) argv.push_back(w.data());
  WindowOptions o;
  std::string error;
  EXPECT_EQ(WindowParseArgs(static_cast<int>(argv.size()), argv.data(), &o, &error), c.status);
  if (c.status != 0) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(o.Device, c.device);
  EXPECT_EQ(o.Scale, c.scale);
  EXPECT_EQ(o.Config, c.config);
  EXPECT_EQ(o.Rom, c.rom);
}

// A scale of 0 in the result means none was given; typed as an argument, 0 is refused, as is 17.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, WindowArgsTest,
    ::testing::Values(
        ArgsCase{{}, 0, "", 0, "", ""}, ArgsCase{{"game.bin"}, 0, "", 0, "", "game.bin"},
        ArgsCase{{"--device", "vga", "--scale", "3", "--config", "s.ini", "g.zip"},
                 0,
                 "vga",
                 3,
                 "s.ini",
                 "g.zip"},
        ArgsCase{{"--", "-odd name.bin"}, 0, "", 0, "", "-odd name.bin"},
        ArgsCase{{"--device", "palmtop"}, 2, "", 0, "", ""},
        ArgsCase{{"--scale", "0"}, 2, "", 0, "", ""}, ArgsCase{{"--scale", "2x"}, 2, "", 0, "", ""},
        ArgsCase{{"--scale", "17"}, 2, "", 0, "", ""}, ArgsCase{{"--config"}, 2, "", 0, "", ""},
        ArgsCase{{"--frames", "10"}, 2, "", 0, "", ""},
        ArgsCase{{"a.bin", "b.bin"}, 2, "", 0, "", ""}));

}  // namespace
