// The libretro core through the test host: the same frames and samples as the headless run,
// save states in both directions, battery and work RAM, the options, the pad types and the
// core's life cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "core/cartridge.h"
#include "core/peripherals.h"
#include "libretro/retro_input.h"
#include "core/save_state.h"
#include "sound/timed_mix.h"
#include "frontend/headless.h"
#include "frontend/wav_writer.h"
#include "libretro/retro_host.h"
#include "video/capture.h"

namespace {

const std::string kCore = std::string(MORVEX_BIN_DIR) + "/morvex_libretro.so";

std::string Cart(const char* name) {
  return std::string(MORVEX_CART_DIR) + "/" + name + ".bin";
}

// The summary of a headless run, "key: value" each.
std::map<std::string, std::string> Headless(HeadlessOptions o) {
  std::FILE* out = std::tmpfile();
  const int rc = HeadlessRun(o, out, stderr);
  EXPECT_EQ(rc, kHeadlessOk) << o.rom;
  std::map<std::string, std::string> summary;
  std::rewind(out);
  char line[256];
  while (std::fgets(line, sizeof(line), out)) {
    std::string text(line);
    const size_t colon = text.find(": ");
    if (colon == std::string::npos) continue;
    summary[text.substr(0, colon)] = text.substr(colon + 2, text.find('\n') - colon - 2);
  }
  std::fclose(out);
  return summary;
}

std::string Hex(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// The host's last picture hashed as the headless summary hashes its frame.
std::string PictureHash(const RetroHost& h) {
  auto frame = std::make_unique<NativeFrame>();
  if (h.pixels.size() > std::size(frame->Pixels)) return "larger than a native frame";
  frame->Width = static_cast<int32_t>(h.width);
  frame->Height = static_cast<int32_t>(h.height);
  std::memcpy(frame->Pixels, h.pixels.data(), h.pixels.size() * 2);
  return Hex(FrameHash(*frame));
}

// The byte the 68000 sees at a work-RAM address in the system RAM region.
uint8_t RamByte(const RetroHost& h, uint32_t address) {
  const auto* ram = static_cast<const uint8_t*>(h.api().memoryData(RETRO_MEMORY_SYSTEM_RAM));
  return ram[(address & 0xFFFF) ^ 1];
}

std::vector<uint8_t> Serialize(const RetroHost& h) {
  std::vector<uint8_t> state(h.api().serializeSize());
  if (state.empty() || !h.api().serialize(state.data(), state.size())) state.clear();
  return state;
}

// Frames and samples from the current point on, as one comparable record.
struct RunTrace {
  std::vector<std::string> pictures;
  uint64_t samples = 0;
  uint64_t sampleHash = 0;
  bool operator==(const RunTrace&) const = default;
};
RunTrace Trace(RetroHost& h, uint32_t frames) {
  RunTrace t;
  t.sampleHash = kSampleHashBasis;
  for (uint32_t i = 0; i < frames; ++i) {
    h.Run(1);
    t.pictures.push_back(PictureHash(h));
    t.samples += h.lastSampleFrames;
    t.sampleHash = SampleHash(h.lastSamples.data(), h.lastSamples.size(), t.sampleHash);
  }
  return t;
}

TEST(Libretro, DescribesItselfAsAConsoleCore) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_EQ(h.api().apiVersion(), unsigned(RETRO_API_VERSION));
  retro_system_info info{};
  h.api().getSystemInfo(&info);
  EXPECT_STREQ(info.library_name, "Morvex");
  EXPECT_STREQ(info.valid_extensions, "bin|gen|md|smd|mdx|zip|rar");
  EXPECT_TRUE(info.need_fullpath);
  EXPECT_TRUE(info.block_extract);
  ASSERT_TRUE(h.Load(Cart("smoke")));
  EXPECT_TRUE(h.rgb565);
  EXPECT_EQ(h.controllerPorts, 8u) << "two console ports and up to 8 players";
  EXPECT_EQ(h.descriptors, 96u) << "twelve buttons for each of 8 players";
  // Before the first frame the registers are as the reset left them: the narrow mode.
  EXPECT_EQ(h.av.geometry.base_width, 256u);
  EXPECT_EQ(h.av.geometry.base_height, 224u);
  EXPECT_EQ(h.av.geometry.max_width, 347u) << "the full border around 320 pixels";
  EXPECT_EQ(h.av.geometry.max_height, 588u) << "a PAL frame's full border, both fields woven";
  EXPECT_FLOAT_EQ(h.av.geometry.aspect_ratio, 4.0f / 3.0f);
  // The first frame's 40-cell picture reaches the front end as new geometry before itself.
  ASSERT_TRUE(h.Load(Cart("scene_planes")));
  EXPECT_EQ(h.av.geometry.base_width, 256u);
  h.Run(1);
  EXPECT_EQ(h.geometryChanges, 1u);
  EXPECT_EQ(h.av.geometry.base_width, 320u);
  EXPECT_EQ(h.width, 320u);
  EXPECT_FLOAT_EQ(h.av.geometry.aspect_ratio, 4.0f / 3.0f);
  h.Run(2);
  EXPECT_EQ(h.geometryChanges, 1u) << "the same picture: nothing new to say";
}

// Every picture the core hands over fits the geometry it declared and is the native picture:
// 320 pixels wide, or the 256 of a 32-cell picture without its black bands; 240 lines in 30-row
// mode on PAL and 448 in double-resolution interlace (both fields woven, the default). The
// geometry last declared is the picture's own size.
TEST(Libretro, EveryPictureFitsTheDeclaredGeometry) {
  const struct {
    const char* cart;
    const char* region;
    uint32_t width;
    uint32_t height;
  } cases[] = {
      {"smoke", "auto", 256, 224},  // never sets the VDP up: 32 cells
      {"scene_planes", "auto", 320, 224}, {"scene_narrow", "auto", 256, 224},
      {"scene_v30", "pal", 320, 240},     {"scene_interlace", "ntsc", 320, 448},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cart);
    RetroHost h(kCore);
    ASSERT_TRUE(h.ok()) << h.error();
    h.SetOption("morvex_region", c.region);
    ASSERT_TRUE(h.Load(Cart(c.cart)));
    EXPECT_LE(h.av.geometry.base_width, h.av.geometry.max_width);
    EXPECT_LE(h.av.geometry.base_height, h.av.geometry.max_height);
    for (uint32_t frame = 0; frame < 8; ++frame) {
      h.Run(1);
      ASSERT_EQ(h.frames, frame + 1);
      EXPECT_LE(h.width, h.av.geometry.max_width) << "frame " << frame;
      EXPECT_LE(h.height, h.av.geometry.max_height) << "frame " << frame;
      EXPECT_EQ(h.width, h.av.geometry.base_width) << "frame " << frame;
      EXPECT_EQ(h.height, h.av.geometry.base_height) << "frame " << frame;
      if (frame >= 2) {  // the cartridge has set its mode by then
        EXPECT_EQ(h.width, c.width) << "frame " << frame;
        EXPECT_EQ(h.height, c.height) << "frame " << frame;
      }
    }
  }
}

