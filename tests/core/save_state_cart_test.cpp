// Save states and battery RAM on assembled cartridges: a state saved part way through a run
// and loaded into a freshly started machine gives the same pictures and processor state as
// the run that went on; battery RAM written by a game comes back in the next machine.
#include "core/save_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "cpu68k/m68k.h"
#include "core/z80_bus.h"
#include "sound/psg_chip.h"
#include "video/capture.h"
#include "video/pixel.h"
#include "common/test_files.h"

namespace fs = std::filesystem;

namespace {

std::string Cart(const char* name) {
  return std::string(MORVEX_CART_DIR) + "/" + name;
}

uint16_t RamWord(uint32_t a) {
  return Machine.Ram[(a & 0xFFFF) >> 1];
}

// One machine per process: each test starts it afresh with a cartridge and ends it.
class CartStateTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TestFolderCreate("cartstate"); }
  void TearDown() override {
    Stop();
    fs::remove_all(dir_);
  }

  void Start(const std::string& path, uint32_t options) {
    CoreInit();
    CoreOptions = options;
    SampleRate = 44100;
    SoundBuffer = nullptr;
    SkipRender = 0;
    ASSERT_EQ(CartLoad(path.c_str(), &image_, &size_), 0) << path;
    CoreSetCartridge(image_, size_);
  }
  void Stop() {
    if (image_ == nullptr) return;
    CoreSetCartridge(nullptr, 0);
    std::free(image_);
    image_ = nullptr;
    CoreExit();
  }

  // Runs frames and returns the hash of each picture.
  std::vector<uint64_t> RunFrames(int count) {
    std::vector<uint64_t> hashes;
    for (int i = 0; i < count; ++i) {
      CaptureBegin(nullptr);
      LineOutputHook = CaptureLineHook;
      CoreFrame();
      LineOutputHook = nullptr;
      if (CoreOptions & OptFastRender)
        CaptureFrameBuffer(frame_);
      else
        CaptureFinish(frame_);
      hashes.push_back(FrameHash(frame_));
    }
    return hashes;
  }

  fs::path dir_;
  uint16_t* image_ = nullptr;
  int32_t size_ = 0;
  NativeFrame frame_;
};

struct Processors {
  std::vector<uint8_t> cpu, z80;
  uint32_t x, stopped;
};

Processors TakeProcessors() {
  Processors p{std::vector<uint8_t>(kM68kStateSize), std::vector<uint8_t>(kZ80StateBlockSize, 0),
               M68k.FlagX, M68k.Stopped};
  M68kStatePack(p.cpu.data());
  Z80StatePack(p.z80.data());
  return p;
}

struct TripCase {
  int before;  // frames run before the save
  int after;   // frames run after it
  uint32_t options;
};

class RoundTripTest : public CartStateTest, public ::testing::WithParamInterface<TripCase> {};

TEST_P(RoundTripTest, LoadedStateRunsAsTheOriginal) {
  const TripCase c = GetParam();
  const fs::path file = dir_ / "trip.mds";
  Start(Cart("state_trip.bin"), c.options);
  RunFrames(c.before);
  ASSERT_EQ(StateSaveFile(file), StateOk);
  const std::vector<uint64_t> expected = RunFrames(c.after);
  const NativeFrame last = frame_;
  const Processors original = TakeProcessors();
  const std::vector<uint16_t> ram(Machine.Ram, Machine.Ram + 0x8000);
  Stop();

  Start(Cart("state_trip.bin"), c.options);
  ASSERT_EQ(StateLoadFile(file), StateOk);
  const std::vector<uint64_t> replayed = RunFrames(c.after);
  EXPECT_EQ(replayed, expected);
  EXPECT_EQ(std::memcmp(frame_.Pixels, last.Pixels, sizeof(last.Pixels)), 0);
  const Processors resumed = TakeProcessors();
  EXPECT_EQ(resumed.cpu, original.cpu);
  EXPECT_EQ(resumed.z80, original.z80);
  EXPECT_EQ(resumed.x, original.x);
  EXPECT_EQ(resumed.stopped, original.stopped);
  EXPECT_TRUE(std::equal(ram.begin(), ram.end(), Machine.Ram));
  // The run drew something: more than the backdrop colour.
  int differing = 0;
  for (const DevicePixel p : last.Pixels) differing += p != last.Pixels[0];
  EXPECT_GT(differing, 1000);
}

constexpr uint32_t kAll = OptFm | OptPsg | OptZ80 | OptSixButton | OptStereo;
INSTANTIATE_TEST_SUITE_P(
    SaveStates, RoundTripTest,
    ::testing::Values(TripCase{20, 40, kAll}, TripCase{57, 30, kAll}, TripCase{93, 30, kAll},
                      TripCase{31, 30, kAll | OptFastRender}, TripCase{45, 30, OptZ80}),
    [](const ::testing::TestParamInfo<TripCase>& param) {
      const TripCase& c = param.param;
      std::string name = "Save" + std::to_string(c.before) + "Run" + std::to_string(c.after);
      if (c.options & OptFastRender) name += "Fast";
      if (!(c.options & OptFm)) name += "Silent";
      return name;
    });

