// Reverse execution against forward runs: the demo cartridge (68000, Z80 with FM and PSG,
// DMA) is stopped at every vertical-interrupt entry and at a stretch of single steps on the
// way forward, then reached again backward and forward; the whole save-state bytes must match
// at every point. Driven through the target's stop handler, without a socket.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "core/peripherals.h"
#include "core/speed_ups.h"
#include "cpu68k/m68k.h"
#include "frontend/frontend_fixture.h"
#include "frontend/gdb_reverse.h"
#include "frontend/gdb_target.h"

namespace {

std::function<GdbResume(const GdbStop&)> gScript;

GdbResume Trampoline(const GdbStop& stop) {
  return gScript(stop);
}

std::vector<uint8_t> StateNow() {
  std::vector<uint8_t> bytes;
  GdbStateBytes(&bytes);
  return bytes;
}

// A long of the vector table, through the debugger's reads.
uint32_t Vector(uint32_t address) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint8_t b = 0;
    GdbMemRead(address + i, &b);
    v = (v << 8) | b;
  }
  return v;
}

class GdbReverse : public FrontendTest {
 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    Start(MORVEX_DEMO_ROM);
    RunLoopCoreFrame = GdbTargetFrame;
  }
  void TearDown() override {
    GdbTargetDetach();
    RunLoopCoreFrame = CoreFrame;
    gScript = nullptr;
    FrontendTest::TearDown();
  }
  // Runs frames until the script has said End, at most `limit` of them.
  void RunFrames(int limit) {
    for (int i = 0; i < limit && !GdbTargetEnded(); ++i) EmulateFrame();
  }
};

struct HistoryCase {
  const char* name;
  size_t limit;  // GdbHistoryLimit
  int entries;   // vertical-interrupt entries run forward
};

class GdbReverseHistory : public GdbReverse, public ::testing::WithParamInterface<HistoryCase> {
 protected:
  void TearDown() override {
    GdbHistoryLimit = kGdbHistoryBytes;
    GdbReverse::TearDown();
  }
};

