// The headless command line, the pad script and the run's stages.
#include "frontend/headless.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/peripherals.h"

namespace {

// Owns the argument text and the char* array HeadlessParse takes. argv points into the buffers of
// strings, so strings must not change once the constructor is done, and the object must outlive
// each use of argv. A copy's argv would still point into the object it was copied from.
struct Args {
  std::vector<std::string> strings;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> a) : strings(std::move(a)) {
    // The program name takes slot 0 as in a real argv. It goes in before any pointer is taken:
    // inserting at the front moves every string, and a short string keeps its characters inside
    // the object, so earlier pointers would go stale.
    strings.insert(strings.begin(), "morvex");
    for (std::string& s : strings) argv.push_back(s.data());
  }
};

// Runs HeadlessParse on a command line given without the program name. The Args object lives until
// the return, so the argv pointers hold for the whole call.
int Parse(std::vector<std::string> args, HeadlessOptions* o, std::string* error) {
  Args a(std::move(args));
  return HeadlessParse(static_cast<int>(a.argv.size()), a.argv.data(), o, error);
}

// Writes text to a file in the temporary folder and returns its path; the caller removes it. The
// process id in the name keeps test processes that run at the same time apart, while a repeated
// name within one process overwrites the file. Binary mode keeps the line ends as given.
std::string WriteTemp(const std::string& name, const std::string& text) {
  const std::string path =
      (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + name)).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// Three parses: a bare cartridge for the defaults, a line with the options that take values and
// the flags, and the "--" separator.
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
  // --frame-at 30 with --frames 30 is the upper edge: the last frame itself can still be written
  // out. The cartridge comes last here, after the flags, so --headless must not swallow it as a
  // value.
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
  // The script can go before the checks, because parsing has already turned it into all.input.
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
  // The line holds 21 options. --headless is not recorded, as the empty list after the first parse
  // shows, and --frame-at counts once for each use, which leaves 20.
  EXPECT_EQ(all.given.size(), 20u);

  HeadlessOptions dash;
  // After "--" a word is a file name even if it starts with dashes; without it this name would be
  // refused as an unknown option.
  ASSERT_EQ(Parse({"--", "--odd-name.bin"}, &dash, &error), kHeadlessOk);
  EXPECT_EQ(dash.rom, "--odd-name.bin");
}

// One refused command line. The name becomes part of the test's name, so it has to be unique in
// the table and made of letters and digits.
struct BadCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;  // part of the error
};
// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// BadCase. It makes reports show the case's name in place of the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class HeadlessBadArgs : public ::testing::TestWithParam<BadCase> {};

// Checks both the status and a part of the message, so that a line refused for some other reason
// than the one its case is about still fails.
TEST_P(HeadlessBadArgs, AreRefusedWithAMessage) {
  HeadlessOptions o;
  std::string error;
  EXPECT_EQ(Parse(GetParam().args, &o, &error), kHeadlessBadArguments);
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// Some edges in the table: a lone "-" counts as an option, not as a file; FramesHuge does not fit
// 64 bits, so a number that wraps must not pass; FrameAtBeyond asks for frame 11 of 10.
// ScriptIsFolder is there because a POSIX system can let a folder be opened for reading and fail
// only at the read, so the read needs its own check.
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
  // Here the whole message is compared, not a part. It repeats the number as typed, even one too
  // long for any integer type, so it has to come from the argument's text and not from a parsed
  // value.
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
  // The limit itself is accepted, the counterpart of 1000000001 above.
  ASSERT_EQ(Parse({"--frames", "1000000000", "--force-state", "g.bin"}, &o, &error), kHeadlessOk)
      << error;
  EXPECT_EQ(o.frames, 1000000000u);
  EXPECT_TRUE(o.forceState);
}

TEST(HeadlessParse, PadScriptFileIsReadWhole) {
  const std::string empty = WriteTemp("morvex-headless-empty.txt", "");
  HeadlessOptions o;
  std::string error;
  // An empty script is a valid one with no changes; reading zero bytes must not be taken for
  // "cannot read".
  EXPECT_EQ(Parse({"--input", empty, "g.bin"}, &o, &error), kHeadlessOk) << error;
  EXPECT_TRUE(o.input.changes.empty());
  std::remove(empty.c_str());
}

TEST(HeadlessParse, MalformedPadScriptIsABadArgument) {
  // The first line is good and the second names no button, so the error has to carry a line count
  // that starts at 1 and moves on with each line.
  const std::string script = WriteTemp("morvex-headless-bad.txt", "1 A\n2 JUMP\n");
  HeadlessOptions o;
  std::string error;
  EXPECT_EQ(Parse({"--input", script, "g.bin"}, &o, &error), kHeadlessBadArguments);
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  std::remove(script.c_str());
}

// A lookup takes the last change at or before the asked frame: frame 9 still gets UP+A from the
// line for frame 3, frame 10 gets the release, and frame 5000 keeps A from frame 20. Before the
// first change, and in an empty script, no button is down.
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
  // The comment line and the blank line give no change. Leading spaces, a trailing comment, a CR
  // before the line feed and the doubled A are accepted in the other four.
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
  // The rules these break: a line needs a frame and a button field, frames count from 1, names are
  // upper case and joined by single "+" signs with none at either end, and "-" stands alone.
  // Frames must also rise strictly, so both a repeated 5 and a step from 5 back to 4 are refused.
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

