// The headless command line, the pad script and the run's stages.
#include "frontend/headless.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/machine.h"

namespace {

struct Args {
  std::vector<std::string> strings;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> a) : strings(std::move(a)) {
    strings.insert(strings.begin(), "morvex");
    for (std::string& s : strings) argv.push_back(s.data());
  }
};

int Parse(std::vector<std::string> args, HeadlessOptions* o, std::string* error) {
  Args a(std::move(args));
  return HeadlessParse(static_cast<int>(a.argv.size()), a.argv.data(), o, error);
}

std::string WriteTemp(const std::string& name, const std::string& text) {
  const std::string path =
      (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + name)).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

TEST(HeadlessParse, DefaultsAndEveryOption) {
  HeadlessOptions o;
  std::string error;
  ASSERT_EQ(Parse({"--headless", "game.bin"}, &o, &error), kHeadlessOk) << error;
  EXPECT_EQ(o.frames, 600u);
  EXPECT_EQ(o.rom, "game.bin");
  EXPECT_EQ(o.region, HeadlessRegion::Header);
  EXPECT_EQ(o.device, "pocketpc");
  EXPECT_TRUE(o.given.empty());

  const std::string script = WriteTemp("morvex-headless-pad.txt", "1 A\n");
  HeadlessOptions all;
  ASSERT_EQ(
      Parse({"--frames",   "30",         "--fast",       "--rate",     "22050",        "--mono",
             "--no-sound", "--no-z80",   "--3button",    "--pal",      "--device",     "vga",
             "--input",    script,       "--frame-out",  "last.ppm",   "--frame-at",   "5",
             "five.ppm",   "--frame-at", "30",           "thirty.ppm", "--screenshot", "s.tga",
             "--wav",      "a.wav",      "--save-state", "out.mds",    "--load-state", "in.mds",
             "--srm",      "g.srm",      "--config",     "c.ini",      "--bench",      "--headless",
             "rom.md"},
            &all, &error),
      kHeadlessOk)
      << error;
  std::remove(script.c_str());
  EXPECT_EQ(all.frames, 30u);
  EXPECT_TRUE(all.fast && all.mono && all.noSound && all.noZ80 && all.threeButton && all.bench);
  EXPECT_EQ(all.rate, 22050u);
  EXPECT_EQ(all.region, HeadlessRegion::Pal);
  EXPECT_EQ(all.device, "vga");
  ASSERT_EQ(all.input.changes.size(), 1u);
  EXPECT_EQ(all.input.changes[0].buttons, PadA);
  EXPECT_EQ(all.frameOut, "last.ppm");
  ASSERT_EQ(all.frameAt.size(), 2u);
  EXPECT_EQ(all.frameAt[0].frame, 5u);
  EXPECT_EQ(all.frameAt[1].path, "thirty.ppm");
  EXPECT_EQ(all.screenshot, "s.tga");
  EXPECT_EQ(all.wav, "a.wav");
  EXPECT_EQ(all.saveState, "out.mds");
  EXPECT_EQ(all.loadState, "in.mds");
  EXPECT_EQ(all.srm, "g.srm");
  EXPECT_EQ(all.config, "c.ini");
  EXPECT_EQ(all.rom, "rom.md");
  EXPECT_EQ(all.given.size(), 20u);

  HeadlessOptions dash;
  ASSERT_EQ(Parse({"--", "--odd-name.bin"}, &dash, &error), kHeadlessOk);
  EXPECT_EQ(dash.rom, "--odd-name.bin");
}

struct BadCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;  // part of the error
};
void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class HeadlessBadArgs : public ::testing::TestWithParam<BadCase> {};

