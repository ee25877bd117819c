// The morvex program's command line, run as a separate process: exit status, summary and
// messages.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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

// Runs build/morvex with the arguments (already quoted for the shell), and environment
// settings NAME=VALUE if any.
Result Morvex(const std::string& args, const std::string& env = "") {
  static int serial = 0;
  const std::string base =
      (std::filesystem::temp_directory_path() /
       ("morvex-cli-" + std::to_string(getpid()) + "-" + std::to_string(++serial)))
          .string();
  // No display, as in CI: the window mode must not try to open one.
  const std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + env + " '" +
                          MORVEX_BIN_DIR + "/morvex' " + args + " >'" + base + ".out' 2>'" + base +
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

// A state file that is not one stops the run before its first frame: no summary, and none of
// the outputs asked for is left behind.
TEST(MorvexCommandLine, RefusedStateExitsThree) {
  const std::string base =
      (std::filesystem::temp_directory_path() / ("morvex-cli-state-" + std::to_string(getpid())))
          .string();
  std::ofstream(base + ".mds") << "Morv but not a state at all";
  const Result r = Morvex("--headless --wav '" + base + ".wav' --frame-out '" + base +
                          ".ppm' --load-state '" + base + ".mds' " + kCart);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find(base + ".mds"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(base + ".wav"));
  EXPECT_FALSE(std::filesystem::exists(base + ".wav.part"));
  EXPECT_FALSE(std::filesystem::exists(base + ".ppm"));
  std::remove((base + ".mds").c_str());
}

TEST(MorvexCommandLine, BadArgumentsExitTwoWithUsage) {
  const char* bad[] = {
      "--headless --bogus ROM",
      "--headless",
      "--headless --frames ROM",
      "--headless --frames -3 ROM",
      "--headless --input /nonexistent/pad.txt ROM",
      "--headless --rate 100 ROM",
      "--headless --frame-at 3 ROM",
      "--headless --ntsc --pal ROM",
  };
  for (const char* args : bad) {
    const Result r = Morvex(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("usage: morvex --headless"), std::string::npos) << args << r.err;
    EXPECT_EQ(r.out, "") << args;
  }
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

std::string Summary(const std::string& out, const std::string& key) {
  for (const std::string& line : Lines(out))
    if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
  return "";
}

// Every file below a folder, with its contents.
std::map<std::string, std::string> Tree(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = Slurp(e.path().string());
  return files;
}

// A headless run starts from the defaults: it never looks for the user's settings file, never
// writes one, and touches no battery-RAM file beside the cartridge. --config is read and left
// as it was.
TEST(MorvexCommandLine, HeadlessRunIsHermeticAndReadsConfigOnly) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("morvex-cli-home-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "config" / "morvex");
  // A settings file where the user's would be: 22050 Hz. The headless run must not see it.
  const std::string user = (dir / "config" / "morvex" / "settings.ini").string();
  std::ofstream(user) << "[SOFTWARE\\Apps\\Morvex]\nSoundSampleRate=22050\n";
  // A cartridge with battery RAM, and its battery-RAM file.
  fs::copy_file(std::string(MORVEX_CART_DIR) + "/bus_io.bin", dir / "game.bin");
  std::ofstream(dir / "game.srm") << "not to be touched";
  const std::string env =
      "HOME='" + dir.string() + "' XDG_CONFIG_HOME='" + (dir / "config").string() + "'";
  const std::string game = "'" + (dir / "game.bin").string() + "'";
  const auto before = Tree(dir);

  // 5 NTSC frames hold 5 * 896,040 master cycles: 667.6 samples at 8,000 Hz, 2,670.1 at 32,000
  // and 3,679.7 at 44,100.
  const Result plain = Morvex("--headless --ntsc --frames 5 " + game, env);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(Summary(plain.out, "audio_frames"), "667");
  EXPECT_EQ(Tree(dir), before) << "no file written, created or changed";

  // --config: its rate is used, and the option given beside it wins over its mono setting.
  const std::string config = (dir / "mine.ini").string();
  std::ofstream(config) << "[SOFTWARE\\Apps\\Morvex]\nSoundSampleRate=32000\nSoundStereo=0\n";
  const auto withConfig = Tree(dir);
  const Result configured =
      Morvex("--headless --ntsc --frames 5 --config '" + config + "' " + game, env);
  ASSERT_EQ(configured.status, 0) << configured.err;
  EXPECT_EQ(Summary(configured.out, "audio_frames"), "2670");
  const Result rated =
      Morvex("--headless --ntsc --frames 5 --rate 44100 --config '" + config + "' " + game, env);
  EXPECT_EQ(Summary(rated.out, "audio_frames"), "3679");
  // A config file that does not exist gives the defaults, as a missing settings file does.
  const Result missing = Morvex(
      "--headless --ntsc --frames 5 --config '" + (dir / "none.ini").string() + "' " + game, env);
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_EQ(Summary(missing.out, "audio_frames"), "667");

  EXPECT_EQ(Tree(dir), withConfig) << "no file written, created or changed";
  fs::remove_all(dir);
}

// The FM chip and the low-pass filter reach a headless run from --config: each changes the
// tone cartridge's sound and not its picture; "SoundFmChip=0" is the YM2612 a file without the
// setting gives. The fast loop's engines have neither.
TEST(MorvexCommandLine, ConfigChoosesTheFmChipAndTheLowPass) {
  const std::string tone = std::string("'") + MORVEX_CART_DIR + "/sound_tone.bin'";
  const std::string config =
      (std::filesystem::temp_directory_path() / ("morvex-cli-fm-" + std::to_string(getpid())))
          .string() +
      ".ini";
  const auto run = [&](const char* renderer, const char* line) {
    std::ofstream(config) << "[SOFTWARE\\Apps\\Morvex]\n" << line << "\n";
    const Result r = Morvex(std::string("--headless --frames 20 ") + renderer + "--config '" +
                            config + "' " + tone);
    EXPECT_EQ(r.status, 0) << r.err;
    return std::make_pair(Summary(r.out, "frame_hash"), Summary(r.out, "audio_hash"));
  };
  const auto plain = run("", "SoundStereo=1");
  EXPECT_EQ(run("", "SoundFmChip=0"), plain);
  for (const char* line : {"SoundFmChip=1", "SoundLowPass=1"}) {
    const auto changed = run("", line);
    EXPECT_EQ(changed.first, plain.first) << line;
    EXPECT_NE(changed.second, plain.second) << line;
  }
  EXPECT_EQ(run("--fast ", "SoundFmChip=1"), run("--fast ", "SoundFmChip=0"));
  std::remove(config.c_str());
}

// --frame-at N is the picture --frames N --frame-out gives, for the demo under a pad script,
// whose picture changes every frame; the summary hash is that of the last frame.
TEST(MorvexCommandLine, FrameAtIsTheLastFrameOfAShorterRun) {
  const std::string pad = std::string("'") + MORVEX_SOURCE_DIR + "/tests/e2e/demo.pad'";
  const std::string demo = std::string("'") + MORVEX_DEMO_ROM + "'";
  const std::string base =
      (std::filesystem::temp_directory_path() / ("morvex-cli-at-" + std::to_string(getpid())))
          .string();
  for (const char* renderer : {"", "--fast "}) {
    const Result shorter = Morvex(std::string("--headless ") + renderer + "--input " + pad +
                                  " --frames 130 --frame-out '" + base + "-out.ppm' " + demo);
    ASSERT_EQ(shorter.status, 0) << shorter.err;
    const Result longer = Morvex(std::string("--headless ") + renderer + "--input " + pad +
                                 " --frames 200 --frame-at 130 '" + base +
                                 "-at.ppm' --frame-at 131 '" + base + "-next.ppm' " + demo);
    ASSERT_EQ(longer.status, 0) << longer.err;
    const std::string out = Slurp(base + "-out.ppm");
    EXPECT_GT(out.size(), 320u * 224 * 3);
    EXPECT_EQ(out, Slurp(base + "-at.ppm")) << renderer;
    EXPECT_NE(out, Slurp(base + "-next.ppm")) << "the demo moves every frame";
    EXPECT_NE(Summary(shorter.out, "frame_hash"), Summary(longer.out, "frame_hash"));
    for (const char* suffix : {"-out.ppm", "-at.ppm", "-next.ppm"})
      std::remove((base + suffix).c_str());
  }
}

// Every option at once, as a user might script a run: every file asked for is written, and a
// second run starts from the state and battery RAM the first one left.
TEST(MorvexCommandLine, EveryOptionInOneRun) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("morvex-cli-all-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto at = [&](const char* name) {
    std::string quoted = (dir / name).string();
    quoted.insert(quoted.begin(), '\'');
    quoted.push_back('\'');
    return quoted;
  };
  std::ofstream(dir / "pad.txt") << "1 -\n3 MODE+X+Y+Z\n5 START\n";
  std::ofstream(dir / "mine.ini") << "[SOFTWARE\\Apps\\Morvex]\nFPSLimit=30\n";
  const std::string all =
      "--headless --frames 12 --fast --rate 11025 --mono --no-z80 "
      "--3button --pal --device smartphone --input " +
      at("pad.txt") + " --frame-out " + at("last.ppm") + " --frame-at 6 " + at("six.ppm") +
      " --screenshot " + at("shot.tga") + " --wav " + at("all.wav") + " --save-state " +
      at("end.mds") + " --srm " + at("game.srm") + " --config " + at("mine.ini") + " '" +
      MORVEX_CART_DIR + "/bus_io.bin'";
  const Result r = Morvex(all);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Summary(r.out, "frames"), "12");
  // Whatever the pacing (30 frames a second from the settings file), each frame gives the
  // samples its length holds: 12 of the fast loop's PAL frames of 312 lines hold 2,653.4 at
  // 11,025 Hz, one channel.
  EXPECT_EQ(Summary(r.out, "audio_frames"), "2653");
  EXPECT_EQ(fs::file_size(dir / "all.wav"), 44u + 2653 * 2);
  for (const char* name : {"last.ppm", "six.ppm", "shot.tga", "end.mds", "game.srm"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;

  const Result resumed =
      Morvex("--headless --frames 2 --load-state " + at("end.mds") + " --srm " + at("game.srm") +
             " --no-sound '" + MORVEX_CART_DIR + "/bus_io.bin'");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(Summary(resumed.out, "audio_frames"), "0");
  // --bench writes none of the files it is given.
  const Result bench =
      Morvex("--headless --bench --frames 2 --frame-out " + at("b.ppm") + " --wav " + at("b.wav") +
             " --save-state " + at("b.mds") + " " + kCart);
  EXPECT_EQ(bench.status, 0) << bench.err;
  for (const char* name : {"b.ppm", "b.wav", "b.wav.part", "b.mds"})
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  fs::remove_all(dir);
}

}  // namespace