// The frame rate is the machine's: 896,040 master clocks a frame on NTSC (59.9227 Hz),
// 1,070,460 on PAL (49.7015 Hz). The sample rate declared is what the frames deliver, so a
// front end resampling to it neither runs dry nor piles up.
struct TimingCase {
  const char* name;
  const char* region;
  double hz;
  uint32_t samplesInSixty;  // 60 frames' samples at 44,100 Hz: 60 * 3,420 * lines * 44,100 / MCLK
  unsigned retroRegion;
};
void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << c.name;
}
class LibretroTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(LibretroTiming, FollowsTheRegion) {
  const TimingCase& c = GetParam();
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  h.SetOption("morvex_region", c.region);
  // The test cartridges' header names every region, which makes an American 60 Hz machine.
  ASSERT_TRUE(h.Load(Cart("smoke")));
  EXPECT_NEAR(h.av.timing.fps, c.hz, 1e-4);
  EXPECT_EQ(h.api().getRegion(), c.retroRegion);
  h.Run(60);
  EXPECT_EQ(h.frames, 60u);
  EXPECT_EQ(h.sampleFrames, c.samplesInSixty);
  // The declared rate is the output rate itself: each frame gives what its length holds, the
  // fraction carried on.
  EXPECT_EQ(h.av.timing.sample_rate, 44100.0);
  EXPECT_EQ(h.avChanges, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Regions, LibretroTiming,
    ::testing::Values(TimingCase{"Header", "auto", 59.9227, 44156, RETRO_REGION_NTSC},
                      TimingCase{"Ntsc", "ntsc", 59.9227, 44156, RETRO_REGION_NTSC},
                      TimingCase{"Japan", "ntsc_j", 59.9227, 44156, RETRO_REGION_NTSC},
                      TimingCase{"Pal", "pal", 49.7015, 53237, RETRO_REGION_PAL}),
    [](const auto& tc) { return std::string(tc.param.name); });

// After N frames the picture and the samples are the headless run's for the same cartridge,
// frames and options. The headless run fits a 50 Hz frame's samples to the device's 60 Hz
// buffers, so its samples are compared on 60 Hz machines only.
struct HeadlessCase {
  const char* name;
  const char* cart;  // nullptr: the demo cartridge
  uint32_t frames;
  bool fast;
  bool noZ80;
  HeadlessRegion region;
  uint32_t rate;
  const char* coreRegion = nullptr;  // the core's region option, where it is not the headless one
};
void PrintTo(const HeadlessCase& c, std::ostream* os) {
  *os << c.name;
}
class LibretroHeadless : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(LibretroHeadless, SamePictureAndSamples) {
  const HeadlessCase& c = GetParam();
  const std::string rom = c.cart ? Cart(c.cart) : std::string(MORVEX_DEMO_ROM);
  HeadlessOptions o;
  o.rom = rom;
  o.frames = c.frames;
  o.fast = c.fast;
  o.noZ80 = c.noZ80;
  o.region = c.region;
  o.rate = c.rate;
  const auto summary = Headless(o);

  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  h.SetOption("morvex_renderer", c.fast ? "fast" : "accurate");
  h.SetOption("morvex_z80", c.noZ80 ? "disabled" : "enabled");
  h.SetOption("morvex_region", c.coreRegion                       ? c.coreRegion
                               : c.region == HeadlessRegion::Ntsc ? "ntsc"
                               : c.region == HeadlessRegion::Pal  ? "pal"
                                                                  : "auto");
  h.SetOption("morvex_audio_rate", std::to_string(c.rate));
  ASSERT_TRUE(h.Load(rom));
  h.Run(c.frames);
  EXPECT_EQ(std::to_string(h.width) + "x" + std::to_string(h.height), summary.at("frame_size"));
  EXPECT_EQ(PictureHash(h), summary.at("frame_hash"));
  if (h.api().getRegion() == RETRO_REGION_NTSC) {
    EXPECT_EQ(std::to_string(h.sampleFrames), summary.at("audio_frames"));
    EXPECT_EQ(Hex(h.sampleHash), summary.at("audio_hash"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LibretroHeadless,
    ::testing::Values(
        HeadlessCase{"DemoAccurate", nullptr, 240, false, false, HeadlessRegion::Ntsc, 44100},
        HeadlessCase{"DemoFast", nullptr, 240, true, false, HeadlessRegion::Ntsc, 22050},
        HeadlessCase{"DemoPal", nullptr, 120, false, false, HeadlessRegion::Pal, 44100},
        HeadlessCase{"Z80ToneNoZ80", "z80_tone", 60, false, true, HeadlessRegion::Ntsc, 44100},
        HeadlessCase{"NarrowScene", "scene_narrow", 5, false, false, HeadlessRegion::Ntsc, 44100},
        // A header naming every region is an American console, as --ntsc makes it.
        HeadlessCase{"StateTripAutoIsAmerica", "state_trip", 90, false, false,
                     HeadlessRegion::Ntsc, 32000, "auto"},
        // The native picture: 240 lines on PAL, 448 woven lines in double-resolution interlace.
        HeadlessCase{"Lines240Pal", "scene_v30", 3, false, false, HeadlessRegion::Pal, 44100},
        HeadlessCase{"Interlaced448", "scene_interlace", 4, false, false, HeadlessRegion::Ntsc,
                     44100, "auto"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A state serialized mid-run continues in a fresh core (the core closed and opened again)
// exactly as the run itself went on; serializing changes nothing and gives the same bytes
// twice, and the size is that of the bytes.
TEST(LibretroState, ContinuesInAFreshCore) {
  for (const char* renderer : {"accurate", "fast"}) {
    std::vector<uint8_t> state;
    RunTrace expected;
    {
      RetroHost a(kCore);
      ASSERT_TRUE(a.ok()) << a.error();
      a.SetOption("morvex_renderer", renderer);
      ASSERT_TRUE(a.Load(Cart("state_trip")));
      a.Run(50);
      const size_t size = a.api().serializeSize();
      state = Serialize(a);
      ASSERT_EQ(state.size(), size);
      EXPECT_EQ(Serialize(a), state) << "serialized twice in a row";
      EXPECT_EQ(a.api().serializeSize(), size);
      EXPECT_EQ(std::memcmp(state.data(), "Morv", 4), 0);
      expected = Trace(a, 30);
    }
    {
      RetroHost b(kCore);
      ASSERT_TRUE(b.ok()) << b.error();
      b.SetOption("morvex_renderer", renderer);
      ASSERT_TRUE(b.Load(Cart("state_trip")));
      b.Run(3);
      ASSERT_TRUE(b.api().unserialize(state.data(), state.size()));
      EXPECT_TRUE(Trace(b, 30) == expected) << renderer;
    }
    // Without the state taken, the run goes on just the same.
    RetroHost c(kCore);
    c.SetOption("morvex_renderer", renderer);
    ASSERT_TRUE(c.Load(Cart("state_trip")));
    c.Run(50);
    EXPECT_TRUE(Trace(c, 30) == expected) << renderer;
  }
}

// A state is a Morvex state file: the headless run loads what the core saved, and the core
// loads what the headless run saved, and each continues as an unbroken run.
TEST(LibretroState, IsTheWindowsStateFile) {
  const auto dir = TestFolderCreate("libretro-state");
  HeadlessOptions whole;
  whole.rom = Cart("state_trip");
  whole.frames = 80;
  const std::string unbroken = Headless(whole).at("frame_hash");

  HeadlessOptions first = whole;
  first.frames = 50;
  first.saveState = (dir / "headless.mst").string();
  Headless(first);
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  h.SetOption("morvex_audio_rate", "8000");  // the headless default
  h.SetOption("morvex_region", "pal");       // as the header makes the headless run
  ASSERT_TRUE(h.Load(Cart("state_trip")));
  const std::vector<uint8_t> saved = TestFileBytes(first.saveState);
  ASSERT_TRUE(h.api().unserialize(saved.data(), saved.size()));
  h.Run(30);
  EXPECT_EQ(PictureHash(h), unbroken) << "the headless state in the core";

  ASSERT_TRUE(h.Load(Cart("state_trip")));
  h.Run(50);
  const std::vector<uint8_t> state = Serialize(h);
  EXPECT_EQ(state, saved) << "the same machine saves the same bytes";
  std::ofstream(dir / "core.mst", std::ios::binary)
      .write(reinterpret_cast<const char*>(state.data()),
             static_cast<std::streamsize>(state.size()));
  HeadlessOptions second = whole;
  second.frames = 30;
  second.loadState = (dir / "core.mst").string();
  EXPECT_EQ(Headless(second).at("frame_hash"), unbroken) << "the core's state headless";
}

// The state's length is known without a save: the same at every frame, whatever the game
// does and whichever options change between frames, and exactly what retro_serialize writes
// into a buffer of that length (a longer buffer keeps its last bytes), as rewind and
// run-ahead, which ask for it every frame, rely on.
TEST(LibretroState, SizeIsConstantAndWhatSerializeWrites) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart("state_trip")));
  const size_t size = h.api().serializeSize();
  // Every sound block and the chip's timing, then the cartridge's "cart" block, "ports" and
  // "sound".
  ASSERT_EQ(size, size_t{kStateMaxSize} + 3 * kStateTagHeaderSize + kCartIdentityBlockSize +
                      PortsStateSize() + kSoundStateSize);
  std::vector<uint8_t> previous;
  for (int frame = 0; frame < 40; ++frame) {
    SCOPED_TRACE(frame);
    if (frame == 10) h.SetOption("morvex_z80", "disabled");
    if (frame == 20) h.SetOption("morvex_renderer", "fast");
    if (frame == 30) h.SetOption("morvex_audio_rate", "22050");
    h.Run(1);
    ASSERT_EQ(h.api().serializeSize(), size);
    std::vector<uint8_t> state(size + 8, 0xA5);
    ASSERT_TRUE(h.api().serialize(state.data(), size));
    EXPECT_EQ(std::vector<uint8_t>(state.end() - 8, state.end()), std::vector<uint8_t>(8, 0xA5));
    state.resize(size);
    EXPECT_TRUE(StateLayoutForSize(kStateVersion, StateFixedLength(state)).valid);
    EXPECT_NE(state, previous) << "the frame changed nothing in the state";
    ASSERT_TRUE(h.api().unserialize(state.data(), state.size()));
    EXPECT_EQ(Serialize(h), state);
    previous = state;
  }
}

// What the state loader refuses, retro_unserialize reports as failure, and the machine is
// left exactly as it was.
TEST(LibretroState, RefusedStatesChangeNothing) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart("state_trip")));
  h.Run(20);
  const std::vector<uint8_t> good = Serialize(h);
  ASSERT_FALSE(good.empty());
  std::vector<uint8_t> badMagic = good;
  badMagic[0] = 'X';
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> extended = good;
  extended.push_back(0);
  const std::vector<uint8_t> garbage(1000, 0x5A);
  h.Run(10);
  const std::vector<uint8_t> before = Serialize(h);
  const std::vector<const std::vector<uint8_t>*> refused = {&badMagic, &truncated, &extended,
                                                            &garbage};
  for (const std::vector<uint8_t>* bad : refused) {
    EXPECT_FALSE(h.api().unserialize(bad->data(), bad->size()));
    EXPECT_EQ(Serialize(h), before);
  }
  EXPECT_FALSE(h.api().unserialize(good.data(), 0));
  std::vector<uint8_t> small(good.size() - 1);
  EXPECT_FALSE(h.api().serialize(small.data(), small.size())) << "a buffer too small";
  EXPECT_TRUE(h.api().unserialize(good.data(), good.size()));
}

// A state of another cartridge is refused as the window refuses it: retro_unserialize reports
// the failure (the front end says so) and the running game is left as it was.
TEST(LibretroState, AnotherCartridgesStateIsRefused) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart("smoke")));
  h.Run(5);
  const std::vector<uint8_t> smoke = Serialize(h);
  ASSERT_FALSE(smoke.empty());
  h.Unload();
  ASSERT_TRUE(h.Load(Cart("state_trip")));
  h.Run(5);
  const std::vector<uint8_t> before = Serialize(h);
  ASSERT_EQ(smoke.size(), before.size());
  EXPECT_FALSE(h.api().unserialize(smoke.data(), smoke.size()));
  EXPECT_EQ(Serialize(h), before);
  EXPECT_TRUE(h.api().unserialize(before.data(), before.size()));
}

