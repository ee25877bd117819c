// Save states: header and block layout, sizes by sound options, buffers and files, the reading
// rules of older versions and files they wrote, files written with other sound options,
// refusals that leave the machine untouched, tagged blocks, atomic saves, and the battery-RAM
// file and its name.
#include "core/save_state.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "cpu68k/m68k.h"
#include "sound/fm.h"
#include "sound/fm_registers.h"
#include "sound/psg.h"
#include "core/z80_bus.h"
#include "vdp/timing.h"
#include "video/palette.h"
#include "common/test_files.h"
#include "common/test_machine.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSound = OptFm | OptPsg | OptZ80;

// Block offsets of a current file with every block present.
enum : size_t {
  kRamAt = 32,
  kVramAt = 65568,
  kZramAt = 131104,
  kCramAt = 139296,
  kVsramAt = 139424,
  kHighPalAt = 139552,
  kCpuAt = 139680,
  kMiscAt = 139776,
  kVideoAt = 139808,
  kZ80At = 139872,
  kPsgAt = 139968,
  kFmAt = 140080,
  kClockAt = 140596,
  kFullSize = 140660,
};

void WriteAll(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
std::vector<uint8_t> BytesOf(const T& record, size_t size = sizeof(T)) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + size);
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
  return std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + size);
}

std::vector<uint8_t> CpuBlock() {
  std::vector<uint8_t> block(kM68kStateSize);
  M68kStatePack(block.data());
  return block;
}

std::vector<uint8_t> Z80Block() {
  std::vector<uint8_t> block(kZ80StateBlockSize, 0);
  Z80StatePack(block.data());
  return block;
}

// Lowers the file size limit for its lifetime, so that writes fail part way through a file
// (with SIGXFSZ ignored, as EFBIG).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  struct rlimit old_ {};
  void (*oldHandler_)(int) = nullptr;
};

// Everything a state load may touch.
struct Snapshot {
  std::vector<uint8_t> machine, cpu, z80, psg, fm;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take() {
  return {BytesOf(Machine), CpuBlock(), Z80Block(), BytesOf(PsgChip),
          BytesOf(FmChip, kFmStateSize)};
}

// A machine with a small image attached, every memory, both processors and both sound chips
// filled with recognisable values. The tests here are of the fixed blocks, so the states are
// written without tagged blocks (the cartridge's "cart" block has tests of its own, and the
// tagged blocks' tests below put in blocks of their own).
class SaveStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedBlocks_ = StateTaggedBlocks;
    StateTaggedBlocks = {};
    dir_ = TestFolderCreate("state");
    // These tests are about the fixed blocks and the tagged blocks' mechanism: the machine's
    // own tagged blocks (the sound's) are tested with their parts.
    savedTagged_ = StateTaggedBlocks;
    StateTaggedBlocks = {};
    // A Z80 program is put in its RAM below.
    image_ = TestLoopImage(0x2000 / 2 + 2);
    TestCoreStart(image_, 0xFFFFFFFFu & ~OptFastRender);
  }
  void TearDown() override {
    TestCoreStop();
    StateTaggedBlocks = savedTagged_;
    fs::remove_all(dir_);
    StateTaggedBlocks = savedBlocks_;
  }

  void FillMachine(uint32_t seed = 0) {
    for (uint32_t i = 0; i < 0x8000; ++i) {
      Machine.Ram[i] = static_cast<uint16_t>(i * 3 + seed);
      Machine.Vram[i] = static_cast<uint16_t>(i * 5 + 1 + seed);
    }
    for (uint32_t i = 0; i < 64; ++i) {
      Machine.Cram[i] = static_cast<uint16_t>((i * 0x222 + seed) & 0x0EEE);
      Machine.Vsram[i] = static_cast<uint16_t>(i + 7 + seed);
      Machine.HighPal[i] = PixelConvertHook(Machine.Cram[i]);
    }
    Machine.Misc.ScanLine = 123;
    Machine.Misc.Z80Bank = static_cast<uint16_t>(0x155 + seed);
    Machine.Video.Reg[1] = static_cast<uint8_t>(0x74 + seed);
    Machine.Video.Addr = static_cast<uint16_t>(0xC000 + seed);
    for (int i = 0; i < 16; ++i) M68k.Regs[i] = 0x01010101u * static_cast<uint32_t>(i) + seed;
    M68kSetSr(static_cast<uint16_t>(0x2715 ^ (seed & 0x1F)));
    M68k.Stopped = 1;
    // Z80: LD BC,nn; LD A,n; EX AF,AF'; LD A,n; HALT, run until halted.
    const uint8_t program[] = {
        0x01, 0x34, 0x12, 0x3E, 0x56, 0x08, 0x3E, static_cast<uint8_t>(0x78 + seed), 0x76};
    std::memset(Machine.Zram, 0, sizeof(Machine.Zram));
    std::memcpy(Machine.Zram, program, sizeof(program));
    for (uint32_t i = 0x100; i < 0x2000; ++i) Machine.Zram[i] = static_cast<uint8_t>(i + seed);
    Z80Reset();
    Z80Run(200);
    PsgWrite(0x80 | (seed & 0x0F));
    PsgWrite(0x25);
    PsgWrite(0x93);
    FmWrite(0, 0x30);
    FmWrite(1, 0x71 + seed);
    FmWrite(2, 0xB4);
    FmWrite(3, 0xC0);
  }

  fs::path dir_;
  std::span<const StateTaggedBlock> savedTagged_;
  std::vector<uint16_t> image_;
  std::span<const StateTaggedBlock> savedBlocks_;
};