// The round trip is only a test if the states saved differ in what the extension blocks
// carry: across the saved frames the 68000 is found both stopped and running, and with X both
// set and clear.
TEST_F(CartStateTest, TripCartridgeEndsFramesInEveryProcessorState) {
  Start(Cart("state_trip.bin"), kAll);
  bool stopped = false, running = false, xSet = false, xClear = false;
  for (int frame = 0; frame < 100; ++frame) {
    RunFrames(1);
    (M68k.Stopped ? stopped : running) = true;
    (M68k.FlagX ? xSet : xClear) = true;
  }
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(running);
  EXPECT_TRUE(xSet);
  EXPECT_TRUE(xClear);
  EXPECT_NE(Machine.Zram[0x1F00], 0) << "the Z80 took no interrupts";
}

// A state is raw records from a file: whatever bytes a well-sized file holds, the machine
// loads them and runs on without leaving its buffers (checked by the sanitizer build).
TEST_F(CartStateTest, StatesOfArbitraryBytesRunSafely) {
  const fs::path file = dir_ / "noise.mds";
  std::vector<int16_t> sound(SoundFrameRoom(44100) * 2);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<uint8_t> bytes(seed % 2 ? kStateMaxSize : kStateBaseSize);
    uint32_t x = seed * 0x9E3779B9u;
    for (uint8_t& b : bytes) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      b = static_cast<uint8_t>(x);
    }
    const uint8_t header[16] = {'M', 'o', 'r', 'v', 0, 0, 0, 0, 0x51, 0, 0, 0, 0x21};
    std::memcpy(bytes.data(), header, sizeof(header));
    {
      std::FILE* f = std::fopen(file.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      std::fclose(f);
    }
    const uint32_t options = kAll | OptShadow | (seed > 3 ? uint32_t{OptFastRender} : 0u);
    Start(Cart("state_trip.bin"), options);
    ASSERT_EQ(StateLoadFile(file), StateOk);
    for (int frame = 0; frame < 3; ++frame) {
      SoundBuffer = sound.data();
      RunFrames(1);
      SoundBuffer = nullptr;
    }
    Stop();
  }
}

// Battery RAM: the game writes it, the detach and the save put it in its file, and the next
// machine loads it back before the game boots.
TEST_F(CartStateTest, BatteryRamOutlivesTheMachine) {
  const fs::path srm = dir_ / "state_sram.srm";
  uint32_t expectedSum = 0;
  for (uint32_t i = 0; i < 128; ++i) expectedSum += (3 * i) & 0xFF;

  Start(Cart("state_sram.bin"), kAll);
  RunFrames(2);
  ASSERT_EQ((RamWord(0xFF00FC) << 16) | RamWord(0xFF00FE), 0x600DC0DEu);
  EXPECT_EQ(RamWord(0xFF0000), 0);  // nothing found in a fresh buffer
  EXPECT_EQ(RamWord(0xFF0004), 0);
  CoreSetCartridge(nullptr, 0);
  ASSERT_EQ(BatteryRamSave(srm), 0);
  Stop();
  ASSERT_EQ(fs::file_size(srm), 0x4000u);

  for (uint16_t boot = 1; boot <= 2; ++boot) {
    Start(Cart("state_sram.bin"), kAll);
    ASSERT_EQ(BatteryRamLoad(srm), 0);
    RunFrames(2);
    ASSERT_EQ((RamWord(0xFF00FC) << 16) | RamWord(0xFF00FE), 0x600DC0DEu);
    EXPECT_EQ(RamWord(0xFF0000), 1) << "boot " << boot;
    EXPECT_EQ(RamWord(0xFF0002), boot);
    EXPECT_EQ(RamWord(0xFF0004), expectedSum);
    CoreSetCartridge(nullptr, 0);
    ASSERT_EQ(BatteryRamSave(srm), 0);
    Stop();
  }
}

}  // namespace

namespace {

// The demo's music (the Z80 driver on the FM chip and the PSG) with a state saved and loaded
// before every frame, for thousands of frames, gives the pictures and every sample of the run
// that never stopped, in both frame loops.
TEST_F(CartStateTest, StateLoadedEveryFrameGoesOnBitForBit) {
  for (const uint32_t loop : {0u, uint32_t{OptFastRender}}) {
    SCOPED_TRACE(loop ? "fast" : "accurate");
    const uint32_t options = OptFm | OptPsg | OptZ80 | OptStereo | OptShadow | loop;
    constexpr int kFrames = 2400;
    auto run = [&](bool reload) {
      Start(MORVEX_DEMO_ROM, options);
      std::vector<int16_t> sound, frame(2 * SoundFrameRoom(44100));
      std::vector<uint64_t> pictures;
      for (int f = 0; f < kFrames; ++f) {
        if (reload) {
          const std::vector<uint8_t> state = StateSaveBytes();
          // Something else in between, so that what the load does not set shows.
          Machine.Ram[100] ^= 0xFFFF;
          PsgClockedReset();
          if (StateLoad(state) != StateOk) ADD_FAILURE() << "frame " << f;
        }
        SoundBuffer = frame.data();
        pictures.push_back(RunFrames(1)[0]);
        SoundBuffer = nullptr;
        sound.insert(sound.end(), frame.begin(), frame.begin() + 2 * SamplesPerFrame);
      }
      Stop();
      return std::make_pair(pictures, sound);
    };
    const auto whole = run(false);
    const auto resumed = run(true);
    EXPECT_EQ(resumed.first, whole.first);
    ASSERT_EQ(resumed.second.size(), whole.second.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < whole.second.size(); ++i) {
      if (whole.second[i] != resumed.second[i] && differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << "from sample " << first;
    int64_t energy = 0;
    for (int16_t v : whole.second) energy += std::abs(v);
    EXPECT_GT(energy, int64_t{1} << 28) << "the music played";
  }
}

}  // namespace
