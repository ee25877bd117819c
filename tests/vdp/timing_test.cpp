// The VDP on its own clock, seen by programs on the 68000: the counter sequences in each mode,
// interrupt levels and their acknowledge, a raster split from the horizontal interrupt, the
// 68000's stall during a transfer, the status during a fill, a state saved mid-transfer and the
// data port's read-ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/cartridge.h"
#include "core/machine.h"
#include "core/save_state.h"
#include "cpu68k/m68k.h"
#include "vdp/timing.h"
#include "vdp/beam.h"
#include "video/line_renderer.h"
#include "video/palette.h"

namespace {

namespace fs = std::filesystem;

class VdpTiming : public ::testing::Test {
 protected:
  void Attach(const char* name) {
    CoreInit();
    CoreOptions = OptPsg;  // the accurate loop
    SampleRate = 44100;
    const std::string path = std::string(MORVEX_CART_DIR) + "/" + name + ".bin";
    ASSERT_EQ(CartLoad(path.c_str(), &image_, &size_), 0) << path;
    ASSERT_EQ(CoreSetCartridge(image_, size_), 0);
    Machine.Misc.Pal = 0;  // the test header says Europe too; the cases pick the region
    SoundBuffer = nullptr;
    SkipRender = 1;
  }
  void TearDown() override {
    LineOutputHook = nullptr;
    SkipRender = 0;
    CoreSetCartridge(nullptr, 0);
    std::free(image_);
    image_ = nullptr;
    CoreExit();
  }
  static uint16_t Word(uint32_t address) { return Machine.Ram[(address & 0xFFFF) / 2]; }
  static uint8_t Byte(uint32_t address) {
    return reinterpret_cast<const uint8_t*>(Machine.Ram)[(address & 0xFFFF) ^ 1];
  }
  static void SetWord(uint32_t address, uint16_t v) { Machine.Ram[(address & 0xFFFF) / 2] = v; }
  // Runs frames until the word at 0xFF0002 is 1.
  static bool RunUntilDone(int frames) {
    for (int i = 0; i < frames; ++i) {
      if (Word(0xFF0002) == 1) return true;
      CoreFrame();
    }
    return Word(0xFF0002) == 1;
  }
  uint16_t* image_ = nullptr;
  int32_t size_ = 0;
};

// The expected cycle of 8-bit values the V counter reads through a frame.
std::vector<int> VCycle(bool pal, bool v30, bool interlace) {
  std::vector<int> counter;
  auto run = [&](int from, int to) {
    for (int v = from; v <= to; ++v) counter.push_back(v);
  };
  if (!pal && !v30) run(0x000, 0x0EA), run(0x1E5, 0x1FF);
  if (!pal && v30) run(0x000, 0x105);
  if (pal && !v30) run(0x000, 0x102), run(0x1CA, 0x1FF);
  if (pal && v30) run(0x000, 0x10A), run(0x1D2, 0x1FF);
  std::vector<int> read;
  for (int c : counter) {
    const int v = interlace ? ((c & 0xFE) | ((c >> 8) & 1)) : (c & 0xFF);
    if (read.empty() || read.back() != v) read.push_back(v);
  }
  return read;
}

struct CounterCase {
  const char* name;
  bool pal, v30, h40, interlace;
};

class VdpCounters : public VdpTiming, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(VdpCounters, SequencesAsTheChipCounts) {
  const CounterCase& c = GetParam();
  Attach("vdp_counters");
  Machine.Misc.Pal = c.pal ? 1 : 0;
  CoreFrame();  // the program sets the VDP up and waits for the flag
  Machine.Video.Reg[1] = static_cast<uint8_t>(0x44 | (c.v30 ? 0x08 : 0));
  Machine.Video.Reg[12] = static_cast<uint8_t>((c.h40 ? 0x81 : 0x00) | (c.interlace ? 0x02 : 0));
  SetWord(0xFF0000, 1);
  ASSERT_TRUE(RunUntilDone(8));