TEST_F(SaveStateTest, FileSizeAndLayoutFollowTheSoundOptions) {
  struct Case {
    uint32_t options;
    uint64_t size;
    bool z80, psg, fm;
  } cases[] = {
      {kSound, 140660, true, true, true},           {OptFm, 140660, true, true, true},
      {OptPsg | OptZ80, 140144, true, true, false}, {OptPsg, 140144, true, true, false},
      {OptZ80, 140032, true, false, false},         {0, 139936, false, false, false},
  };
  for (const Case& c : cases) {
    CoreOptions = c.options;
    const fs::path file = dir_ / "sizes.mds";
    EXPECT_EQ(StateSize(), c.size) << "options " << c.options;
    ASSERT_EQ(StateSaveFile(file), StateOk);
    EXPECT_EQ(fs::file_size(file), c.size) << "options " << c.options;
    const StateLayout layout = StateLayoutForSize(kStateVersion, c.size);
    EXPECT_TRUE(layout.valid);
    EXPECT_EQ(layout.hasZ80, c.z80);
    EXPECT_EQ(layout.hasPsg, c.psg);
    EXPECT_EQ(layout.hasFm, c.fm);
    EXPECT_TRUE(layout.hasClock);
    // The same blocks without the chip's timing block, as files from before it was added.
    const StateLayout older = StateLayoutForSize(kStateVersion, c.size - 64);
    EXPECT_TRUE(older.valid);
    EXPECT_EQ(older.hasFm, c.fm);
    EXPECT_FALSE(older.hasClock);
  }
  // Sizes that no set of blocks adds up to, and the single size of the old versions.
  for (uint64_t size :
       {0ull, 32ull, 139744ull, 139871ull, 139984ull, 140500ull, 140597ull, 140661ull, 140724ull})
    EXPECT_FALSE(StateLayoutForSize(0x51, size).valid) << size;
  for (uint32_t version : {0x44u, 0x43u, 0u}) {
    EXPECT_TRUE(StateLayoutForSize(version, 139744).valid);
    EXPECT_FALSE(StateLayoutForSize(version, 139872).valid);
    EXPECT_FALSE(StateLayoutForSize(version, 140596).valid);
  }
}

