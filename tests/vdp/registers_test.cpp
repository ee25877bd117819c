// The one register, command and memory model behind both port paths: which register writes the
// chip takes in each mode, VSRAM's 40 words, where VRAM, CRAM and VSRAM words land, and the same
// port writes through the fast and the timed ports leaving the same registers and memories.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "core/bus_fixture.h"
#include "cpu68k/m68k.h"
#include "vdp/ports.h"
#include "vdp/registers.h"
#include "vdp/timing.h"
#include "video/palette.h"

namespace {

enum class Path { Fast, Timed };

const char* PathName(Path p) {
  return p == Path::Fast ? "Fast" : "Timed";
}

// A machine whose VDP ports are reached through the bus, on the fast or the timed path. The
// timed ports run their access slots on the chip's time from the start of a frame; Settle lets
// them finish what the writes queued.
class VdpModel : public BusTest {
 protected:
  void TearDown() override {
    VdpTimed = false;
    BusTest::TearDown();
  }
  static void Use(Path p) { VdpTimed = p == Path::Timed; }
  static void Settle() {
    if (!VdpTimed) return;
    VdpRunDma68k(INT32_MAX);
    VdpRunSlots(ClockNow() + 500 * kMclkPerLine);
    VdpClock.Mclk68k = VdpClock.SlotMclk;
  }
  static void Control(uint16_t w) { BusWrite16(0xC00004, w); }
  static void Data(uint16_t w) { BusWrite16(0xC00000, w); }
  static uint16_t ReadData() { return static_cast<uint16_t>(BusRead16(0xC00000)); }
  static void Reg(int r, uint8_t v) { Control(static_cast<uint16_t>(0x8000 | (r << 8) | v)); }
  static void Command(uint32_t code, uint32_t addr) {
    Control(static_cast<uint16_t>(((code & 3) << 14) | (addr & 0x3FFF)));
    Control(static_cast<uint16_t>(((code & 0x3C) << 2) | (addr >> 14)));
  }
};

// Register writes by mode: in mode 4 (register 1 bit 2 clear) only 0-10 answer; in mode 5 0-23;
// past 23 nothing. A write the chip takes moves nothing else but the code and address bits.
struct RegisterCase {
  uint8_t reg1;
  uint8_t reg;
  bool taken;
};

class VdpRegisterWrites : public VdpModel,
                          public testing::WithParamInterface<std::tuple<Path, RegisterCase>> {};

TEST_P(VdpRegisterWrites, TakenPerMode) {
  const auto [path, c] = GetParam();
  Use(path);
  Machine.Video.Reg[1] = c.reg1;
  Machine.Video.Reg[c.reg] = 0x11;
  Control(static_cast<uint16_t>(0x8000 | (c.reg << 8) | 0x5A));
  EXPECT_EQ(Machine.Video.Reg[c.reg], c.taken ? 0x5A : 0x11);
  EXPECT_EQ(Machine.Video.CommandPending, 0);
  // Taken or not, the word is a first command word to the chip: code 2, address 0x__5A.
  EXPECT_EQ(Machine.Video.Addr, (c.reg << 8 | 0x5A) & 0x3FFF);
  EXPECT_EQ(VdpClock.Code, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Vdp, VdpRegisterWrites,
    testing::Combine(testing::Values(Path::Fast, Path::Timed),
                     testing::Values(RegisterCase{0x00, 0, true}, RegisterCase{0x00, 10, true},
                                     RegisterCase{0x00, 11, false}, RegisterCase{0x00, 15, false},
                                     RegisterCase{0x00, 23, false}, RegisterCase{0x04, 11, true},
                                     RegisterCase{0x04, 15, true}, RegisterCase{0x04, 23, true},
                                     RegisterCase{0x04, 24, false}, RegisterCase{0x64, 31, false},
                                     RegisterCase{0x00, 31, false})),
    [](const auto& p) {
      const RegisterCase& c = std::get<1>(p.param);
      return std::string(PathName(std::get<0>(p.param))) + "Mode" + ((c.reg1 & 4) ? "5" : "4") +
             "Reg" + std::to_string(c.reg);
    });

// Register 0 bit 1 freezes the H/V counter at the value it read when the bit was set; clearing
// it lets the counter run again.
TEST_F(VdpModel, CounterLatchOnBothPaths) {
  for (Path path : {Path::Fast, Path::Timed}) {
    Use(path);
    Reg(1, 0x04);
    Reg(0, 0x02);
    ASSERT_EQ(VdpClock.HvLatched, 1) << PathName(path);
    const uint16_t latched = VdpClock.HvLatch;
    M68k.CyclesLeft -= 100;
    Machine.Misc.ToggleCounter = static_cast<uint8_t>(Machine.Misc.ToggleCounter + 7);
    VdpClock.Mclk68k += 5 * kMclkPerLine;
    EXPECT_EQ(BusRead16(0xC00008), latched) << PathName(path);
    Reg(0, 0x00);
    EXPECT_EQ(VdpClock.HvLatched, 0) << PathName(path);
  }
}

// VSRAM: 40 words. An address past them (indices 40-63 of MachineState's room) loses the write
// and reads word 0; the index wraps at 64 words like CRAM's.
struct VsramCase {
  uint16_t addr;
  int index;      // where the write lands, -1 when it is lost
  uint16_t read;  // what a read at the address returns (11 bits driven, the rest 0 here)
};

class VdpVsram : public VdpModel,
                 public testing::WithParamInterface<std::tuple<Path, VsramCase>> {};

TEST_P(VdpVsram, FortyWords) {
  const auto [path, c] = GetParam();
  Use(path);
  Reg(1, 0x04);
  Reg(15, 2);
  Machine.Vsram[0] = 0x0123;
  Command(0x05, c.addr);
  Data(0x0555);
  Settle();
  for (int i = 0; i < 64; ++i) {
    const uint16_t want = i == c.index ? 0x0555 : i == 0 ? 0x0123 : 0;
    ASSERT_EQ(Machine.Vsram[i], want) << i;
  }
  // Four writes so that the FIFO entry the read goes through holds 0: its old word shows in the
  // bits VSRAM does not drive.
  Command(0x01, 0x8000);
  for (int i = 0; i < 4; ++i) Data(0);
  Command(0x04, c.addr);
  EXPECT_EQ(ReadData(), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Vdp, VdpVsram,
    testing::Combine(testing::Values(Path::Fast, Path::Timed),
                     testing::Values(VsramCase{0x0002, 1, 0x0555}, VsramCase{0x004E, 39, 0x0555},
                                     VsramCase{0x004F, 39, 0x0555}, VsramCase{0x0050, -1, 0x0123},
                                     VsramCase{0x007E, -1, 0x0123}, VsramCase{0x0084, 2, 0x0555},
                                     VsramCase{0x00CE, 39, 0x0555})),
    [](const auto& p) {
      return std::string(PathName(std::get<0>(p.param))) + "At" +
             std::to_string(std::get<1>(p.param).addr);
    });

// Every target through both paths: VRAM words (byte-swapped at an odd address), CRAM with its
// device colour, VSRAM, and codes that write nothing.
struct WriteCase {
  uint8_t code;
  uint16_t addr;
  uint16_t* cell;
  uint16_t stored;
};

class VdpWrites : public VdpModel,
                  public testing::WithParamInterface<std::tuple<Path, WriteCase>> {};

TEST_P(VdpWrites, LandWhereTheChipPutsThem) {
  const auto [path, c] = GetParam();
  Use(path);
  Reg(1, 0x04);
  Reg(15, 2);
  Command(c.code, c.addr);
  Data(0x0A5C);
  Settle();
  if (c.cell == nullptr) {
    for (uint16_t w : Machine.Vram) ASSERT_EQ(w, 0);
    for (uint16_t w : Machine.Cram) ASSERT_EQ(w, 0);
    for (uint16_t w : Machine.Vsram) ASSERT_EQ(w, 0);
  } else {
    EXPECT_EQ(*c.cell, c.stored);
  }
  if (c.cell == &Machine.Cram[c.addr >> 1 & 0x3F]) {
    EXPECT_EQ(Machine.HighPal[c.addr >> 1 & 0x3F], CramToPixel(c.stored));
  }
  EXPECT_EQ(Machine.Video.Addr, static_cast<uint16_t>(c.addr + 2));
}

INSTANTIATE_TEST_SUITE_P(
    Vdp, VdpWrites,
    testing::Combine(testing::Values(Path::Fast, Path::Timed),
                     testing::Values(WriteCase{0x01, 0x1000, &Machine.Vram[0x800], 0x0A5C},
                                     WriteCase{0x01, 0x1001, &Machine.Vram[0x800], 0x5C0A},
                                     WriteCase{0x01, 0xFFFF, &Machine.Vram[0x7FFF], 0x5C0A},
                                     WriteCase{0x03, 0x007E, &Machine.Cram[63], 0x0A5C},
                                     WriteCase{0x03, 0x00C3, &Machine.Cram[33], 0x0A5C},
                                     WriteCase{0x05, 0x0026, &Machine.Vsram[19], 0x0A5C},
                                     WriteCase{0x00, 0x0100, nullptr, 0},
                                     WriteCase{0x09, 0x0100, nullptr, 0},
                                     WriteCase{0x0C, 0x0100, nullptr, 0})));

// The same port writes through both paths, the timed ports given the time to finish each before
// the next (the fast ports' only shortcut): the registers the chip keeps, the command latch, the
// code and address registers, the memories and the FIFO's words (what later reads see in the
// bits they do not drive) come out the same.
struct PortWrite {
  uint32_t address;
  uint16_t value;
};

struct Snapshot {
  std::vector<uint8_t> bytes;
  size_t memories = 0;  // where the memories start
  static Snapshot Take() {
    Snapshot s;
    auto add = [&](const void* p, size_t n) {
      const uint8_t* b = static_cast<const uint8_t*>(p);
      s.bytes.insert(s.bytes.end(), b, b + n);
    };
    add(Machine.Video.Reg, 24);
    add(&Machine.Video.Command, sizeof(Machine.Video.Command));
    add(&Machine.Video.CommandPending, 1);
    add(&Machine.Video.Code, 1);
    add(&Machine.Video.Addr, 2);
    add(&VdpClock.Code, 1);
    add(&VdpClock.DmaKind, 1);
    add(&VdpClock.FifoHead, 1);
    for (const VdpQueuedWrite& e : VdpClock.Fifo) add(&e.Value, 2);
    s.memories = s.bytes.size();
    add(Machine.Vram, sizeof(Machine.Vram));
    add(Machine.Cram, sizeof(Machine.Cram));
    add(Machine.HighPal, sizeof(Machine.HighPal));
    add(Machine.Vsram, sizeof(Machine.Vsram));
    return s;
  }
};

struct SequenceCase {
  const char* name;
  std::vector<PortWrite> writes;
};

constexpr uint32_t D = 0xC00000, C = 0xC00004;

const SequenceCase kSequences[] = {
    {"Memories",
     {{C, 0x8F02}, {C, 0x8104},  // increment ignored in mode 4, then mode 5
      {C, 0x8F02}, {C, 0x9E77},  // register 30 does not exist
      {C, 0x4000}, {C, 0x0000}, {D, 0x1234}, {D, 0x5678}, {D, 0x9ABC}, {C, 0x4003},
      {C, 0x0000}, {D, 0x1122}, {D, 0x3344},                            // odd: byte-swapped
      {C, 0xC010}, {C, 0x0000}, {D, 0x0EEE}, {D, 0x0246}, {D, 0x0F0F},  // CRAM
      {C, 0x404C}, {C, 0x0010}, {D, 0x0111}, {D, 0x0222}, {D, 0x0333}, {D, 0x0444},  // VSRAM 38-41
      {C, 0x8F04}, {C, 0x7FFE}, {C, 0x0003}, {D, 0xAAAA}, {D, 0xBBBB}}},             // VRAM wraps
    {"CommandQuirks",
     {{C, 0x8104},
      {C, 0x8F02},
      {C, 0x4000},
      {C, 0x0010},  // VSRAM write at 0
      {D, 0x0001},
      {C, 0x4100},
      {D, 0x0002},  // first word alone: 0x100, CD2 kept
      {C, 0x8A20},
      {D, 0x0003},  // a register write's code bits
      {C, 0xC000},
      {C, 0x0000},
      {D, 0x0004},
      {C, 0x0020},
      {D, 0x0005}}},
    {"TransfersFromMemory", {{C, 0x8114},        {C, 0x8F02}, {C, 0x9310},
                             {C, 0x9400},        {C, 0x9580}, {C, 0x9600},
                             {C, 0x9700},        {C, 0x4000}, {C, 0x0080},  // 16 words of the image
                             {C, 0x9364},        {C, 0x9500}, {C, 0x9601},
                             {C, 0xC040},        {C, 0x0080},               // 100 words round CRAM
                             {C, 0x9330},        {C, 0x4000}, {C, 0x0090},  // 48 to VSRAM
                             {C, 0x9308},        {C, 0x9700}, {C, 0x9600},
                             {C, 0x9700 | 0x50}, {C, 0x6000}, {C, 0x0080}}},
    {"FillsAndCopy",
     {{C, 0x8114}, {C, 0x8F01}, {C, 0x9306}, {C, 0x9400}, {C, 0x9780}, {C, 0x4100},
      {C, 0x0080}, {D, 0xAB12}, {D, 0xCD34},  // a fill, then a plain write where it ended
      {C, 0x8F02}, {C, 0x4000}, {C, 0x0000}, {D, 0x1111}, {D, 0x2222}, {D, 0x3333},
      {D, 0x4444}, {C, 0x9303}, {C, 0x9780}, {C, 0xC020}, {C, 0x0080}, {D, 0x0765},  // CRAM fill
      {C, 0x9302}, {C, 0x9780}, {C, 0x4020}, {C, 0x0090}, {D, 0x0321},               // VSRAM fill
      {C, 0x8F01}, {C, 0x9305}, {C, 0x9500}, {C, 0x9601}, {C, 0x97C0}, {C, 0x0301},
      {C, 0x00C0}, {C, 0x8F03}, {C, 0x9340}, {C, 0x9410}, {C, 0x9780}, {C, 0x6000},
      {C, 0x0082}, {D, 0x5AA5}}},  // a long fill with increment 3, from 0xA000
};

class VdpPathsAgree : public VdpModel, public testing::WithParamInterface<SequenceCase> {};

TEST_P(VdpPathsAgree, SameRegistersAndMemories) {
  const SequenceCase& c = GetParam();
  std::vector<Snapshot> got;
  for (Path path : {Path::Fast, Path::Timed}) {
    std::memset(&Machine, 0, offsetof(MachineState, Rom));
    std::memset(&Machine.Video, 0, sizeof(Machine.Video));
    VdpClockReset();
    Use(path);
    for (const PortWrite& w : c.writes) {
      BusWrite16(w.address, w.value);
      Settle();
    }
    got.push_back(Snapshot::Take());
    VdpTimed = false;
  }
  ASSERT_EQ(got[0].bytes.size(), got[1].bytes.size());
  size_t first = 0;
  while (first < got[0].bytes.size() && got[0].bytes[first] == got[1].bytes[first]) ++first;
  EXPECT_EQ(first, got[0].bytes.size()) << "the paths part at snapshot byte " << first;
  // The sequence did something: the memories are not all zero.
  const size_t m = got[0].memories;
  EXPECT_NE(
      std::vector<uint8_t>(got[0].bytes.begin() + static_cast<ptrdiff_t>(m), got[0].bytes.end()),
      std::vector<uint8_t>(got[0].bytes.size() - m, 0));
}

INSTANTIATE_TEST_SUITE_P(Vdp, VdpPathsAgree, testing::ValuesIn(kSequences),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