TEST(LibretroLoad, FailuresAreReported) {
  const auto dir = TestFolderCreate("libretro-load");
  std::ofstream(dir / "empty.bin").flush();
  std::ofstream(dir / "broken.zip") << "PK\x03\x04 not an archive";
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  for (const std::string& path : {(dir / "missing.bin").string(), (dir / "empty.bin").string(),
                                  (dir / "broken.zip").string()}) {
    EXPECT_FALSE(h.Load(path)) << path;
    EXPECT_EQ(h.api().serializeSize(), 0u);
    EXPECT_EQ(h.api().memoryData(RETRO_MEMORY_SAVE_RAM), nullptr);
  }
  EXPECT_TRUE(h.Load(Cart("smoke"))) << "a good cartridge after the failures";
}

// The cartridge finds its signature in battery RAM at boot, reports it in work RAM and
// writes it back: the save-RAM region is battery RAM in 68000 address order (odd bytes from
// 0x200001 for an 8-bit chip), and the system RAM region holds the 68000's words in host
// order.
TEST(LibretroMemory, BatteryRamAndWorkRam) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart("state_sram")));
  ASSERT_EQ(h.api().memorySize(RETRO_MEMORY_SAVE_RAM), 0x4000u);
  ASSERT_EQ(h.api().memorySize(RETRO_MEMORY_SYSTEM_RAM), 0x10000u);
  h.Run(5);
  const auto* sram = static_cast<const uint8_t*>(h.api().memoryData(RETRO_MEMORY_SAVE_RAM));
  EXPECT_EQ(sram[1], 'M');
  EXPECT_EQ(sram[3], 'V');
  EXPECT_EQ(sram[5], 1) << "one boot counted";
  EXPECT_EQ(sram[0x103], 3) << "the pattern, byte 1";
  EXPECT_EQ(RamByte(h, 0xFF0001), 0) << "no signature at the first boot";
  const std::vector<uint8_t> srm(sram, sram + 0x4000);

  // A front end writes its .srm file into the region after loading: the game finds it.
  ASSERT_TRUE(h.Load(Cart("state_sram")));
  std::memcpy(h.api().memoryData(RETRO_MEMORY_SAVE_RAM), srm.data(), srm.size());
  h.api().reset();
  h.Run(5);
  const auto* ram = static_cast<const uint16_t*>(h.api().memoryData(RETRO_MEMORY_SYSTEM_RAM));
  EXPECT_EQ(ram[0], 1) << "FOUND at 0xFF0000 as a host-order word";
  EXPECT_EQ(RamByte(h, 0xFF0003), 1) << "one boot before this one";
  EXPECT_EQ(RamByte(h, 0xFF00FC), 0x60) << "the cartridge ran to its end";
}