TEST_F(SaveStateTest, HeaderAndBlocksAreByteExact) {
  FillMachine();
  Machine.Ram[5] = 0xABCD;
  Machine.Vram[0x7FFF] = 0x1357;
  Machine.Zram[0x1234] = 0x9A;
  Machine.Cram[63] = 0x0E42;
  Machine.Vsram[1] = 0x03FF;
  Machine.HighPal[2] = 0xF81F;
  const fs::path file = dir_ / "layout.mds";
  ASSERT_EQ(StateSaveFile(file), StateOk);
  const std::vector<uint8_t> bytes = TestFileBytes(file);
  ASSERT_EQ(bytes.size(), size_t{kFullSize});

  const std::vector<uint8_t> header = {'M', 'o',  'r', 'v', 0, 0, 0, 0, 0x51, 0, 0,
                                       0,   0x21, 0,   0,   0, 0, 0, 0, 0,    0, 0,
                                       0,   0,    0,   0,   0, 0, 0, 0, 0,    0};
  EXPECT_EQ(Slice(bytes, 0, 32), header);
  // Memories as stored: host words, each little-endian, so 68000 byte pairs appear swapped.
  EXPECT_EQ(bytes[kRamAt + 10], 0xCD);
  EXPECT_EQ(bytes[kRamAt + 11], 0xAB);
  EXPECT_EQ(bytes[kVramAt + 0xFFFE], 0x57);
  EXPECT_EQ(bytes[kVramAt + 0xFFFF], 0x13);
  EXPECT_EQ(bytes[kZramAt + 0x1234], 0x9A);
  EXPECT_EQ(bytes[kCramAt + 126], 0x42);
  EXPECT_EQ(bytes[kCramAt + 127], 0x0E);
  EXPECT_EQ(bytes[kVsramAt + 2], 0xFF);
  EXPECT_EQ(bytes[kVsramAt + 3], 0x03);
  EXPECT_EQ(bytes[kHighPalAt + 4], 0x1F);
  EXPECT_EQ(bytes[kHighPalAt + 5], 0xF8);
  EXPECT_EQ(Slice(bytes, kRamAt, 65536), BytesOf(Machine.Ram));
  EXPECT_EQ(Slice(bytes, kVramAt, 65536), BytesOf(Machine.Vram));
  // The processor blocks are the owners' packed forms; saving changes nothing in the machine,
  // the V counter line included.
  EXPECT_EQ(Slice(bytes, kCpuAt, 96), CpuBlock());
  EXPECT_EQ(Machine.Misc.ScanLine, 123);
  EXPECT_EQ(bytes[kMiscAt + 4], 123);
  EXPECT_EQ(bytes[kMiscAt + 5], 0);
  EXPECT_EQ(bytes[kMiscAt + 10], 0x55);  // Z80Bank 0x155, little-endian
  EXPECT_EQ(bytes[kMiscAt + 11], 0x01);
  EXPECT_EQ(Slice(bytes, kMiscAt, 32), BytesOf(Machine.Misc));
  EXPECT_EQ(bytes[kVideoAt + 1], 0x74);
  EXPECT_EQ(Slice(bytes, kVideoAt, 64), BytesOf(Machine.Video));
  EXPECT_EQ(Slice(bytes, kZ80At, 4), std::vector<uint8_t>(kZ80BlockTag, kZ80BlockTag + 4));
  EXPECT_EQ(Slice(bytes, kZ80At, 96), Z80Block());
  EXPECT_EQ(Slice(bytes, kPsgAt, 112), BytesOf(PsgChip));
  EXPECT_EQ(Slice(bytes, kFmAt, 516), BytesOf(FmChip, kFmStateSize));
  EXPECT_EQ(bytes[kFmAt + 0x30], 0x71);
  EXPECT_EQ(Slice(bytes, kClockAt, 4), (std::vector<uint8_t>{'V', 'D', 'C', '1'}));
  EXPECT_EQ(Slice(bytes, kClockAt, 64), BytesOf(VdpClock));
}

TEST_F(SaveStateTest, LoadBringsBackEveryBlock) {
  FillMachine();
  const fs::path file = dir_ / "trip.mds";
  ASSERT_EQ(StateSaveFile(file), StateOk);
  const Snapshot saved = Take();
  FillMachine(1);
  Z80Reset();
  ASSERT_NE(Take(), saved);
  ASSERT_EQ(StateLoadFile(file), StateOk);
  const Snapshot loaded = Take();
  EXPECT_EQ(loaded.machine, saved.machine);
  EXPECT_EQ(loaded.cpu, saved.cpu);
  EXPECT_EQ(loaded.z80, saved.z80);
  EXPECT_EQ(loaded.psg, saved.psg);
  EXPECT_EQ(loaded.fm, saved.fm);
}

// A libretro front end's container: "RASTATE", version 1, then tag, little-endian size and
// data padded to 8 bytes per block, and "END ".
std::vector<uint8_t> FrontEndContainer(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& blocks) {
  std::vector<uint8_t> out = {'R', 'A', 'S', 'T', 'A', 'T', 'E', 1};
  auto block = [&out](const std::string& tag, const std::vector<uint8_t>& data) {
    out.insert(out.end(), tag.begin(), tag.end());
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 8) out.push_back(0);
  };
  for (const auto& [tag, data] : blocks) block(tag, data);
  block("END ", {});
  return out;
}

// A state a libretro front end saved loads from its "MEM " block, wherever that block is.
TEST_F(SaveStateTest, FrontEndContainerLoadsItsMemBlock) {
  FillMachine();
  const fs::path plain = dir_ / "plain.mds";
  ASSERT_EQ(StateSaveFile(plain), StateOk);
  const Snapshot saved = Take();
  const std::vector<uint8_t> state = TestFileBytes(plain);
  // Other blocks before the state are stepped over by their sizes, however long (a thumbnail
  // of a few hundred KiB).
  const std::vector<std::vector<uint8_t>> files = {
      FrontEndContainer({{"MEM ", state}}),
      FrontEndContainer({{"ACHV", {1, 2, 3}}, {"MEM ", state}}),
      FrontEndContainer({{"SHOT", std::vector<uint8_t>(300000, 0x77)}, {"MEM ", state}}),
  };
  const fs::path file = dir_ / "frontend.state";
  for (const std::vector<uint8_t>& bytes : files) {
    FillMachine(1);
    Z80Reset();
    ASSERT_NE(Take(), saved);
    WriteAll(file, bytes);
    ASSERT_EQ(StateLoadFile(file), StateOk);
    EXPECT_TRUE(Take() == saved);
  }
}