// The whole history, and one bounded to a few snapshots, whose oldest ones are dropped (and
// the next turned into a key) on the way: going backward then ends where the kept history
// starts.
INSTANTIATE_TEST_SUITE_P(Bounds, GdbReverseHistory,
                         ::testing::Values(HistoryCase{"Whole", kGdbHistoryBytes, 14},
                                           HistoryCase{"Bounded", 200000, 150}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(GdbReverseHistory, BackwardAndForwardAgainGiveTheForwardRunsStateBytes) {
  GdbHistoryLimit = GetParam().limit;
  const int forwardEntries = GetParam().entries;
  size_t firstKept = 0;  // the first entry inside the kept history
  const uint32_t vblank = Vector(0x78);
  ASSERT_NE(vblank, 0u);
  std::map<uint64_t, std::vector<uint8_t>> forward;  // position -> state bytes
  enum class Phase { Forward, Stepping, Back, Again, Done } phase = Phase::Forward;
  int entries = 0, steps = 0, backSteps = 0, backEntries = 0, againEntries = 0;
  uint64_t lastStepped = 0;
  std::vector<uint64_t> entryPositions;
  int compared = 0;
  auto compare = [&](const char* what) {
    const uint64_t pos = GdbTargetPosition();
    const auto it = forward.find(pos);
    EXPECT_NE(it, forward.end()) << what << " at an unseen position " << pos;
    if (it != forward.end()) {
      const std::vector<uint8_t> now = StateNow();
      size_t first = 0;
      while (first < now.size() && first < it->second.size() && now[first] == it->second[first])
        ++first;
      EXPECT_TRUE(it->second == now)
          << what << " differs at position " << pos << " from byte " << first;
      ++compared;
    }
  };
  gScript = [&](const GdbStop& stop) -> GdbResume {
    switch (phase) {
      case Phase::Forward:
        if (stop.Kind == GdbStopKind::Initial) {
          EXPECT_TRUE(GdbBreakInsert(vblank));
          return GdbResume::Continue;
        }
        EXPECT_EQ(stop.Kind, GdbStopKind::Breakpoint);
        EXPECT_EQ(M68kGetPc() & 0xFFFFFF, vblank);
        forward[GdbTargetPosition()] = StateNow();
        entryPositions.push_back(GdbTargetPosition());
        // Past a few snapshot intervals, then single steps through the interrupt.
        if (++entries < forwardEntries) return GdbResume::Continue;
        phase = Phase::Stepping;
        return GdbResume::Step;
      case Phase::Stepping:
        EXPECT_EQ(stop.Kind, GdbStopKind::Step);
        forward[GdbTargetPosition()] = StateNow();
        lastStepped = GdbTargetPosition();
        if (++steps < 40) return GdbResume::Step;
        phase = Phase::Back;
        return GdbResume::ReverseStep;
      case Phase::Back:
        if (backSteps < 6) {
          EXPECT_EQ(stop.Kind, GdbStopKind::Step);
          EXPECT_EQ(GdbTargetPosition(), lastStepped - 1 - backSteps);
          compare("a reverse step");
          return ++backSteps < 6 ? GdbResume::ReverseStep : GdbResume::ReverseContinue;
        }
        if (stop.Kind == GdbStopKind::Breakpoint) {
          // Each vertical-interrupt entry before, latest first (the one the steps began at
          // is among them).
          ++backEntries;
          const size_t expect = entryPositions.size() - static_cast<size_t>(backEntries);
          EXPECT_EQ(GdbTargetPosition(), entryPositions[expect]);
          compare("a reverse continue");
          return GdbResume::ReverseContinue;
        }
        EXPECT_EQ(stop.Kind, GdbStopKind::HistoryBegin);
        EXPECT_EQ(GdbTargetPosition(), GdbRecording.Snapshots.front().Position);
        while (firstKept < entryPositions.size() && entryPositions[firstKept] < GdbTargetPosition())
          ++firstKept;
        againEntries = static_cast<int>(firstKept);
        phase = Phase::Again;
        return GdbResume::Continue;
      case Phase::Again:
        // The recorded entries replayed, then two more past the recording's end.
        EXPECT_EQ(stop.Kind, GdbStopKind::Breakpoint);
        if (againEntries < static_cast<int>(entryPositions.size())) {
          EXPECT_EQ(GdbTargetPosition(), entryPositions[static_cast<size_t>(againEntries)]);
          compare("a replayed forward run");
        } else {
          EXPECT_GT(GdbTargetPosition(), lastStepped);
        }
        if (++againEntries < static_cast<int>(entryPositions.size()) + 2)
          return GdbResume::Continue;
        phase = Phase::Done;
        return GdbResume::End;
      case Phase::Done:
        break;
    }
    return GdbResume::End;
  };
  GdbTargetAttach(Trampoline, nullptr);
  RunFrames(400);
  EXPECT_EQ(phase, Phase::Done);
  const int kept = static_cast<int>(entryPositions.size() - firstKept);
  EXPECT_EQ(backEntries, kept);
  EXPECT_GE(kept, 6);
  EXPECT_GE(compared, 6 + 2 * kept);
  // The snapshots spanned several intervals, and keys and changes among them.
  EXPECT_GT(GdbRecording.Snapshots.size(), 3u);
  EXPECT_TRUE(GdbRecording.Snapshots.front().Key);
  EXPECT_FALSE(GdbRecording.Snapshots.back().Key);
  // Only the newest key and its changes may go past the bound.
  size_t keys = 0;
  for (const GdbSnapshot& snapshot : GdbRecording.Snapshots) keys += snapshot.Key ? 1 : 0;
  EXPECT_TRUE(GdbRecording.Bytes <= GdbHistoryLimit || keys == 1) << GdbRecording.Bytes;
  if (GetParam().limit != kGdbHistoryBytes) {
    EXPECT_GT(firstKept, 0u);
  }
}

// Each controller kind fed a changing input every frame; after going back to the start of the
// history, the frames replay with what was logged (the live input is then something else) and
// every frame end has the forward run's state bytes.
struct InputCase {
  const char* name;
  const char* cart;
  PortDevice port1, port2;
};

class GdbReplayInput : public GdbReverse, public ::testing::WithParamInterface<InputCase> {
 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    PortDevices[0] = GetParam().port1;
    PortDevices[1] = GetParam().port2;
    Start(std::string(MORVEX_CART_DIR) + "/" + GetParam().cart);
    RunLoopCoreFrame = GdbTargetFrame;
  }
  void TearDown() override {
    PortDevices[0] = PortDevices[1] = PortDevice::Pad;
    MouseInput = {};
    GunInput = {};
    RunLoopScriptedButtons = 0;
    GdbReverse::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(
    Devices, GdbReplayInput,
    ::testing::Values(InputCase{"Pad", "pads_six.bin", PortDevice::Pad, PortDevice::Pad},
                      InputCase{"Mouse", "port_mouse.bin", PortDevice::Pad, PortDevice::Mouse},
                      InputCase{"Gun", "port_gun.bin", PortDevice::Pad, PortDevice::Menacer}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_P(GdbReplayInput, TheWholeHistoryReplaysWithTheLoggedInput) {
  constexpr uint64_t kFrames = 30;
  std::map<uint64_t, std::vector<uint8_t>> forward;  // frame index -> state bytes at its start
  bool again = false;
  uint64_t compared = 0;
  gScript = [&](const GdbStop& stop) -> GdbResume {
    const uint64_t frame = GdbTargetFrameIndex();
    if (!again) {
      if (stop.Kind == GdbStopKind::Frame) forward[frame] = StateNow();
      if (frame < kFrames) return GdbResume::RunFrame;
      again = true;
      return GdbResume::ReverseContinue;  // no breakpoints: the start of the history
    }
    if (stop.Kind == GdbStopKind::HistoryBegin) {
      EXPECT_EQ(GdbTargetPosition(), 0u);
      return GdbResume::RunFrame;
    }
    EXPECT_EQ(stop.Kind, GdbStopKind::Frame);
    EXPECT_TRUE(forward.at(frame) == StateNow()) << "frame " << frame;
    ++compared;
    return frame < kFrames ? GdbResume::RunFrame : GdbResume::End;
  };
  GdbTargetAttach(Trampoline, nullptr);
  for (int i = 0; i < 80 && !GdbTargetEnded(); ++i) {
    // A different input every frame on the way forward, none on the replay.
    const uint32_t k = again ? 0 : static_cast<uint32_t>(i);
    RunLoopScriptedButtons = again ? 0 : ((k % 3) ? PadRight | PadA : PadStart | PadC);
    MouseInput =
        again ? MouseInputRecord{} : MouseInputRecord{int32_t(k % 5) - 2, 3, uint8_t(k & 1)};
    GunInput = again ? GunInputRecord{} : GunInputRecord{int32_t(40 + 7 * k), 100, uint8_t(k % 2)};
    EmulateFrame();
  }
  EXPECT_TRUE(GdbTargetEnded());
  EXPECT_EQ(compared, kFrames);
}

TEST_F(GdbReverse, AClientsWriteStartsTheHistoryAfresh) {
  int stops = 0;
  GdbStop last;
  gScript = [&](const GdbStop& stop) -> GdbResume {
    last = stop;
    ++stops;
    if (stops == 1) return GdbResume::RunFrame;  // a frame of history
    if (stops == 2) {
      EXPECT_EQ(stop.Kind, GdbStopKind::Frame);
      EXPECT_TRUE(GdbRegWrite(kGdbRegD0 + 3, 0x12345678));
      return GdbResume::ReverseStep;
    }
    // Nothing to go back to: the stop is reported where the machine is.
    EXPECT_EQ(stop.Kind, GdbStopKind::HistoryBegin);
    uint32_t d3 = 0;
    EXPECT_TRUE(GdbRegRead(kGdbRegD0 + 3, &d3));
    EXPECT_EQ(d3, 0x12345678u);
    return GdbResume::End;
  };
  GdbTargetAttach(Trampoline, nullptr);
  RunFrames(10);
  EXPECT_EQ(stops, 3);
  EXPECT_TRUE(GdbTargetEnded());
}

TEST_F(GdbReverse, AnotherGameStopsBeforeItsFirstInstructionWithAHistoryOfItsOwn) {
  std::vector<GdbStopKind> stops;
  gScript = [&](const GdbStop& stop) -> GdbResume {
    stops.push_back(stop.Kind);
    if (stop.Kind == GdbStopKind::Reset) {
      uint32_t pc = 0;
      GdbRegRead(kGdbRegPc, &pc);
      EXPECT_EQ(pc, Vector(4));
      // Nothing of the last game's history is left to go back to.
      return GdbResume::ReverseStep;
    }
    return stop.Kind == GdbStopKind::HistoryBegin ? GdbResume::End : GdbResume::Continue;
  };
  GdbTargetAttach(Trampoline, nullptr);
  RunFrames(12);
  EXPECT_GT(GdbRecording.Snapshots.size(), 2u);
  // "Load Rom..." with another cartridge: the last game unloaded, the new one started.
  GameUnload();
  Start(SmokeCart());
  RunFrames(5);
  EXPECT_EQ(stops, (std::vector<GdbStopKind>{GdbStopKind::Initial, GdbStopKind::Reset,
                                             GdbStopKind::HistoryBegin}));
}

TEST_F(GdbReverse, AttachingSwitchesTheStepHookAndIdleAdvanceDetachingRestoresThem) {
  ASSERT_NE(SpeedUps & Speed68kIdleLoops, 0u);
  gScript = [](const GdbStop&) { return GdbResume::Continue; };
  GdbTargetAttach(Trampoline, nullptr);
  EXPECT_NE(M68kStepHook, nullptr);
  EXPECT_EQ(SpeedUps & Speed68kIdleLoops, 0u);
  RunFrames(3);
  GdbTargetDetach();
  EXPECT_EQ(M68kStepHook, nullptr);
  EXPECT_NE(SpeedUps & Speed68kIdleLoops, 0u);
  EXPECT_TRUE(GdbRecording.Snapshots.empty());
}

}  // namespace