// Lines for pads 2-8, the mouse and the gun: each pad, the mouse and the gun keep their own
// changes; mouse motion lasts its frame, buttons and the gun's aim hold until the next line.
TEST(PadScript, OtherPadsTheMouseAndTheGun) {
  // The frame order is kept per device: "2 P2:-" may follow "3 P8:START", and "2 P1:UP" may come
  // last, since pad 1's own previous line is for frame 1.
  PadScript s;
  std::string error;
  ASSERT_TRUE(PadScriptParse("1 A\n"
                             "1 P2:B+C\n"
                             "3 P8:START\n"
                             "2 P2:-\n"
                             "2 MOUSE 5 -3 LEFT+START\n"
                             "4 MOUSE -1 0 -\n"
                             "3 GUN 100 50 TRIGGER+C\n"
                             "6 GUN -1 20 -\n"
                             "2 P1:UP\n",
                             &s, &error))
      << error;
  EXPECT_EQ(PadScriptButtons(s, 1), PadA);
  EXPECT_EQ(PadScriptButtons(s, 2), PadUp);  // P1: is pad 1
  // The pad argument counts from 0, so 1 is P2 and 7 is P8.
  EXPECT_EQ(PadScriptPadButtons(s, 1, 1), PadB | PadC);
  EXPECT_EQ(PadScriptPadButtons(s, 1, 2), 0u);
  EXPECT_EQ(PadScriptPadButtons(s, 7, 2), 0u);
  EXPECT_EQ(PadScriptPadButtons(s, 7, 9), PadStart);
  // An expected result together with the frame to ask for; PadScript::Pointer, which the lookups
  // return, is a separate type.
  struct Pointer {
    uint32_t frame;
    int32_t x, y;
    uint32_t buttons;
  };
  // Frame 3 has no mouse line: the motion of frame 2 drops to 0, 0 while LEFT and START stay down.
  // Frame 4 moves by -1 and releases them.
  for (const Pointer& m : {Pointer{1, 0, 0, 0}, Pointer{2, 5, -3, MouseLeft | MouseStart},
                           Pointer{3, 0, 0, MouseLeft | MouseStart}, Pointer{4, -1, 0, 0}}) {
    const PadScript::Pointer got = PadScriptMouse(s, m.frame);
    EXPECT_EQ(got.x, m.x) << m.frame;
    EXPECT_EQ(got.y, m.y) << m.frame;
    EXPECT_EQ(got.buttons, m.buttons) << m.frame;
  }
  // Before its first line the gun's aim is -1, -1. Unlike the mouse's motion, the position 100, 50
  // is still there at frame 5, and frame 7 has the values of the line for frame 6.
  for (const Pointer& g : {Pointer{2, -1, -1, 0}, Pointer{3, 100, 50, GunTrigger | GunC},
                           Pointer{5, 100, 50, GunTrigger | GunC}, Pointer{7, -1, 20, 0}}) {
    const PadScript::Pointer got = PadScriptGun(s, g.frame);
    EXPECT_EQ(got.x, g.x) << g.frame;
    EXPECT_EQ(got.y, g.y) << g.frame;
    EXPECT_EQ(got.buttons, g.buttons) << g.frame;
  }
  // Pads run from P1 to P8, and each device takes only its own buttons: TRIGGER is refused for a
  // pad and the mouse, LEFT for the gun. The mouse and the gun need two whole numbers and a button
  // field with nothing after it, and the strict frame order holds within each device.
  for (const char* text :
       {"1 P9:A\n", "1 P0:A\n", "1 P2:\n", "1 P2:LEFT+TRIGGER\n", "2 P3:A\n1 P3:B\n",
        "1 MOUSE 1 2\n", "1 MOUSE 1 x -\n", "1 MOUSE 1 2 TRIGGER\n", "2 MOUSE 0 0 -\n2 MOUSE 1 1 -\n",
        "1 GUN 1 2 LEFT\n", "1 GUN 1 2 - extra\n", "1 GUN 1.5 2 -\n"}) {
    PadScript bad;
    EXPECT_FALSE(PadScriptParse(text, &bad, &error)) << text;
    EXPECT_NE(error.find("line"), std::string::npos) << text;
  }
}