// A file that is not a state, or whose size fits no set of blocks for its version, is refused
// before anything changes.
TEST_F(SaveStateTest, RefusedFilesLeaveTheMachineUntouched) {
  FillMachine();
  const fs::path good = dir_ / "good.mds";
  ASSERT_EQ(StateSaveFile(good), StateOk);
  const std::vector<uint8_t> bytes = TestFileBytes(good);
  auto changed = [&](auto edit) {
    std::vector<uint8_t> b = bytes;
    edit(b);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"header only", Slice(bytes, 0, 32)},
      {"wrong magic", changed([](std::vector<uint8_t>& b) { b[3] = 'V'; })},
      {"short by one byte", Slice(bytes, 0, bytes.size() - 1)},
      {"cut inside ram", Slice(bytes, 0, 40000)},
      {"one byte too long", changed([](std::vector<uint8_t>& b) { b.push_back(0); })},
      {"twice as long",
       changed([](std::vector<uint8_t>& b) { b.insert(b.end(), b.begin(), b.end()); })},
      {"version 0x44 with sound blocks", changed([](std::vector<uint8_t>& b) { b[8] = 0x44; })},
      {"psg block without cpu_z80",
       changed([](std::vector<uint8_t>& b) { b.resize(kZ80At + kStatePsgBlockSize); })},
      {"container without a MEM block", FrontEndContainer({{"ACHV", bytes}})},
      {"container holding a refused state",
       FrontEndContainer({{"MEM ", Slice(bytes, 0, bytes.size() - 1)}})},
      {"container cut inside its MEM block",
       Slice(FrontEndContainer({{"MEM ", bytes}}), 0, bytes.size())},
  };
  FillMachine(2);
  const Snapshot before = Take();
  const fs::path file = dir_ / "bad.mds";
  for (const Case& c : cases) {
    WriteAll(file, c.bytes);
    EXPECT_EQ(StateLoadFile(file), StateRefused) << c.name;
    EXPECT_TRUE(Take() == before) << c.name;
  }
  EXPECT_EQ(StateLoadFile(dir_ / "missing.mds"), StateIoError);
  EXPECT_EQ(StateLoadFile(dir_), StateIoError);  // a folder opens but cannot be read
  EXPECT_TRUE(Take() == before);
}

// The sound blocks a file holds follow the options it was written with; its size says which,
// so it is read in step whatever the options are now, and what it lacks keeps its state.
TEST_F(SaveStateTest, StatesWrittenWithOtherSoundOptionsReadInStep) {
  struct Case {
    uint32_t written, read;
  } cases[] = {{0, kSound}, {OptZ80, kSound}, {OptPsg, kSound}, {kSound, 0}, {kSound, OptZ80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "written " << c.written << " read " << c.read);
    FillMachine();
    CoreOptions = c.written;
    const fs::path file = dir_ / "options.mds";
    ASSERT_EQ(StateSaveFile(file), StateOk);
    const StateLayout held = StateLayoutForSize(kStateVersion, fs::file_size(file));
    const Snapshot saved = Take();

    CoreOptions = c.read;
    FillMachine(1);
    const Snapshot current = Take();
    ASSERT_EQ(StateLoadFile(file), StateOk);
    const Snapshot loaded = Take();
    EXPECT_EQ(loaded.machine, saved.machine);
    EXPECT_EQ(loaded.cpu, saved.cpu);
    EXPECT_EQ(loaded.z80, held.hasZ80 ? saved.z80 : current.z80);
    // A chip that is off now is not set up: its block is stepped over.
    const bool psgApplied = held.hasPsg && (c.read & (OptFm | OptPsg));
    EXPECT_EQ(loaded.psg, psgApplied ? saved.psg : current.psg);
    const bool fmApplied = held.hasFm && (c.read & OptFm);
    EXPECT_EQ(loaded.fm, fmApplied ? saved.fm : current.fm);
  }
}

// The PSG's step follows the sample rate: a state written at another rate keeps this machine's
// step, so the tones the game writes afterwards have their pitch.
TEST_F(SaveStateTest, PsgKeepsTheStepOfThisMachinesRate) {
  FillMachine();
  const fs::path file = dir_ / "rate.mds";
  ASSERT_EQ(StateSaveFile(file), StateOk);
  const int32_t step44 = PsgChip.Step;
  SampleRate = 22050;
  CoreSoundSetup(CoreOptions);
  const int32_t step22 = PsgChip.Step;
  ASSERT_NE(step22, step44);
  ASSERT_EQ(StateLoadFile(file), StateOk);
  EXPECT_EQ(PsgChip.Step, step22);
  EXPECT_EQ(PsgChip.Regs[0], 0x250);  // the registers are the file's
  PsgWrite(0x80 | 0x0A);
  PsgWrite(0x01);
  EXPECT_EQ(PsgChip.Period[0], step22 * 0x1A);
}