// Both kinds of option declaration carry the same keys and defaults.
TEST(LibretroOptions, DeclaredAsV2OrAsVariables) {
  const std::map<std::string, std::string> expected = {
      {"morvex_renderer", "accurate"},     {"morvex_z80", "enabled"},
      {"morvex_region", "auto"},           {"morvex_audio_rate", "44100"},
      {"morvex_sprite_limit", "enabled"},  {"morvex_overclock", "100"},
      {"morvex_fm_volume", "100"},         {"morvex_psg_volume", "100"},
      {"morvex_interlace", "double"},      {"morvex_borders", "none"},
      {"morvex_aspect", "4_3"},            {"morvex_frameskip", "off"},
      {"morvex_frameskip_threshold", "33"}, {"morvex_frameskip_interval", "1"},
      {"morvex_fm_chip", "ym2612"},        {"morvex_low_pass", "disabled"}};
  for (unsigned version : {2u, 1u, 0u}) {
    RetroHost h(kCore);
    ASSERT_TRUE(h.ok()) << h.error();
    h.optionsVersion = version;
    ASSERT_TRUE(h.Load(Cart("smoke")));
    EXPECT_EQ(h.declared, expected) << version;
    if (version == 2) {
      for (const char* key : {"morvex_audio_rate", "morvex_fm_volume", "morvex_psg_volume",
                              "morvex_fm_chip", "morvex_low_pass"})
        EXPECT_EQ(h.categories[key], "audio") << key;
    }
    EXPECT_EQ(h.lastSampleFrames, 0u);
    h.Run(1);
    EXPECT_EQ(h.lastSampleFrames, 735u) << "44,100 Hz over a frame of a 60 Hz machine: 735.94";
  }
}