// --port1 / --port2 take the devices by name (the guns in port 2 only; ea4way fills both
// ports); --cheat takes codes checked at parsing.
TEST(HeadlessParse, PortsAndCheats) {
  // pad1 and pad2 are the button counts expected in padButtons: 3 or 6 when the device name gives
  // one, otherwise 0, also for a port left at its default.
  struct Case {
    std::vector<std::string> args;
    PortDevice port1, port2;
    uint8_t pad1, pad2;
  } cases[] = {
      {{}, PortDevice::Pad, PortDevice::Pad, 0, 0},
      {{"--port1", "pad3", "--port2", "pad6"}, PortDevice::Pad, PortDevice::Pad, 3, 6},
      {{"--port1", "teamplayer", "--port2", "mouse"}, PortDevice::TeamPlayer, PortDevice::Mouse,
       0, 0},
      {{"--port2", "ea4way"}, PortDevice::Ea4Way, PortDevice::Ea4Way, 0, 0},
      {{"--port1", "ea4way", "--port2", "ea4way"}, PortDevice::Ea4Way, PortDevice::Ea4Way, 0, 0},
      {{"--port1", "mouse", "--port2", "menacer"}, PortDevice::Mouse, PortDevice::Menacer, 0, 0},
      {{"--port1", "none", "--port2", "justifier"}, PortDevice::None, PortDevice::Justifier, 0,
       0},
  };
  for (const Case& c : cases) {
    HeadlessOptions o;
    std::string error;
    std::vector<std::string> args = c.args;
    // Without a cartridge each line would be refused, even the one with no port options.
    args.push_back("rom.md");
    ASSERT_EQ(Parse(args, &o, &error), kHeadlessOk) << error;
    EXPECT_EQ(static_cast<PortDevice>(o.ports[0].device), c.port1);
    EXPECT_EQ(static_cast<PortDevice>(o.ports[1].device), c.port2);
    EXPECT_EQ(o.ports[0].padButtons, c.pad1);
    EXPECT_EQ(o.ports[1].padButtons, c.pad2);
  }
  HeadlessOptions o;
  std::string error;
  ASSERT_EQ(Parse({"--cheat", "SCRA-BJX0", "--cheat", "FFA000:0063+HHEA-DENE", "rom.md"}, &o,
                  &error),
            kHeadlessOk)
      << error;
  // Each --cheat adds one entry in command-line order, and codes joined by "+" stay together as
  // one string.
  EXPECT_EQ(o.cheats, (std::vector<std::string>{"SCRA-BJX0", "FFA000:0063+HHEA-DENE"}));
  // ea4way conflicts with another device named for the other port, though naming it for both is
  // accepted above. In "--port1 rom.md" the option takes the file name as its device. The cheats
  // fail on a code one letter short, on an empty code after "+", and on an address outside both
  // the cartridge and work RAM.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--port1", "menacer", "rom.md"},
           {"--port1", "justifier", "rom.md"},
           {"--port2", "joystick", "rom.md"},
           {"--port1", "ea4way", "--port2", "mouse", "rom.md"},
           {"--port1", "rom.md"},
           {"--cheat", "SCRA-BJX", "rom.md"},
           {"--cheat", "SCRA-BJX0+", "rom.md"},
           {"--cheat", "500000:0000", "rom.md"}}) {
    HeadlessOptions bad;
    EXPECT_EQ(Parse(args, &bad, &error), kHeadlessBadArguments) << args[1];
  }
  const std::string usage = HeadlessUsage();
  for (const char* name : {"--port1 DEVICE", "--port2 DEVICE", "--cheat CODE"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
}

// For tests that load a cartridge into the core. The machine is global state, so CoreExit runs in
// TearDown, which GoogleTest calls even when an ASSERT leaves the test before its HeadlessUnload.
// It therefore also runs after a normal unload and after a load that failed.
class HeadlessRunTest : public ::testing::Test {
 protected:
  void TearDown() override { CoreExit(); }
  const std::string cart_ = std::string(MORVEX_CART_DIR) + "/smoke.bin";
};

// The smoke cartridge's header says Japan, America and Europe: the header alone gives
// Europe at 50 Hz, and the options override it.
TEST_F(HeadlessRunTest, AttachAppliesTheRegionOverride) {
  // 0xE0 and 0xA0 differ only in bit 6, the PAL bit of the version register. Header and Pal expect
  // the same values, because this header already leads to Europe; the Ntsc row is the one where
  // the option changes the result.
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
    // The region shows in four places that have to agree: the version register, the Pal flag, bit
    // 0 of the video status and the number of lines per frame. A game may read either register,
    // while the line count sets the length of the frame.
    EXPECT_EQ(Machine.Misc.HwVersion, c.version);
    EXPECT_EQ(Machine.Misc.Pal, c.pal);
    EXPECT_EQ(Machine.Video.Status & 1, c.pal);
    EXPECT_EQ(LinesPerFrame, c.lines);
    HeadlessUnload(&s);
    // Unloading clears the image pointer, and the next case starts with a session of its own.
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
  // The script's START covers frames 2 and 3 and is released at 4. Frames count from 1, hence the
  // frame - 1 in the lookup.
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
  // The session writes its messages to the stream it is given, so a temporary file catches the
  // text for the check below.
  std::FILE* err = std::tmpfile();
  HeadlessSession s{o, stdout, err};
  EXPECT_EQ(HeadlessLoad(&s), kHeadlessLoadFailed);
  EXPECT_EQ(s.image, nullptr);
  // The stream was last written to; C requires a reposition before it can be read, and the text is
  // at its start.
  std::rewind(err);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof(line), err), nullptr);
  // fgets keeps the line end, so the comparison includes it.
  EXPECT_STREQ(line, "Load Rom Failed!\n");
  std::fclose(err);
}

}  // namespace