// Version 0x44 has no "highpal" and no sound blocks; 0x43 and below also kept Z80 RAM with
// the bytes of every word swapped.
TEST_F(SaveStateTest, OlderVersionsRebuildHighPalAndSwapZ80Ram) {
  FillMachine();
  CoreOptions = 0;
  const fs::path file = dir_ / "old.mds";
  ASSERT_EQ(StateSaveFile(file), StateOk);
  std::vector<uint8_t> bytes = TestFileBytes(file);
  bytes.erase(bytes.begin() + kHighPalAt, bytes.begin() + kHighPalAt + 128);
  bytes.erase(bytes.end() - kStateClockBlockSize, bytes.end());  // they end after "video"
  ASSERT_EQ(bytes.size(), size_t{kStateOldSize});
  const std::vector<uint8_t> zram = BytesOf(Machine.Zram);
  const std::vector<uint16_t> cram(Machine.Cram, Machine.Cram + 64);

  struct Case {
    uint8_t version;
    bool swapped;
  } cases[] = {{0x44, false}, {0x43, true}, {0x30, true}};
  CoreOptions = kSound;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.version));
    bytes[8] = c.version;
    WriteAll(file, bytes);
    FillMachine(1);
    std::memset(Machine.HighPal, 0, sizeof(Machine.HighPal));
    const Snapshot current = Take();
    ASSERT_EQ(StateLoadFile(file), StateOk);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(Machine.Cram[i], cram[i]);
      ASSERT_EQ(Machine.HighPal[i], PixelConvertHook(cram[i])) << i;
    }
    for (size_t i = 0; i < zram.size(); ++i)
      ASSERT_EQ(Machine.Zram[i], zram[c.swapped ? i ^ 1 : i]) << i;
    const Snapshot loaded = Take();
    EXPECT_EQ(loaded.z80, current.z80);
    EXPECT_EQ(loaded.psg, current.psg);
    EXPECT_EQ(loaded.fm, current.fm);
  }
}

// The state file and the buffer are the same bytes, and a buffer loads as the file does. A
// save into a buffer too short for it fails; a longer one takes the state and keeps the rest.
TEST_F(SaveStateTest, BufferAndFileHoldTheSameBytes) {
  FillMachine();
  const fs::path file = dir_ / "same.mds";
  ASSERT_EQ(StateSaveFile(file), StateOk);
  const std::vector<uint8_t> bytes = StateSaveBytes();
  ASSERT_EQ(bytes.size(), StateSize());
  EXPECT_EQ(bytes, TestFileBytes(file));

  std::vector<uint8_t> longer(bytes.size() + 16, 0xA5);
  EXPECT_EQ(StateSave(longer), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), longer.begin()));
  EXPECT_EQ(longer.back(), 0xA5);
  std::vector<uint8_t> shorter(bytes.size() - 1);
  EXPECT_EQ(StateSave(shorter), 0u);
  EXPECT_EQ(StateSave({}), 0u);

  const Snapshot saved = Take();
  FillMachine(1);
  ASSERT_EQ(StateLoad(bytes), StateOk);
  EXPECT_TRUE(Take() == saved);
  EXPECT_EQ(StateSaveBytes(), bytes);  // loading and saving again changes no byte
  FillMachine(1);
  ASSERT_EQ(StateLoadFile(file), StateOk);
  EXPECT_TRUE(Take() == saved);
}

// A state cut at any block boundary, or a byte either side of it, is refused and changes
// nothing, except where the cut leaves exactly the blocks a save with fewer sound options (or
// one from before the chip's timing block) writes: nothing in the file tells those apart, so
// they load as such a file.
TEST_F(SaveStateTest, CutsAtEveryBlockBoundaryAreRefused) {
  FillMachine();
  const std::vector<uint8_t> bytes = StateSaveBytes();
  ASSERT_EQ(bytes.size(), size_t{kFullSize});
  struct Boundary {
    const char* name;
    size_t at;
    bool wholeState;  // the cut there is a state of fewer blocks
  } boundaries[] = {
      {"magic", 4, false},
      {"version", 8, false},
      {"header", 32, false},
      {"vram", kVramAt, false},
      {"zram", kZramAt, false},
      {"cram", kCramAt, false},
      {"vsram", kVsramAt, false},
      {"highpal", kHighPalAt, false},
      {"cpu", kCpuAt, false},
      {"misc", kMiscAt, false},
      {"video", kVideoAt, false},
      {"cpu_z80", kZ80At, true},
      {"SN76496state", kPsgAt, true},
      {"YM2612state", kFmAt, true},
      {"vdp_clock", kClockAt, true},
  };
  FillMachine(2);
  const Snapshot before = Take();
  const std::vector<uint8_t> beforeBytes = StateSaveBytes();
  for (const Boundary& b : boundaries) {
    for (const size_t cut : {b.at - 1, b.at, b.at + 1}) {
      SCOPED_TRACE(testing::Message() << b.name << " cut at " << cut);
      const std::span<const uint8_t> part(bytes.data(), cut);
      if (cut == b.at && b.wholeState) {
        EXPECT_TRUE(StateLayoutForSize(kStateVersion, cut).valid);
        EXPECT_EQ(StateLoad(part), StateOk);
        ASSERT_EQ(StateLoad(beforeBytes), StateOk);
        ASSERT_TRUE(Take() == before);
        continue;
      }
      EXPECT_EQ(StateLoad(part), StateRefused);
      EXPECT_TRUE(Take() == before);
    }
  }
}