  std::vector<int> v, h;
  for (uint32_t i = 0; i < 0x7000; ++i) {
    const uint16_t hv = Word(0xFF1000 + 2 * i);
    v.push_back(hv >> 8);
    h.push_back(hv & 0xFF);
  }
  // H: only the values of the chip's sequence, from both ends of it.
  const int lowEnd = c.h40 ? 0xB6 : 0x93, highStart = c.h40 ? 0xE4 : 0xE9;
  for (size_t i = 0; i < h.size(); ++i)
    ASSERT_TRUE(h[i] <= lowEnd || h[i] >= highStart) << std::hex << h[i] << " at " << i;
  EXPECT_GE(*std::max_element(h.begin(), h.end()), 0xFC);
  EXPECT_LE(*std::min_element(h.begin(), h.end()), 0x04);
  int lowMax = 0, highMin = 0xFF;
  for (int x : h) {
    if (x <= lowEnd) lowMax = std::max(lowMax, x);
    if (x >= highStart) highMin = std::min(highMin, x);
  }
  EXPECT_GE(lowMax, lowEnd - 6);
  EXPECT_LE(highMin, highStart + 6);

  // V: from the first line 0 on, every change is the next value of the frame's cycle.
  std::vector<int> changes;
  for (int x : v)
    if (changes.empty() || changes.back() != x) changes.push_back(x);
  const std::vector<int> cycle = VCycle(c.pal, c.v30, c.interlace);
  const auto zero = std::find(changes.begin(), changes.end(), cycle[0]);
  ASSERT_NE(zero, changes.end());
  size_t at = 0, checked = 0;
  for (auto it = zero; it != changes.end(); ++it, ++checked) {
    ASSERT_EQ(*it, cycle[at]) << std::hex << "change " << checked;
    at = (at + 1) % cycle.size();
  }
  EXPECT_GT(checked, cycle.size());  // more than a whole frame was seen
}

INSTANTIATE_TEST_SUITE_P(Modes, VdpCounters,
                         ::testing::Values(CounterCase{"NtscV28H40", false, false, true, false},
                                           CounterCase{"NtscV28H32", false, false, false, false},
                                           CounterCase{"NtscV30", false, true, true, false},
                                           CounterCase{"PalV28", true, false, true, false},
                                           CounterCase{"PalV30H32", true, true, false, false},
                                           CounterCase{"NtscInterlace", false, false, true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// Interlaced fields alternate in length, the odd one (status bit 4) a line longer: NTSC 262 and
// 263 lines, PAL 312 and 313. Read in double resolution, where each line's V byte differs, the
// longer field's counter jumps to one less after its last picture-side value (NTSC 0xEA to
// 0x1E4, read 0xC9, where the shorter jumps to 0x1E5, read 0xCB; PAL 0x102 to 0x1CA or 0x1CB).
TEST_F(VdpTiming, InterlacedFieldsAlternateInLengthWithTheOddFlag) {
  struct Case {
    bool pal;
    int shortLines;
    size_t jumpLine;          // the first line after the counter's jump
    int jumpShort, jumpLong;  // the value read there
  };
  for (const Case& c : {Case{false, 262, 0xEB, 0xCB, 0xC9}, Case{true, 312, 0x103, 0x97, 0x95}}) {
    SCOPED_TRACE(c.pal ? "PAL" : "NTSC");
    Attach("vdp_interlace_fields");
    Machine.Misc.Pal = c.pal ? 1 : 0;
    ASSERT_TRUE(RunUntilDone(10));
    auto entry = [&](size_t i) { return Word(0xFF1000 + 2 * static_cast<uint32_t>(i)); };
    // The first line of each field: V reads 0 outside the vertical blank (PAL's line 256
    // reads 0 too, in the blank).
    std::vector<size_t> starts;
    for (size_t i = 0; i < 1900; ++i)
      if ((entry(i) & 0xFF) == 0 && !(entry(i) & 0x0800)) starts.push_back(i);
    ASSERT_GE(starts.size(), 6u);
    // The log may start in the program's first frame, begun before interlace was on.
    bool lastOdd = false;
    for (size_t f = 1; f + 1 < starts.size(); ++f) {
      // The flag turns over as the field's picture starts: read from its second line.
      const bool odd = (entry(starts[f] + 1) >> 8) & 0x10;
      const int lines = static_cast<int>(starts[f + 1] - starts[f]);
      EXPECT_EQ(lines, c.shortLines + (odd ? 1 : 0)) << "field " << f;
      if (f > 1) {
        EXPECT_NE(odd, lastOdd) << "field " << f;
      }
      lastOdd = odd;
      EXPECT_EQ(entry(starts[f] + c.jumpLine) & 0xFF, odd ? c.jumpLong : c.jumpShort)
          << "field " << f;
    }
    TearDown();
  }
}

TEST_F(VdpTiming, InterruptsAreTakenByLevelAndAcknowledged) {
  Attach("vdp_irq_ack");
  ASSERT_TRUE(RunUntilDone(10));
  // Both pending when the mask opens: the vertical one first, then the horizontal one, each
  // cleared by its own acknowledge; then enabling the vertical interrupt with its flag set
  // takes it at once.
  ASSERT_EQ(Word(0xFF0000), 3);
  const uint8_t expected[3][2] = {{6, 0xE2}, {4, 0xE2}, {6, 0xE2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Byte(0xFF0100 + 2 * i), expected[i][0]) << i;
    EXPECT_EQ(Byte(0xFF0101 + 2 * i), expected[i][1]) << i;
  }
  EXPECT_EQ(Word(0xFF0010) & 0x80, 0x80);  // pending before it was enabled
  EXPECT_EQ(Word(0xFF0012) & 0x80, 0);     // the acknowledge cleared it
}

std::vector<uint8_t> BackgroundByLine;
int32_t SeeBackground(int32_t line, const DevicePixel*) {
  if (line >= 0 && line < 224) BackgroundByLine[static_cast<size_t>(line)] = Machine.Video.Reg[7];
  return 0;
}

TEST_F(VdpTiming, RasterSplitFromTheHorizontalInterruptLandsOnTheNextLine) {
  Attach("vdp_raster");
  CoreFrame();
  CoreFrame();
  BackgroundByLine.assign(224, 0xFF);
  SkipRender = 0;
  LineOutputHook = SeeBackground;
  CoreFrame();
  LineOutputHook = nullptr;
  // The interrupt as the V counter reaches 99: line 99 is the first to show the change.
  for (int y = 0; y < 224; ++y) EXPECT_EQ(BackgroundByLine[y], y < 99 ? 0 : 5) << "line " << y;
}

// Where the beam was at each CRAM write, as the renderer would ask from the colour hook.
std::vector<int32_t> CramWriteBeams;
PixelConvertFn RealConvert;
DevicePixel RecordCramWrite(uint16_t word) {
  const VdpBeam b = VdpBeamAtWrite();
  CramWriteBeams.push_back(b.Line * 3420 + b.Mclk);
  return RealConvert(word);
}

TEST_F(VdpTiming, BeamAtACramWriteIsWhereItsSlotTakesIt) {
  Attach("vdp_raster");
  CoreFrame();
  CramWriteBeams.clear();
  RealConvert = PixelConvertHook;
  PixelConvertHook = RecordCramWrite;
  CoreFrame();
  PixelConvertHook = RealConvert;
  // The vertical interrupt's write, in the first blanking line a few dozen cycles after the
  // interrupt: the slot right after it took it, not the status read 300 cycles later that made
  // the FIFO's work run.
  ASSERT_EQ(CramWriteBeams.size(), 1u);
  const int32_t vint = 224 * 3420 + kVIntMclk[1];
  EXPECT_GT(CramWriteBeams[0], vint + 44 * 7);
  EXPECT_LT(CramWriteBeams[0], vint + 150 * 7);
  // Outside the slots' work the beam is the 68000's.
  const VdpBeam between = VdpBeamAtWrite();
  const VdpBeam now = VdpBeamNow();
  EXPECT_EQ(between.Line, now.Line);
  EXPECT_EQ(between.Mclk, now.Mclk);
}

// The beam position of an H/V counter word in 40-cell mode, in master cycles from the start of
// line 0's active area (the V counter steps where H reads 0xA5).
int32_t BeamMclk(uint16_t hv) {
  const int32_t h = hv & 0xFF;
  int32_t pixel = h <= 0xB6 ? 2 * h : 365 + 2 * h - 0x1C9;
  int32_t t = pixel * 8 + std::clamp(pixel - 372, 0, 30) * 2;
  int32_t line = hv >> 8;
  if (h >= 0xA5 && h <= 0xB6) --line;
  return line * 3420 + t;
}

TEST_F(VdpTiming, TransferHoldsThe68000ForItsSlots) {
  Attach("vdp_dma_time");
  ASSERT_TRUE(RunUntilDone(20));
  struct Case {
    uint32_t before;
    int32_t bytes, perLine;
  } cases[] = {{0xFF0010, 4096, 205},  // display off: the blanking rate
               {0xFF0014, 512, 18}};   // active lines, 40 cells
  for (const Case& c : cases) {
    const int32_t cycles = (BeamMclk(Word(c.before + 2)) - BeamMclk(Word(c.before))) / 7;
    // The 68000 has its bus back once the last word is read into the FIFO, four words before
    // the last one is written.
    const int32_t expected = (c.bytes - 2 * kFifoSize) * 3420 / c.perLine / 7;
    EXPECT_NEAR(cycles, expected, 3420 / 7)
        << std::hex << Word(c.before) << " " << Word(c.before + 2);
  }
}

// The beam position of an H/V counter word in master cycles from the start of line 0's active
// area, in either cell mode: the V counter steps at H 0xA5 (40 cells) or 0x85 (32 cells), so
// later H values belong to the line before the one V reads.
int32_t BeamMclkIn(uint16_t hv, bool h40) {
  const int32_t h = hv & 0xFF;
  int32_t pixel, t;
  if (h40) {
    pixel = h <= 0xB6 ? 2 * h : 365 + 2 * h - 0x1C9;
    t = pixel * 8 + std::clamp(pixel - 372, 0, 30) * 2;
  } else {
    pixel = h <= 0x93 ? 2 * h : 296 + 2 * h - 0x1D2;
    t = pixel * 10;
  }
  int32_t line = hv >> 8;
  if (t >= kLineStepMclk[h40 ? 1 : 0]) --line;
  return line * 3420 + t;
}

// With the display off a 68000-to-CRAM transfer moves 198 words a line in 40 cells and 161 in
// 32 (each refresh costs a CRAM or VSRAM word two slots): 1,980 words give the 68000 its bus
// back 10 lines after the start in 40 cells, 12.3 in 32, less the FIFO's last four words.
TEST_F(VdpTiming, CramTransferWithTheDisplayOffMovesItsWordsPerLine) {
  Attach("vdp_cram_dma_time");
  ASSERT_TRUE(RunUntilDone(20));
  struct Case {
    uint32_t before;
    bool h40;
    int32_t perLine;
  } cases[] = {{0xFF0010, true, 198}, {0xFF0014, false, 161}};
  for (const Case& c : cases) {
    const int32_t mclk = BeamMclkIn(Word(c.before + 2), c.h40) - BeamMclkIn(Word(c.before), c.h40);
    const int32_t expected = (1980 - kFifoSize) * 3420 / c.perLine;
    // Within a few slots (one is 3420 / 198 master cycles) and the counter read's instruction.
    EXPECT_NEAR(mclk, expected, 5 * 3420 / c.perLine + 20 * 7)
        << std::hex << Word(c.before) << " " << Word(c.before + 2) << std::dec << " h40 " << c.h40
        << " lines " << double(mclk) / 3420;
  }
}

// Register 1's display bit reaches a line's access slots as the V counter steps to the line
// (H 0xA5 of the line before in 40 cells, 0x85 in 32): a 120-word transfer to VRAM (240 bytes,
// one a slot; the 68000 has its bus back once the last 4 words are in the FIFO) started some
// 30 pixels into line 0x20's active part, after register 1 was written around that step.
// - Display off before the step: line 0x20 is a blanking line (205 slots a line in 40 cells,
//   some 185 of them left; 167 in 32, some 150 left), the rest lands in line 0x21.
// - Off after the step: line 0x20 keeps a picture line's slots (17 left in 40 cells, 15 in 32)
//   and the transfer ends early in line 0x22, after a whole blanking line 0x21.
// - Off before the step and on after it: line 0x20 stays the blanking line it latched, lines
//   0x21 on are picture lines again, 18 (16) slots a line: the last 47 bytes take to line
//   0x23's blank in 40 cells, the last 80 to line 0x25's in 32.
// Writes that took effect at once would end the second case in line 0x21 and the third some
// ten lines later.
TEST_F(VdpTiming, DisplayBitTakesEffectOnTheSlotsAtTheNextLineStep) {
  Attach("vdp_display_latch");
  ASSERT_TRUE(RunUntilDone(40));
  const struct {
    uint32_t at;
    bool h40;
    int line;
    int pixel;  // where the 68000 reads the counter, within a few slots
  } cases[] = {{0xFF0010, true, 0x21, 100}, {0xFF0012, true, 0x22, 20},
               {0xFF0014, true, 0x23, 360}, {0xFF0018, false, 0x21, 165},
               {0xFF001A, false, 0x22, 105}, {0xFF001C, false, 0x25, 330}};
  for (const auto& c : cases) {
    const uint16_t hv = Word(c.at);
    const int32_t mclk = BeamMclkIn(hv, c.h40);
    EXPECT_EQ(mclk / 3420, c.line) << std::hex << c.at << " " << hv;
    EXPECT_NEAR(mclk % 3420 / (c.h40 ? 8 : 10), c.pixel, 40) << std::hex << c.at << " " << hv;
  }
}

TEST_F(VdpTiming, StatusShowsTheFillBusyUntilItsLastByte) {
  Attach("vdp_dma_time");
  ASSERT_TRUE(RunUntilDone(20));
  const int polls = Word(0xFF0018);
  // 2048 bytes at 204 a line take about ten lines, a few dozen reads of the loop.
  EXPECT_GT(polls, 40);
  EXPECT_LT(polls, 400);
  for (int i = 0; i < polls - 1; ++i) ASSERT_EQ(Word(0xFF1000 + 2 * i) & 0x02, 0x02) << i;
  EXPECT_EQ(Word(0xFF1000 + 2 * (polls - 1)) & 0x02, 0);
  const uint8_t* vram = reinterpret_cast<const uint8_t*>(Machine.Vram);
  for (uint32_t a : {0x8002u, 0x8100u, 0x87FFu}) EXPECT_EQ(vram[a ^ 1], 0xA5) << std::hex << a;
  EXPECT_EQ(vram[0x8900 ^ 1], 0);
}

TEST_F(VdpTiming, StateSavedMidTransferResumesIdentically) {
  Attach("vdp_dma_time");
  int frames = 0;
  while (!VdpDma68kActive() || Word(0xFF001A) == 0) {
    CoreFrame();
    ASSERT_LT(++frames, 30);
  }
  const fs::path file =
      fs::temp_directory_path() / ("morvex_vdp_mid_dma_" + std::to_string(::getpid()) + ".mds");
  const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&VdpClock),
                                    reinterpret_cast<uint8_t*>(&VdpClock) + sizeof(VdpClock));
  ASSERT_EQ(StateSaveFile(file.string()), StateOk);
  EXPECT_EQ(std::memcmp(before.data(), &VdpClock, sizeof(VdpClock)), 0);  // nothing moved

  auto run = [] {
    for (int i = 0; i < 4; ++i) CoreFrame();
    std::vector<uint8_t> seen(0x40 + sizeof(Machine.Vram) + 24 + sizeof(M68k.Regs));
    uint8_t* p = seen.data();
    std::memcpy(p, Machine.Ram, 0x40);
    std::memcpy(p += 0x40, Machine.Vram, sizeof(Machine.Vram));
    std::memcpy(p += sizeof(Machine.Vram), Machine.Video.Reg, 24);
    std::memcpy(p + 24, M68k.Regs, sizeof(M68k.Regs));
    return seen;
  };
  const std::vector<uint8_t> straight = run();
  EXPECT_EQ(Word(0xFF0002), 1);  // the transfer ended in those frames
  ASSERT_EQ(StateLoadFile(file.string()), StateOk);
  EXPECT_TRUE(VdpDma68kActive());
  const std::vector<uint8_t> resumed = run();
  fs::remove(file);
  EXPECT_EQ(resumed, straight);
}

// The 68000 reads the Z80's count far more often than once a line, taking the Z80's bus for
// each read: each request first brings the Z80 up to the 68000's time, so the count moves
// between reads in the same line, by the few Z80 steps that fit between a release and the next
// request, never by a line's worth.
TEST_F(VdpTiming, Z80IsBroughtUpToThe68000BeforeItsMemoryIsRead) {
  Attach("vdp_z80_sync");
  CoreOptions = OptPsg | OptZ80;
  ASSERT_TRUE(RunUntilDone(5));
  int changes = 0, steps = 0;
  for (uint32_t i = 1; i < 64; ++i) {
    const uint8_t d = static_cast<uint8_t>(Byte(0xFF0100 + i) - Byte(0xFF00FF + i));
    if (d != 0) ++changes;
    steps += d;
    ASSERT_LE(d, 2) << i;  // never a whole line's worth at once
  }
  // 63 reads about 64 68000 cycles apart: about 4,000 cycles, 8 lines. Run only at the lines'
  // ends, the Z80 would count at most 8 times; between a release and the next request about 22
  // 68000 cycles (10 T-states) pass, so it steps on most reads.
  EXPECT_GE(changes, 20);
  EXPECT_GE(steps, changes);
  EXPECT_LE(steps, 63);
}

// A read returns the word the chip fetched ahead, at its read command or after the read before:
// a write that lands after the fetch is not seen until a command fetches anew.
TEST_F(VdpTiming, DataReadsReturnTheWordReadAhead) {
  Attach("vdp_read_ahead");
  ASSERT_TRUE(RunUntilDone(5));
  struct Case {
    uint32_t at;
    uint16_t word;
  } cases[] = {{0xFF0010, 0x1111}, {0xFF0012, 0x3333}, {0xFF0014, 0x2222}};
  for (const Case& c : cases) EXPECT_EQ(Word(c.at), c.word) << std::hex << c.at;
  EXPECT_EQ(Machine.Vram[0x1000 / 2], 0x2222);
}

}  // namespace

// A long write whose second word waits for the transfer its first word started can leave the
// 68000 many frames ahead of the beam; a state saved then resumes there, while a time no 68000
// could reach loads the chip idle.
TEST_F(VdpTiming, StateWithTheLongestTransferWaitLoads) {
  Attach("vdp_dma_time");
  CoreFrame();
  const fs::path file =
      fs::temp_directory_path() / ("morvex_vdp_long_wait_" + std::to_string(::getpid()) + ".mds");
  const int32_t frame = VdpLines() * kMclkPerLine;
  for (const auto& [mclk, kept] : {std::pair{20 * frame, true}, std::pair{40 * frame, false}}) {
    VdpClock.Mclk68k = mclk;
    ASSERT_EQ(StateSaveFile(file.string()), StateOk);
    VdpClock.Mclk68k = 1;
    EXPECT_EQ(StateLoadFile(file.string()), StateOk) << mclk;
    EXPECT_EQ(VdpClock.Mclk68k, kept ? mclk : 0) << mclk;
  }
  fs::remove(file);
}
