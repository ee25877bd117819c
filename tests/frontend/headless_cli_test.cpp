// The morvex program's command line, run as a separate process: exit status, summary and
// messages.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>
#include <string>

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs build/morvex with the arguments (already quoted for the shell).
Result Morvex(const std::string& args) {
  static int serial = 0;
  const std::string base =
      (std::filesystem::temp_directory_path() /
       ("morvex-cli-" + std::to_string(getpid()) + "-" + std::to_string(++serial)))
          .string();
  // No display, as in CI: the window mode must not try to open one.
  const std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") + MORVEX_BIN_DIR +
                          "/morvex' " + args + " >'" + base + ".out' 2>'" + base +
                          ".err' </dev/null";
  Result r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp(base + ".out");
  r.err = Slurp(base + ".err");
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "fps: " and a number with one decimal.
bool IsFpsLine(const std::string& line) {
  const std::string value = line.rfind("fps: ", 0) == 0 ? line.substr(5) : "";
  const size_t dot = value.find('.');
  return dot != std::string::npos && dot > 0 && dot + 2 == value.size() &&
         value.find_first_not_of("0123456789.") == std::string::npos;
}

const std::string kCart = std::string("'") + MORVEX_CART_DIR + "/smoke.bin'";

TEST(MorvexCommandLine, HeadlessRunPrintsTheSummary) {
  const Result r = Morvex("--headless --frames 7 " + kCart);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "frames: 7");
  EXPECT_TRUE(IsFpsLine(lines[1])) << lines[1];
  EXPECT_EQ(r.err, "");

  const Result bench = Morvex(kCart + " --bench --headless --pal");
  EXPECT_EQ(bench.status, 0) << bench.err;
  EXPECT_NE(bench.out.find("frames: 600\n"), std::string::npos) << bench.out;
}

TEST(MorvexCommandLine, UnloadableCartridgeExitsOne) {
  const std::string empty =
      (std::filesystem::temp_directory_path() / ("morvex-cli-empty-" + std::to_string(getpid())))
          .string();
  std::ofstream(empty).close();
  for (const std::string& rom : {std::string("/nonexistent/game.bin"), empty}) {
    const Result r = Morvex("--headless '" + rom + "'");
    EXPECT_EQ(r.status, 1) << rom;
    EXPECT_EQ(r.err, "Load Rom Failed!\n") << rom;
    EXPECT_EQ(r.out, "") << rom;
  }
  std::remove(empty.c_str());
}

TEST(MorvexCommandLine, BadArgumentsExitTwoWithUsage) {
  const char* bad[] = {
      "--headless --bogus ROM",
      "--headless",
      "--headless --frames ROM",
      "--headless --frames -3 ROM",
      "--headless --input /nonexistent/pad.txt ROM",
      "--headless --config c.ini ROM",  // not built yet
  };
  for (const char* args : bad) {
    const Result r = Morvex(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("usage: morvex --headless"), std::string::npos) << args << r.err;
    EXPECT_EQ(r.out, "") << args;
  }
  EXPECT_NE(Morvex("--headless --config c.ini ROM").err.find("option not supported yet: --config"),
            std::string::npos);
}

TEST(MorvexCommandLine, HelpAndWindowMode) {
  const Result help = Morvex("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: morvex [--device PROFILE]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("usage: morvex --headless"), std::string::npos) << help.out;

  const Result window = Morvex(kCart);
  EXPECT_EQ(window.status, 1);
  EXPECT_NE(window.err.find("--headless"), std::string::npos) << window.err;
}

}  // namespace