// A part of the machine kept as a tagged block, for the tests of the mechanism: six bytes, and
// a count of each call.
struct TaggedPart {
  uint8_t bytes[6];
  uint32_t size = 6;
  int loads = 0, missing = 0;
};
TaggedPart Part;
constexpr uint8_t kPartReset = 0xEE;

const StateTaggedBlock kPartBlocks[] = {{
    "testpart",
    [] { return Part.size; },
    [](StateWriter& out) { out.Write(Part.bytes, Part.size); },
    [](StateReader& in) {
      uint8_t bytes[6];
      if (!in.Read(bytes, sizeof(bytes))) return false;  // what a later version adds is left
      std::memcpy(Part.bytes, bytes, sizeof(bytes));
      ++Part.loads;
      return true;
    },
    [] {
      std::memset(Part.bytes, kPartReset, sizeof(Part.bytes));
      ++Part.missing;
    },
}};

// The tagged blocks for one test: the test part, or none (a reader from before it).
class TaggedBlocks {
 public:
  explicit TaggedBlocks(std::span<const StateTaggedBlock> blocks) { StateTaggedBlocks = blocks; }
  ~TaggedBlocks() { StateTaggedBlocks = saved_; }

 private:
  std::span<const StateTaggedBlock> saved_ = StateTaggedBlocks;
};

