// The 68000's polling loops in the accurate and the fast loop, run with their advance on and
// off: the same exits (the H/V counter logged at each), the same processor, VDP clock and status
// at the end, for each form of poll in 40 and 32 cells, NTSC and PAL. In the fast loop the
// status word comes round every 8 reads and the counter's V part steps at each read, so the
// log shows a read too many or too few.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "core/speed_ups.h"
#include "cpu68k/m68k.h"
#include "vdp/timing.h"

namespace {

constexpr uint32_t kLogStart = 0x100, kLogEnd = 0x800;

struct FormRun {
  std::vector<uint16_t> log;  // the H/V counter at each exit from a wait
  uint8_t cpu[kM68kStateSize];
  VdpClockState clock;
  uint32_t status;
  uint64_t advanced;  // iterations the loop advance took over
  uint8_t toggle;     // the fast loop's read counter
};

FormRun RunForm(uint16_t form, bool pal, bool fast, int frames, uint64_t speedUps) {
  FormRun r{};
  CoreInit();
  // The 68000 and the VDP alone, in the accurate or the fast loop.
  CoreOptions = fast ? uint32_t{OptPsg | OptFastRender} : uint32_t{OptPsg};
  SampleRate = 44100;
  const std::string path = std::string(MORVEX_CART_DIR) + "/poll_forms.bin";
  uint16_t* image = nullptr;
  int32_t size = 0;
  EXPECT_EQ(CartLoad(path.c_str(), &image, &size), 0) << path;
  EXPECT_EQ(CoreSetCartridge(image, size), 0);
  Machine.Misc.Pal = pal ? 1 : 0;
  SoundBuffer = nullptr;
  SkipRender = 1;
  Machine.Ram[0] = form;
  SpeedUps = speedUps;
  const uint64_t before = M68kIdleIterations;
  for (int f = 0; f < frames; ++f) CoreFrame();
  r.advanced = M68kIdleIterations - before;
  SpeedUps = ~uint64_t{0};
  const uint32_t logged = M68k.Regs[8] & 0xFFFF;  // A0: the end of the log
  for (uint32_t a = kLogStart; a < logged && a < kLogEnd; a += 2)
    r.log.push_back(Machine.Ram[a / 2]);
  M68kStatePack(r.cpu);
  r.clock = VdpClock;
  r.status = Machine.Video.Status;
  r.toggle = Machine.Misc.ToggleCounter;
  SkipRender = 0;
  CoreSetCartridge(nullptr, 0);
  std::free(image);
  CoreExit();
  return r;
}

struct Form {
  const char* name;
  uint16_t form;  // low byte the form, 0x100 for 32 cells
  bool pal;
  bool fast;
  int frames;
  size_t minExits;  // the log shows the waits ended where they should, more than once
  bool advances;    // the advance must take part
  bool refined = false;  // the accurate loop's poll refinements must advance more iterations
};

void PrintTo(const Form& f, std::ostream* os) {
  *os << f.name;
}

class IdleLoopCart : public ::testing::TestWithParam<Form> {};

TEST_P(IdleLoopCart, SameExitsAndStateWithTheAdvanceOff) {
  const Form& f = GetParam();
  const FormRun on = RunForm(f.form, f.pal, f.fast, f.frames, ~uint64_t{0});
  const FormRun off = RunForm(f.form, f.pal, f.fast, f.frames, ~kSpeed68kLoops);
  // Each loop's advance is its own: the other one's bit alone leaves this loop's on.
  const FormRun other = RunForm(f.form, f.pal, f.fast, f.frames,
                                ~(f.fast ? Speed68kFastPolls : Speed68kIdleLoops));
  EXPECT_EQ(other.advanced, 0u);
  EXPECT_EQ(off.advanced, 0u);
  if (f.advances) {
    EXPECT_GT(on.advanced, 0u);
  }
  EXPECT_GE(on.log.size(), f.minExits);
  EXPECT_EQ(on.log, off.log);
  EXPECT_EQ(std::memcmp(on.cpu, off.cpu, kM68kStateSize), 0);
  EXPECT_EQ(std::memcmp(&on.clock, &off.clock, sizeof on.clock), 0);
  EXPECT_EQ(on.status, off.status);
  EXPECT_EQ(on.toggle, off.toggle);
  // The accurate loop's refinements of the advance (reads that differ only in bits the loop does
  // not test, polls that go on from slice to slice), each off alone and both off: the same run.
  const uint64_t refinements[] = {Speed68kPollTested, Speed68kPollResume,
                                  Speed68kPollTested | Speed68kPollResume};
  for (const uint64_t bits : refinements) {
    SCOPED_TRACE(testing::Message() << "without " << std::hex << bits);
    const FormRun part = RunForm(f.form, f.pal, f.fast, f.frames, ~bits);
    EXPECT_EQ(on.log, part.log);
    EXPECT_EQ(std::memcmp(on.cpu, part.cpu, kM68kStateSize), 0);
    EXPECT_EQ(std::memcmp(&on.clock, &part.clock, sizeof on.clock), 0);
    EXPECT_EQ(on.status, part.status);
    if (f.refined && bits == refinements[2]) {
      EXPECT_GT(on.advanced, part.advanced);
    }
  }
}

// Forms 10-12 test one bit of a word or byte moved into a register (ANDI, BTST): the
// refinements advance their reads over the bits they do not test. Forms 4-6 read a value that moves at almost every iteration (the H counter under the word
// or its byte) or that the slots move (the FIFO): they are compared, not required to advance.
// In the fast loop the H/V counter is never advanced, and the horizontal blank bit ends a wait
// within two reads. Form 9 never leaves its wait: the state a run ends in is what shows (in
// the fast loop, the pass the advance ends on must leave the read of its own turn).
INSTANTIATE_TEST_SUITE_P(Forms, IdleLoopCart,
                         ::testing::Values(Form{"vblank_word", 1, false, false, 6, 10, true, true},
                                           Form{"vblank_word_h32_pal", 0x101, true, false, 6, 10, true, true},
                                           Form{"hblank_byte", 2, false, false, 2, 400, true, true},
                                           Form{"hblank_byte_h32", 0x102, false, false, 2, 400, true, true},
                                           Form{"vcounter", 3, false, false, 3, 100, true, true},
                                           Form{"vcounter_pal_h32", 0x103, true, false, 3, 100, true},
                                           Form{"hv_word", 4, false, false, 4, 6, false},
                                           Form{"hcounter", 5, false, false, 2, 400, false},
                                           Form{"fifo", 6, false, false, 2, 400, false},
                                           Form{"ram_flag", 7, false, false, 6, 4, true},
                                           Form{"through_a5", 8, false, false, 6, 40, true, true},
                                           Form{"through_a5_h32_pal", 0x108, true, false, 6, 40, true},
                                           Form{"fast_vblank_word", 1, false, true, 6, 10, true},
                                           Form{"fast_vblank_word_pal", 0x101, true, true, 6, 10, true},
                                           Form{"fast_hblank_byte", 2, false, true, 2, 400, false},
                                           Form{"fast_vcounter", 3, false, true, 3, 100, false},
                                           Form{"fast_hv_word", 4, false, true, 4, 6, false},
                                           Form{"fast_fifo", 6, false, true, 2, 400, false},
                                           Form{"fast_ram_flag", 7, false, true, 6, 4, true},
                                           Form{"fast_through_a5", 8, false, true, 6, 40, true},
                                           Form{"lagged", 9, false, false, 7, 0, true},
                                           Form{"fast_lagged", 9, false, true, 7, 0, true},
                                           Form{"fast_lagged_pal_h32", 0x109, true, true, 6, 0, true},
                                           Form{"vblank_andi", 10, false, false, 6, 10, true, true},
                                           Form{"vblank_andi_h32_pal", 0x10A, true, false, 6, 10, true, true},
                                           Form{"hblank_word", 11, false, false, 2, 400, true, true},
                                           Form{"hblank_word_h32", 0x10B, false, false, 2, 400, true, true},
                                           Form{"vblank_byte", 12, false, false, 6, 10, true, true},
                                           Form{"fast_vblank_andi", 10, false, true, 6, 10, true},
                                           Form{"fast_hblank_word", 11, false, true, 2, 400, false},
                                           Form{"fast_vblank_byte", 12, false, true, 6, 10, true}),
                         [](const testing::TestParamInfo<Form>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