// Options changed while running take effect at the next frame; the rate and the region
// reach the front end as new timing before that frame, and the region restarts the game.
TEST(LibretroOptions, ChangesApplyAtTheNextFrame) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(std::string(MORVEX_DEMO_ROM)));
  h.Run(10);
  EXPECT_EQ(h.avChanges, 0u);

  h.SetOption("morvex_audio_rate", "22050");
  h.Run(1);
  EXPECT_EQ(h.avChanges, 1u);
  EXPECT_EQ(h.lastSampleFrames, 367u) << "the demo's header asks for a 60 Hz machine";
  EXPECT_EQ(h.av.timing.sample_rate, 22050.0);

  h.SetOption("morvex_renderer", "fast");
  h.Run(1);
  EXPECT_EQ(h.avChanges, 1u) << "no new timing for the renderer";

  h.SetOption("morvex_region", "pal");
  h.Run(1);
  EXPECT_EQ(h.avChanges, 2u);
  EXPECT_EQ(h.api().getRegion(), unsigned(RETRO_REGION_PAL));
  EXPECT_NEAR(h.av.timing.fps, 49.7015, 1e-4);
  EXPECT_EQ(h.lastSampleFrames, 442u) << "a 312-line frame of the fast loop";

  // The region restarted the game: from here it runs as a fresh PAL run with these options.
  HeadlessOptions o;
  o.rom = MORVEX_DEMO_ROM;
  o.frames = 30;
  o.fast = true;
  o.region = HeadlessRegion::Pal;
  o.rate = 22050;
  const auto summary = Headless(o);
  h.Run(29);
  EXPECT_EQ(PictureHash(h), summary.at("frame_hash"));
}