std::vector<uint8_t> TagBlock(const char* name, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(kStateTagNameSize, 0);
  std::memcpy(out.data(), name, std::strlen(name));
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A tagged block goes after the fixed blocks, which keep their bytes, with the header's mark
// saying where; it comes back on loading. A file without it (any file from before it) leaves
// the part at its reset state; a reader that does not know it, or a block it does not know,
// steps over; a longer block from a later version gives the part what it knows.
TEST_F(SaveStateTest, TaggedBlocksAreAddedWithoutMovingTheFixedBlocks) {
  FillMachine();
  const std::vector<uint8_t> untagged = StateSaveBytes();
  TaggedBlocks blocks(kPartBlocks);
  Part = TaggedPart{{1, 2, 3, 4, 5, 6}};
  const std::vector<uint8_t> tagged = StateSaveBytes();
  ASSERT_EQ(tagged.size(), StateSize());
  ASSERT_EQ(tagged.size(), kFullSize + kStateTagHeaderSize + 6);
  const std::vector<uint8_t> mark = {
      'T', 'a', 'g', 's', kFullSize & 0xFF, (kFullSize >> 8) & 0xFF, kFullSize >> 16, 0};
  EXPECT_EQ(Slice(tagged, 16, 8), mark);
  EXPECT_EQ(Slice(tagged, 0, 16), Slice(untagged, 0, 16));
  EXPECT_EQ(Slice(tagged, 24, kFullSize - 24), Slice(untagged, 24, kFullSize - 24));
  EXPECT_EQ(Slice(tagged, kFullSize, tagged.size() - kFullSize),
            TagBlock("testpart", {1, 2, 3, 4, 5, 6}));
  const Snapshot saved = Take();

  auto withBlocks = [&](const std::vector<uint8_t>& extra) {
    return Joined(Slice(tagged, 0, kFullSize), extra);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> part;  // what the part holds after the load
    int loads, missing;
  } cases[] = {
      {"its own save", tagged, {1, 2, 3, 4, 5, 6}, 1, 0},
      {"a file from before the block", untagged, std::vector<uint8_t>(6, kPartReset), 0, 1},
      {"a block it does not know first",
       withBlocks(Joined(TagBlock("later", {9, 9, 9}), TagBlock("testpart", {7, 7, 7, 7, 7, 7}))),
       {7, 7, 7, 7, 7, 7},
       1,
       0},
      {"a longer block from a later version",
       withBlocks(TagBlock("testpart", {6, 5, 4, 3, 2, 1, 0, 0})),
       {6, 5, 4, 3, 2, 1},
       1,
       0},
      {"an empty block list", withBlocks({}), std::vector<uint8_t>(6, kPartReset), 0, 1},
      {"a damaged (short) block", withBlocks(TagBlock("testpart", {1, 2})),
       std::vector<uint8_t>(6, kPartReset), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillMachine(1);
    Part = TaggedPart{{0x11, 0x11, 0x11, 0x11, 0x11, 0x11}};
    ASSERT_EQ(StateLoad(c.bytes), StateOk);
    EXPECT_TRUE(Take() == saved);
    EXPECT_EQ(std::vector<uint8_t>(Part.bytes, Part.bytes + 6), c.part);
    EXPECT_EQ(Part.loads, c.loads);
    EXPECT_EQ(Part.missing, c.missing);
  }

  // The file commands carry the longer state whole.
  const fs::path file = dir_ / "tagged.mds";
  Part = TaggedPart{{1, 2, 3, 4, 5, 6}};
  ASSERT_EQ(StateSaveFile(file), StateOk);
  EXPECT_EQ(TestFileBytes(file), tagged);
  Part = TaggedPart{};
  ASSERT_EQ(StateLoadFile(file), StateOk);
  EXPECT_EQ(Part.loads, 1);
  EXPECT_EQ(Part.bytes[5], 6);

  // A reader without the block loads the fixed blocks and steps over the rest.
  TaggedBlocks none({});
  FillMachine(1);
  ASSERT_EQ(StateLoad(tagged), StateOk);
  EXPECT_TRUE(Take() == saved);
}

// Tagged blocks whose names and lengths do not add up to the file, or a mark that points
// anywhere but the end of a set of fixed blocks, are refused before anything changes.
TEST_F(SaveStateTest, DamagedTaggedBlocksAreRefused) {
  FillMachine();
  TaggedBlocks blocks(kPartBlocks);
  Part = TaggedPart{{1, 2, 3, 4, 5, 6}};
  const std::vector<uint8_t> tagged = StateSaveBytes();
  auto changed = [&](auto edit) {
    std::vector<uint8_t> b = tagged;
    edit(b);
    return b;
  };
  const size_t lengthAt = kFullSize + kStateTagNameSize;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cut inside the block", Slice(tagged, 0, tagged.size() - 1)},
      {"cut inside the block's name", Slice(tagged, 0, kFullSize + 5)},
      {"cut inside the block's length", Slice(tagged, 0, lengthAt + 2)},
      {"length past the end", changed([&](std::vector<uint8_t>& b) { b[lengthAt] = 7; })},
      {"length of 4 GiB", changed([&](std::vector<uint8_t>& b) { b[lengthAt + 3] = 0xFF; })},
      {"a byte after the last block", changed([](std::vector<uint8_t>& b) { b.push_back(0); })},
      {"the same block twice", changed([&](std::vector<uint8_t>& b) {
         const std::vector<uint8_t> again = Slice(b, kFullSize, b.size() - kFullSize);
         b.insert(b.end(), again.begin(), again.end());
       })},
      {"start past the end", changed([](std::vector<uint8_t>& b) { b[22] = 0x10; })},
      {"start inside the fixed blocks", changed([](std::vector<uint8_t>& b) { b[20] -= 1; })},
      {"start of no set of fixed blocks", changed([](std::vector<uint8_t>& b) { b[20] += 12; })},
  };
  FillMachine(2);
  Part = TaggedPart{{0x11, 0x11, 0x11, 0x11, 0x11, 0x11}};
  const Snapshot before = Take();
  for (const Case& c : cases) {
    EXPECT_EQ(StateLoad(c.bytes), StateRefused) << c.name;
    EXPECT_TRUE(Take() == before) << c.name;
    EXPECT_EQ(Part.bytes[0], 0x11) << c.name;
    EXPECT_EQ(Part.loads + Part.missing, 0) << c.name;
  }
}

// Files an earlier Morvex wrote (the fuzzing seeds, one with the Z80 alone and one with every
// sound block, both from before the chip's timing block) load, and saving the machine they
// give writes their bytes again, then the timing block of an idle chip. The one exception is
// the PSG's step, which follows this machine's sample rate.
TEST_F(SaveStateTest, FilesOfAnEarlierVersionLoadAndSaveTheirBytesAgain) {
  struct Case {
    const char* file;
    uint32_t options;
  } cases[] = {{"silent.mds", OptZ80}, {"tone_sound.mds", kSound}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> old =
        TestFileBytes(fs::path(MORVEX_SOURCE_DIR) / "fuzz" / "corpus" / "state" / c.file);
    CoreOptions = c.options;
    ASSERT_EQ(old.size(), StateSize() - kStateClockBlockSize);
    FillMachine();
    ASSERT_EQ(StateLoad(old), StateOk);
    std::vector<uint8_t> expected = old;
    if (c.options & OptPsg) std::memcpy(&expected[kPsgAt + 32], &PsgChip.Step, 4);
    VdpClockReset();
    const std::vector<uint8_t> idle = BytesOf(VdpClock);
    expected.insert(expected.end(), idle.begin(), idle.end());
    EXPECT_EQ(StateSaveBytes(), expected);
  }
}

// A save that cannot be finished reports it and leaves the old file as it was, with no
// temporary file left behind.
TEST_F(SaveStateTest, FailedSaveKeepsTheOldFile) {
  const fs::path file = dir_ / "keep.mds";
  WriteAll(file, {1, 2, 3});
  EXPECT_EQ(StateSaveFile(dir_ / "no-folder" / "x.mds"), StateIoError);
  fs::create_directories(dir_ / "folder.mds" / "inner");
  EXPECT_EQ(StateSaveFile(dir_ / "folder.mds"), StateIoError);

  // A file size limit makes the writes themselves fail half way.
  {
    FileSizeLimit limit(70000);
    EXPECT_EQ(StateSaveFile(file), StateIoError);
  }

  EXPECT_EQ(TestFileBytes(file), (std::vector<uint8_t>{1, 2, 3}));
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_TRUE(entry.path() == file || entry.path() == dir_ / "folder.mds") << entry.path();
  ASSERT_EQ(StateSaveFile(file), StateOk);
  EXPECT_EQ(fs::file_size(file), uint64_t{kFullSize});
}

TEST(BatteryRamName, ReplacesOnlyTheFileNamesExtension) {
  struct Case {
    const char* cart;
    const char* srm;
  } cases[] = {
      {"/roms/game.bin", "/roms/game.srm"},
      {"/roms/game.zip", "/roms/game.srm"},
      {"d:\\roms\\game.zip", "d:\\roms\\game.srm"},
      {"game.tar.gz", "game.tar.srm"},
      {"/roms/game.", "/roms/game.srm"},
      {"/roms/.hidden", "/roms/.srm"},
      {"/home/u/my.games/game", "/home/u/my.games/game.srm"},
      {"game", "game.srm"},
  };
  for (const Case& c : cases) EXPECT_EQ(BatteryRamFileName(c.cart), c.srm) << c.cart;
}

TEST_F(SaveStateTest, BatteryRamFile) {
  ASSERT_NE(BatteryRam.Data, nullptr);
  const uint32_t size = BatteryRam.End - BatteryRam.Start + 1;
  ASSERT_EQ(size, 0x4000u);
  for (uint32_t i = 0; i < size; ++i) BatteryRam.Data[i] = static_cast<uint8_t>(i * 7);
  const fs::path file = dir_ / "game.srm";
  ASSERT_EQ(BatteryRamSave(file), 0);
  const std::vector<uint8_t> bytes = TestFileBytes(file);
  ASSERT_EQ(bytes.size(), size);
  EXPECT_EQ(bytes, std::vector<uint8_t>(BatteryRam.Data, BatteryRam.Data + size));

  std::memset(BatteryRam.Data, 0, size);
  ASSERT_EQ(BatteryRamLoad(file), 0);
  EXPECT_EQ(std::vector<uint8_t>(BatteryRam.Data, BatteryRam.Data + size), bytes);

  // A short file fills what it holds; a missing or unreadable one changes nothing.
  WriteAll(dir_ / "short.srm", {0xAA, 0xBB});
  ASSERT_EQ(BatteryRamLoad(dir_ / "short.srm"), 0);
  EXPECT_EQ(BatteryRam.Data[0], 0xAA);
  EXPECT_EQ(BatteryRam.Data[1], 0xBB);
  EXPECT_EQ(BatteryRam.Data[2], bytes[2]);
  EXPECT_NE(BatteryRamLoad(dir_ / "absent.srm"), 0);
  EXPECT_NE(BatteryRamLoad(dir_), 0);
  EXPECT_EQ(BatteryRam.Data[2], bytes[2]);

  // A save that fails keeps the old file; without a buffer nothing is written.
  fs::create_directories(dir_ / "folder.srm" / "x");
  EXPECT_NE(BatteryRamSave(dir_ / "folder.srm"), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.srm" / "x"));
  std::memset(BatteryRam.Data, 0x77, size);
  {
    FileSizeLimit limit(size / 2);
    EXPECT_NE(BatteryRamSave(file), 0);
  }
  EXPECT_EQ(TestFileBytes(file), bytes);
  CoreSetCartridge(nullptr, 0);
  CoreExit();
  CoreInit();
  EXPECT_EQ(BatteryRamSave(file), 0);
  EXPECT_EQ(TestFileBytes(file), bytes);
}

}  // namespace