TEST_P(HeadlessBadArgs, AreRefusedWithAMessage) {
  HeadlessOptions o;
  std::string error;
  EXPECT_EQ(Parse(GetParam().args, &o, &error), kHeadlessBadArguments);
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessBadArgs,
    ::testing::Values(
        BadCase{"Unknown", {"--turbo", "g.bin"}, "unknown option: --turbo"},
        BadCase{"SingleDash", {"-", "g.bin"}, "unknown option"},
        BadCase{"NoRom", {"--frames", "3"}, "no cartridge"},
        BadCase{"TwoRoms", {"a.bin", "b.bin"}, "more than one"},
        BadCase{"MissingValue", {"g.bin", "--frames"}, "--frames needs N"},
        BadCase{"MissingSecondValue", {"g.bin", "--frame-at", "3"}, "--frame-at needs"},
        BadCase{"FramesNotNumber", {"--frames", "ten", "g.bin"}, "--frames"},
        BadCase{"FramesNegative", {"--frames", "-5", "g.bin"}, "--frames"},
        BadCase{"FramesZero", {"--frames", "0", "g.bin"}, "--frames"},
        BadCase{"FramesTrailing", {"--frames", "12x", "g.bin"}, "--frames"},
        BadCase{"FramesHuge", {"--frames", "99999999999999999999", "g.bin"}, "--frames"},
        BadCase{"RateLow", {"--rate", "100", "g.bin"}, "--rate"},
        BadCase{"RateHigh", {"--rate", "400000", "g.bin"}, "--rate"},
        BadCase{"Device", {"--device", "toaster", "g.bin"}, "unknown device profile"},
        BadCase{"EmptyPath", {"--wav", "", "g.bin"}, "empty file name"},
        BadCase{"FrameAtZero", {"--frame-at", "0", "f.ppm", "g.bin"}, "--frame-at"},
        BadCase{"FrameAtBeyond",
                {"--frames", "10", "--frame-at", "11", "f.ppm", "g.bin"},
                "beyond the last frame"},
        BadCase{"BothRegions", {"--ntsc", "--pal", "g.bin"}, "exclude each other"},
        BadCase{"NoScript", {"--input", "/nonexistent/pad.txt", "g.bin"}, "cannot read"},
        BadCase{"ScriptIsFolder", {"--input", "/", "g.bin"}, "cannot read"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A frame count is 1 to 1,000,000,000: zero or text "must be 1 or more", a larger one (however
// many digits) "is too large"; --force-state is a flag.
TEST(HeadlessParse, FrameCountsAndForceState) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--frames", "0", "g.bin"}, "--frames: frame count must be 1 or more: 0"},
      {{"--frames", "12x", "g.bin"}, "--frames: frame count must be 1 or more: 12x"},
      {{"--frames", "1000000001", "g.bin"},
       "--frames: frame count is too large (at most 1000000000): 1000000001"},
      {{"--frames", "99999999999999999999999", "g.bin"},
       "--frames: frame count is too large (at most 1000000000): 99999999999999999999999"},
      {{"--frame-at", "99999999999", "f.ppm", "g.bin"},
       "--frame-at: frame number is too large (at most 1000000000): 99999999999"},
  };
  for (const auto& c : cases) {
    HeadlessOptions o;
    std::string error;
    EXPECT_EQ(Parse(c.args, &o, &error), kHeadlessBadArguments) << c.message;
    EXPECT_EQ(error, c.message);
  }
  HeadlessOptions o;
  std::string error;
  ASSERT_EQ(Parse({"--frames", "1000000000", "--force-state", "g.bin"}, &o, &error), kHeadlessOk)
      << error;
  EXPECT_EQ(o.frames, 1000000000u);
  EXPECT_TRUE(o.forceState);
}

TEST(HeadlessParse, PadScriptFileIsReadWhole) {
  const std::string empty = WriteTemp("morvex-headless-empty.txt", "");
  HeadlessOptions o;
  std::string error;
  EXPECT_EQ(Parse({"--input", empty, "g.bin"}, &o, &error), kHeadlessOk) << error;
  EXPECT_TRUE(o.input.changes.empty());
  std::remove(empty.c_str());
}

TEST(HeadlessParse, MalformedPadScriptIsABadArgument) {
  const std::string script = WriteTemp("morvex-headless-bad.txt", "1 A\n2 JUMP\n");
  HeadlessOptions o;
  std::string error;
  EXPECT_EQ(Parse({"--input", script, "g.bin"}, &o, &error), kHeadlessBadArguments);
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  std::remove(script.c_str());
}

TEST(PadScript, ParsesChangesAndHoldsThemUntilTheNext) {
  PadScript s;
  std::string error;
  ASSERT_TRUE(
      PadScriptParse("# a run\n"
                     "\n"
                     "  3 UP+A   # hold up and A\n"
                     "10 -\n"
                     "12 START+MODE+X+Y+Z+B+C+DOWN+LEFT+RIGHT\r\n"
                     "20 A+A\n",
                     &s, &error))
      << error;
  ASSERT_EQ(s.changes.size(), 4u);
  const uint32_t all =
      PadStart | PadMode | PadX | PadY | PadZ | PadB | PadC | PadDown | PadLeft | PadRight;
  struct {
    uint32_t frame, buttons;
  } expect[] = {{1, 0},  {2, 0},    {3, PadUp | PadA}, {9, PadUp | PadA}, {10, 0},
                {11, 0}, {12, all}, {19, all},         {20, PadA},        {5000, PadA}};
  for (const auto& e : expect) EXPECT_EQ(PadScriptButtons(s, e.frame), e.buttons) << e.frame;
  EXPECT_EQ(PadScriptButtons(PadScript{}, 1), 0u);
}

TEST(PadScript, RefusesMalformedLines) {
  const char* bad[] = {
      "1\n",   "x A\n",    "0 A\n",      "-1 A\n",     "1 A B\n", "1 A+\n",  "1 +A\n",
      "1 a\n", "1 A++B\n", "5 A\n5 B\n", "5 A\n4 B\n", "1 --\n",  "1 A-B\n",
  };
  for (const char* text : bad) {
    PadScript s;
    std::string error;
    EXPECT_FALSE(PadScriptParse(text, &s, &error)) << text;
    EXPECT_NE(error.find("line"), std::string::npos) << text;
  }
}

class HeadlessRunTest : public ::testing::Test {
 protected:
  void TearDown() override { CoreExit(); }
  const std::string cart_ = std::string(MORVEX_CART_DIR) + "/smoke.bin";
};

// The smoke cartridge's header says Japan, America and Europe: the header alone gives
// Europe at 50 Hz, and the options override it.
TEST_F(HeadlessRunTest, AttachAppliesTheRegionOverride) {
  struct {
    HeadlessRegion region;
    uint8_t version, pal;
    uint32_t lines;
  } cases[] = {{HeadlessRegion::Header, 0xE0, 1, 313},
               {HeadlessRegion::Ntsc, 0xA0, 0, 262},
               {HeadlessRegion::Pal, 0xE0, 1, 313}};
  for (const auto& c : cases) {
    HeadlessOptions o;
    o.rom = cart_;
    o.region = c.region;
    HeadlessSession s{o, stdout, stderr};
    ASSERT_EQ(HeadlessLoad(&s), kHeadlessOk);
    ASSERT_EQ(HeadlessAttach(&s), kHeadlessOk);
    EXPECT_EQ(Machine.Misc.HwVersion, c.version);
    EXPECT_EQ(Machine.Misc.Pal, c.pal);
    EXPECT_EQ(Machine.Video.Status & 1, c.pal);
    EXPECT_EQ(LinesPerFrame, c.lines);
    HeadlessUnload(&s);
    EXPECT_EQ(s.image, nullptr);
  }
}

TEST_F(HeadlessRunTest, FramesTakePadOneFromTheScript) {
  HeadlessOptions o;
  o.rom = cart_;
  std::string error;
  ASSERT_TRUE(PadScriptParse("2 START\n4 -\n", &o.input, &error));
  HeadlessSession s{o, stdout, stderr};
  ASSERT_EQ(HeadlessLoad(&s), kHeadlessOk);
  ASSERT_EQ(HeadlessAttach(&s), kHeadlessOk);
  const uint32_t expect[] = {0, PadStart, PadStart, 0};
  for (uint32_t frame = 1; frame <= 4; ++frame) {
    HeadlessFrame(&s, frame);
    EXPECT_EQ(PadButtons[0], expect[frame - 1]) << frame;
  }
  HeadlessUnload(&s);
}

TEST_F(HeadlessRunTest, UnloadableCartridgeFailsTheLoad) {
  HeadlessOptions o;
  o.rom = "/nonexistent/game.bin";
  std::FILE* err = std::tmpfile();
  HeadlessSession s{o, stdout, err};
  EXPECT_EQ(HeadlessLoad(&s), kHeadlessLoadFailed);
  EXPECT_EQ(s.image, nullptr);
  std::rewind(err);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof(line), err), nullptr);
  EXPECT_STREQ(line, "Load Rom Failed!\n");
  std::fclose(err);
}

}  // namespace