// The pad type is per port: pad 1's 6-button answers depend on port 0's type only.
struct PortCase {
  const char* name;
  unsigned port0;
  unsigned port1;
  uint8_t thirdHighLowNibble;  // MODE, X, Y, Z held; 0 = pressed
};
void PrintTo(const PortCase& c, std::ostream* os) {
  *os << c.name;
}
class LibretroPorts : public ::testing::TestWithParam<PortCase> {};

TEST_P(LibretroPorts, EachPortHasItsOwnPadType) {
  const PortCase& c = GetParam();
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart("bus_io")));
  h.api().setPortDevice(0, c.port0);
  h.api().setPortDevice(1, c.port1);
  h.api().reset();
  h.buttons[0] = 1u << RETRO_DEVICE_ID_JOYPAD_SELECT | 1u << RETRO_DEVICE_ID_JOYPAD_L |
                 1u << RETRO_DEVICE_ID_JOYPAD_X | 1u << RETRO_DEVICE_ID_JOYPAD_R;
  h.Run(2);
  ASSERT_EQ(RamByte(h, 0xFF00FC), 0x60) << "the cartridge ran to its end";
  EXPECT_EQ(RamByte(h, 0xFF0005) & 0x0F, c.thirdHighLowNibble);
}

constexpr unsigned kThree = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 0);
constexpr unsigned kSix = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 1);
INSTANTIATE_TEST_SUITE_P(Types, LibretroPorts,
                         ::testing::Values(PortCase{"SixAndThree", kSix, kThree, 0x00},
                                           PortCase{"ThreeAndSix", kThree, kSix, 0x0F},
                                           PortCase{"PlainJoypad", RETRO_DEVICE_JOYPAD, kThree,
                                                    0x00}),
                         [](const auto& tc) { return std::string(tc.param.name); });

uint16_t RamWord(RetroHost& h, uint32_t address) {
  const auto* ram = static_cast<const uint16_t*>(h.api().memoryData(RETRO_MEMORY_SYSTEM_RAM));
  return ram[(address & 0xFFFF) >> 1];
}

// Every type on the ports that take it: pads and multitaps and the mouse on both console
// ports, the guns on port 2, pads for players 3-8.
TEST(LibretroControllers, EveryTypeOnTheEightPorts) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart("smoke")));
  ASSERT_EQ(h.controllerTypes.size(), 8u);
  const std::vector<unsigned> port1 = {kRetroPadThreeButton, kRetroPadSixButton, kRetroTeamPlayer,
                                       kRetroEa4Way, kRetroMouse, RETRO_DEVICE_NONE};
  std::vector<unsigned> port2 = port1;
  port2.insert(port2.end() - 1, {kRetroMenacer, kRetroJustifier});
  EXPECT_EQ(h.controllerTypes[0], port1);
  EXPECT_EQ(h.controllerTypes[1], port2);
  for (size_t p = 2; p < 8; ++p)
    EXPECT_EQ(h.controllerTypes[p], (std::vector<unsigned>{kRetroPadThreeButton, kRetroPadSixButton,
                                                           RETRO_DEVICE_NONE}));
}

// Each type reaches the game through the front end's input: the Team Player's pads are the
// players after port 1's (pad C is player 3 with the tap in port 1, player 4 with it in port
// 2), the EA 4-Way Play's are players 1-4, the mouse moves by RetroArch's mouse motion, the
// guns aim with its light gun.
struct ControllerCase {
  const char* name;
  const char* cart;
  unsigned port0, port1;
  void (*input)(RetroHost& h);
  uint32_t at;
  uint16_t want;
};
void PrintTo(const ControllerCase& c, std::ostream* os) {
  *os << c.name;
}
class LibretroController : public ::testing::TestWithParam<ControllerCase> {};

TEST_P(LibretroController, ReachesTheGame) {
  const ControllerCase& c = GetParam();
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart(c.cart)));
  h.api().setPortDevice(0, c.port0);
  h.api().setPortDevice(1, c.port1);
  h.api().reset();
  h.Run(2);
  ASSERT_EQ(RamWord(h, 0xFF00FC), 0x600D) << "the cartridge ran its first frame";
  for (int f = 0; f < 4; ++f) {
    c.input(h);
    h.Run(1);
  }
  EXPECT_EQ(RamWord(h, c.at), c.want);
}

constexpr uint32_t kRight = 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT;
INSTANTIATE_TEST_SUITE_P(
    Types, LibretroController,
    ::testing::Values(
        ControllerCase{"TeamPlayerPort1", "port_teamplayer", kRetroTeamPlayer, kRetroPadSixButton,
                       [](RetroHost& h) { h.buttons[2] = kRight; }, 0xFF0050, 108},
        ControllerCase{"TeamPlayerPort2", "port_teamplayer", kRetroPadThreeButton,
                       kRetroTeamPlayer, [](RetroHost& h) { h.buttons[3] = kRight; }, 0xFF0050,
                       108},
        ControllerCase{"TeamPlayerIds", "port_teamplayer", kRetroTeamPlayer, RETRO_DEVICE_NONE,
                       [](RetroHost&) {}, 0xFF0000, 0x070F},  // nothing in port 2: all ones
        ControllerCase{"Ea4WayPlayer4", "port_ea4way", kRetroEa4Way, kRetroPadSixButton,
                       [](RetroHost& h) { h.buttons[3] = 1u << RETRO_DEVICE_ID_JOYPAD_R; },
                       0xFF0016, 0x0100},  // Z: bit 8
        ControllerCase{"Ea4WayFound", "port_ea4way", kRetroPadSixButton, kRetroEa4Way,
                       [](RetroHost&) {}, 0xFF0000, 0x0100},
        ControllerCase{"MousePort1", "port_mouse", kRetroMouse, kRetroPadSixButton,
                       [](RetroHost& h) { h.mouse[0].dx = 5; }, 0xFF0020, 180},
        ControllerCase{"MousePort2", "port_mouse", kRetroPadSixButton, kRetroMouse,
                       [](RetroHost& h) {
                         h.mouse[1].dy = 3;
                         h.mouse[1].buttons = 1u << RETRO_DEVICE_ID_MOUSE_RIGHT;
                       },
                       0xFF0022, 124},
        ControllerCase{"MouseButtons", "port_mouse", kRetroPadSixButton, kRetroMouse,
                       [](RetroHost& h) { h.mouse[1].buttons = 1u << RETRO_DEVICE_ID_MOUSE_RIGHT; },
                       0xFF0024, 0x0200},
        // The light gun's centre is pixel (160, 112) of a 40-cell picture: line 112, H 80.
        ControllerCase{"Menacer", "port_gun", kRetroPadSixButton, kRetroMenacer,
                       [](RetroHost& h) { h.gun[1] = {0, 0, false, 0}; }, 0xFF0002, 0x7050},
        ControllerCase{"Justifier", "port_gun", kRetroPadSixButton, kRetroJustifier,
                       [](RetroHost& h) {
                         h.gun[1] = {0, 0, false, 1u << RETRO_DEVICE_ID_LIGHTGUN_TRIGGER};
                       },
                       0xFF0006, 0x4600},
        ControllerCase{"GunOffScreen", "port_gun", kRetroPadSixButton, kRetroJustifier,
                       [](RetroHost& h) { h.gun[1] = {0, 0, true, 0}; }, 0xFF0000, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Codes set through retro_cheat_set patch the cartridge (the sprite starts where the code's
// word says) in either format, several joined by '+'; a malformed code is logged and leaves the
// others; retro_cheat_reset takes them all away.
TEST(LibretroCheats, SetAndReset) {
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart("port_teamplayer")));
  auto startX = [&] {
    h.api().reset();
    h.Run(3);
    return RamWord(h, 0xFF0050);
  };
  EXPECT_EQ(startX(), 100);
  h.api().cheatSet(0, true, "EAJA-AAAA");  // 001000:0020
  EXPECT_EQ(startX(), 0x20);
  h.api().cheatSet(0, false, "EAJA-AAAA");
  EXPECT_EQ(startX(), 100);
  h.api().cheatSet(1, true, "FF0060:0001+001000:0040");
  h.api().cheatSet(2, true, "not a code");
  EXPECT_EQ(startX(), 0x40);
  EXPECT_EQ(RamWord(h, 0xFF0060), 1);
  ASSERT_FALSE(h.logs.empty());
  EXPECT_NE(h.logs.back().find("not a code"), std::string::npos) << h.logs.back();
  h.api().cheatReset();
  EXPECT_EQ(startX(), 100);
}

// Unload and a second cartridge keep nothing of the first; retro_deinit and retro_init give
// a machine as fresh as a newly opened core.
TEST(LibretroLifeCycle, NothingOfTheLastGameStays) {
  RunTrace fresh;
  {
    RetroHost h(kCore);
    ASSERT_TRUE(h.ok()) << h.error();
    ASSERT_TRUE(h.Load(Cart("state_trip")));
    fresh = Trace(h, 20);
  }
  RetroHost h(kCore);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.Load(Cart("state_sram")));
  h.Run(5);
  ASSERT_TRUE(h.Load(Cart("state_trip"))) << "another cartridge after unload";
  EXPECT_TRUE(Trace(h, 20) == fresh);

  ASSERT_TRUE(h.Load(Cart("state_sram")));
  h.Run(5);
  retro_game_info game{nullptr, nullptr, 0, nullptr};
  const std::string trip = Cart("state_trip");
  game.path = trip.c_str();
  ASSERT_TRUE(h.api().loadGame(&game)) << "a second load without an unload in between";
  EXPECT_TRUE(Trace(h, 20) == fresh);
  h.api().unloadGame();

  h.api().deinit();
  h.api().init();
  ASSERT_TRUE(h.api().loadGame(&game));
  EXPECT_TRUE(Trace(h, 20) == fresh);
  h.api().unloadGame();
}

}  // namespace
