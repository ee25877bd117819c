// Run control for the debugger: the 68000's step hook with breakpoints, steps and replay
// targets, the watchpoints' bus handlers, the frame loop that records, replays and seeks, and
// the registers and memory as GDB numbers and addresses them.
#include "frontend/gdb_target.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bus_peek.h"
#include "core/machine.h"
#include "core/peripherals.h"
#include "core/speed_ups.h"
#include "cpu68k/m68k.h"
#include "frontend/gdb_reverse.h"
#include "frontend/session.h"
#include "video/line_renderer.h"
#include "video/palette.h"

namespace {

struct Watch {
  GdbWatchKind Kind;
  uint32_t Address;  // as the client gave it, for the stop reply
  uint32_t Start;    // 24-bit, work RAM folded onto 0xFF0000-0xFFFFFF
  uint32_t Length;
};

std::vector<uint32_t> gBreaks;  // 24-bit even addresses
std::vector<Watch> gWatches;

// How the step hook treats the next instruction.
enum class RunMode : uint8_t {
  Run,     // stop at breakpoints and watchpoints
  Step,    // and at Target
  Seek,    // replaying: stop at Target only, with SeekStop
  Scan,    // replaying for a reverse continue: note events, freeze at Target
  Frozen,  // the rest of the frame is thrown away: no more instructions
  Free,    // no stops at all (ending, detaching)
};

struct Control {
  GdbStopFn OnStop = nullptr;
  GdbPollFn OnPoll = nullptr;
  bool Attached = false;
  bool Ended = false;
  bool DetachPending = false;
  uint64_t Position = 0;  // instructions since the attach: the next one's number
  uint64_t Frame = 0;     // frames since the attach: the one running or next
  RunMode Mode = RunMode::Run;
  uint64_t Target = 0;
  uint64_t ResumeFrom = ~0ull;  // a breakpoint here does not stop the resumed run
  GdbStop SeekStop;
  uint64_t SeekFrame = 0;  // the frame holding Target, drawn and heard as the host asks
  // A reverse continue in progress: events before ScanLimit, the snapshot being scanned.
  uint64_t ScanLimit = 0;
  int64_t ScanIndex = -1;
  bool ScanFound = false;
  uint64_t ScanPosition = 0;
  GdbStop ScanStop;
  // What the stop handler asked that needs the frame given up first.
  bool Pending = false;
  GdbResume PendingKind = GdbResume::Continue;
  uint64_t PendingFrom = 0;
  // Stops between frames.
  bool BoundaryStop = false;
  GdbStop BoundaryReason;
  bool FrameStop = false;
  // The last instruction touched a watched range.
  bool WatchHit = false;
  GdbStop WatchStop;
  uint64_t SavedSpeedUps = 0;
  uint32_t Game = 0;  // SessionGamesStarted at the attach, to see another game start
};
Control gC;

std::vector<int16_t> gScratchSound;

// The bus handlers the watchpoints stand in front of.
M68kReadFn gRead8, gRead16, gRead32;
M68kWriteFn gWrite8, gWrite16, gWrite32;

uint32_t FoldAddress(uint32_t a) {
  a &= 0xFFFFFF;
  return (a & 0xE00000) == 0xE00000 ? 0xFF0000 | (a & 0xFFFF) : a;
}

void CheckWatch(uint32_t address, uint32_t size, bool write) {
  const uint32_t a = FoldAddress(address);
  for (const Watch& w : gWatches) {
    if (w.Kind == (write ? GdbWatchKind::Read : GdbWatchKind::Write)) continue;
    if (a < w.Start + w.Length && w.Start < a + size) {
      gC.WatchHit = true;
      gC.WatchStop = GdbStop{GdbStopKind::Watchpoint, w.Kind, w.Address};
      return;
    }
  }
}

uint32_t WatchRead8(uint32_t a) {
  CheckWatch(a, 1, false);
  return gRead8(a);
}
uint32_t WatchRead16(uint32_t a) {
  CheckWatch(a & ~1u, 2, false);
  return gRead16(a);
}
uint32_t WatchRead32(uint32_t a) {
  CheckWatch(a & ~1u, 4, false);
  return gRead32(a);
}
void WatchWrite8(uint32_t a, uint32_t v) {
  CheckWatch(a, 1, true);
  gWrite8(a, v);
}
void WatchWrite16(uint32_t a, uint32_t v) {
  CheckWatch(a & ~1u, 2, true);
  gWrite16(a, v);
}
void WatchWrite32(uint32_t a, uint32_t v) {
  CheckWatch(a & ~1u, 4, true);
  gWrite32(a, v);
}

// The watch handlers sit in the 68000's data callbacks only while a watchpoint is set, so
// the bus costs nothing more otherwise.
void UpdateWatchHandlers() {
  const bool installed = M68k.Write8 == WatchWrite8;
  const bool wanted = gC.Attached && !gWatches.empty();
  if (wanted && !installed) {
    gRead8 = M68k.Read8;
    gRead16 = M68k.Read16;
    gRead32 = M68k.Read32;
    gWrite8 = M68k.Write8;
    gWrite16 = M68k.Write16;
    gWrite32 = M68k.Write32;
    M68k.Read8 = WatchRead8;
    M68k.Read16 = WatchRead16;
    M68k.Read32 = WatchRead32;
    M68k.Write8 = WatchWrite8;
    M68k.Write16 = WatchWrite16;
    M68k.Write32 = WatchWrite32;
  } else if (!wanted && installed) {
    M68k.Read8 = gRead8;
    M68k.Read16 = gRead16;
    M68k.Read32 = gRead32;
    M68k.Write8 = gWrite8;
    M68k.Write16 = gWrite16;
    M68k.Write32 = gWrite32;
  }
}

bool IsBreak(uint32_t pc) {
  for (uint32_t b : gBreaks) {
    if (b == pc) return true;
  }
  return false;
}

// Whether the history holds the machine at some position before `pos`.
bool HistoryBefore(uint64_t pos) {
  return pos > 0 && GdbRecordingSnapshotBefore(pos - 1) >= 0;
}

// A change the recording cannot replay: the history restarts at the next frame.
void EndHistory() {
  GdbRecordingClear();
}

// The handler decides; what needs no new position is done here. Returns true when the frame
// must be given up (a reverse move or a reset), with the request left pending.
bool HandleStop(GdbStop stop, uint64_t pos) {
  Control& c = gC;
  for (;;) {
    const GdbResume r = c.OnStop(stop);
    switch (r) {
      case GdbResume::Continue:
      case GdbResume::RunFrame:
        c.Mode = RunMode::Run;
        c.ResumeFrom = pos;
        c.FrameStop = r == GdbResume::RunFrame;
        return false;
      case GdbResume::Step:
        c.Mode = RunMode::Step;
        c.Target = pos + 1;
        c.ResumeFrom = pos;
        return false;
      case GdbResume::Detach:
        c.DetachPending = true;
        c.Mode = RunMode::Free;
        return false;
      case GdbResume::End:
        c.Ended = true;
        c.Mode = RunMode::Free;
        return false;
      case GdbResume::ReverseStep:
      case GdbResume::ReverseContinue:
        if (!HistoryBefore(pos)) {
          stop = GdbStop{GdbStopKind::HistoryBegin};
          continue;
        }
        [[fallthrough]];
      case GdbResume::Reset:
        c.Pending = true;
        c.PendingKind = r;
        c.PendingFrom = pos;
        return true;
    }
  }
}

void RecordScanEvent(uint64_t pos, const GdbStop& stop) {
  gC.ScanFound = true;
  gC.ScanPosition = pos;
  gC.ScanStop = stop;
}

bool StepHook() {
  Control& c = gC;
  if (c.Mode == RunMode::Frozen) return true;
  const uint64_t pos = c.Position;
  if (c.Mode != RunMode::Free) {
    const bool watched = c.WatchHit;
    const GdbStop watchStop = c.WatchStop;
    c.WatchHit = false;
    const bool atBreak = !gBreaks.empty() && IsBreak(M68kGetPc() & 0xFFFFFF);
    bool stop = false;
    GdbStop why;
    switch (c.Mode) {
      case RunMode::Run:
      case RunMode::Step:
        // A step that ends on a breakpoint reports the step: the breakpoint's instruction
        // has not run yet.
        if (watched) {
          stop = true;
          why = watchStop;
        } else if (c.Mode == RunMode::Step && pos >= c.Target) {
          stop = true;
          why = GdbStop{GdbStopKind::Step};
        } else if (atBreak && pos != c.ResumeFrom) {
          stop = true;
          why = GdbStop{GdbStopKind::Breakpoint};
        }
        break;
      case RunMode::Seek:
        if (pos >= c.Target) {
          stop = true;
          why = c.SeekStop;
        }
        break;
      case RunMode::Scan:
        // Going backward a watchpoint stops before the instruction that made the access (the
        // access is undone), as GDB's own reverse execution does: a write is found even when
        // it left the value the program has now.
        if (watched && pos > 0 && pos - 1 < c.ScanLimit) RecordScanEvent(pos - 1, watchStop);
        if (pos >= c.Target) {
          c.Mode = RunMode::Frozen;
          return true;
        }
        if (atBreak) RecordScanEvent(pos, GdbStop{GdbStopKind::Breakpoint});
        break;
      default:
        break;
    }
    if (stop && HandleStop(why, pos)) {
      c.Mode = RunMode::Frozen;
      return true;
    }
  }
  ++c.Position;
  return false;
}

// Loads the last snapshot at or before a position and replays towards it.
void SeekTo(uint64_t target, const GdbStop& stop) {
  Control& c = gC;
  const int64_t found = GdbRecordingSnapshotBefore(target);
  const size_t index = static_cast<size_t>(found < 0 ? 0 : found);
  const GdbSnapshot& s = GdbRecording.Snapshots[index];
  GdbRecordingLoad(index);
  c.Position = s.Position;
  c.Frame = s.Frame;
  c.WatchHit = false;
  c.Mode = RunMode::Seek;
  c.Target = std::max(target, s.Position);
  c.SeekStop = stop;
  c.SeekFrame = GdbRecordingFrameOf(c.Target);
}

// One interval of a reverse continue: from snapshot ScanIndex to the next one (or to the point
// the search started from), noting the last event on the way.
void ScanInterval() {
  Control& c = gC;
  const std::deque<GdbSnapshot>& snaps = GdbRecording.Snapshots;
  const GdbSnapshot& s = snaps[static_cast<size_t>(c.ScanIndex)];
  const size_t next = static_cast<size_t>(c.ScanIndex) + 1;
  GdbRecordingLoad(static_cast<size_t>(c.ScanIndex));
  c.Position = s.Position;
  c.Frame = s.Frame;
  c.WatchHit = false;
  c.Mode = RunMode::Scan;
  c.Target = next < snaps.size() ? std::min(snaps[next].Position, c.ScanLimit) : c.ScanLimit;
  c.ScanFound = false;
}

// After a scanned interval: seek to its last event, or scan the one before, or stop at the
// start of the history.
void AfterScan() {
  Control& c = gC;
  if (c.ScanFound) {
    SeekTo(c.ScanPosition, c.ScanStop);
  } else if (c.ScanIndex > 0) {
    --c.ScanIndex;
    ScanInterval();
  } else {
    SeekTo(GdbRecording.Snapshots.front().Position, GdbStop{GdbStopKind::HistoryBegin});
  }
}

void StartReset() {
  Control& c = gC;
  CoreReset(1);
  EndHistory();
  c.WatchHit = false;
  c.BoundaryStop = true;
  c.BoundaryReason = GdbStop{GdbStopKind::Reset};
  c.Mode = RunMode::Run;
}

// Carries out the pending request between frames.
void RunPending() {
  Control& c = gC;
  c.Pending = false;
  switch (c.PendingKind) {
    case GdbResume::ReverseStep:
      SeekTo(c.PendingFrom - 1, GdbStop{GdbStopKind::Step});
      break;
    case GdbResume::ReverseContinue:
      c.ScanLimit = c.PendingFrom;
      c.ScanIndex = GdbRecordingSnapshotBefore(c.PendingFrom - 1);
      ScanInterval();
      break;
    case GdbResume::Reset:
      StartReset();
      break;
    default:
      break;
  }
}

// A stop between frames. True when it left a request that moved the machine.
bool BoundaryStop(const GdbStop& stop) {
  if (HandleStop(stop, gC.Position)) {
    RunPending();
    return true;
  }
  return false;
}

struct HostFrame {
  int16_t* Sound;
  uint32_t Skip;
  LineOutputFn Lines;
};

// The frame's input: logged when the frame is new, given back when it is replayed. Frames
// replayed on the way to a seek's target are neither drawn nor heard.
void BeginFrame(const HostFrame& host) {
  Control& c = gC;
  GdbRecordingRecord& r = GdbRecording;
  if (!r.Inputs.empty() && (r.Options != CoreOptions || r.Rate != SampleRate)) EndHistory();
  const GdbFrameInput* in = GdbRecordingInput(c.Frame);
  if (in && in->Position != c.Position) {
    // The replay went another way than the recording (it never should): what followed is
    // forgotten and recorded afresh.
    if (c.Frame > r.OriginFrame)
      GdbRecordingTruncate(c.Frame - 1);
    else
      EndHistory();
    in = nullptr;
  }
  bool sound = host.Sound != nullptr;
  if (in) {
    std::memcpy(PadButtons, in->Pads, sizeof PadButtons);
    MouseInput = in->Mouse;
    GunInput = in->Gun;
    sound = in->Sound != 0;
  } else if (c.Frame >= GdbRecordingEnd() || r.Inputs.empty()) {
    GdbFrameInput input{};
    std::memcpy(input.Pads, PadButtons, sizeof PadButtons);
    input.Mouse = MouseInput;
    input.Gun = GunInput;
    input.Sound = static_cast<uint8_t>(sound ? 1 : 0);
    input.Position = c.Position;
    GdbRecordingAppend(c.Frame, input);
  }
  const bool silent = (c.Mode == RunMode::Seek && c.Frame < c.SeekFrame) || c.Mode == RunMode::Scan;
  SkipRender = silent ? 1 : host.Skip;
  LineOutputHook = silent ? nullptr : host.Lines;
  if (sound && (silent || !host.Sound)) {
    gScratchSound.resize(SamplesPerFrame * 2 + 16);
    SoundBuffer = gScratchSound.data();
  } else {
    SoundBuffer = sound ? host.Sound : nullptr;
  }
}

}  // namespace

void GdbTargetAttach(GdbStopFn onStop, GdbPollFn onPoll) {
  Control& c = gC;
  c = Control{};
  c.OnStop = onStop;
  c.OnPoll = onPoll;
  c.Attached = true;
  c.Game = SessionGamesStarted;
  c.BoundaryStop = true;
  c.BoundaryReason = GdbStop{GdbStopKind::Initial};
  // Every instruction must pass the hook: the idle-loop advance (which never changes a result)
  // is off while attached.
  c.SavedSpeedUps = SpeedUps & kSpeed68kLoops;
  SpeedUps &= ~kSpeed68kLoops;
  GdbRecordingClear();
  M68kStepHook = StepHook;
}

void GdbTargetDetach() {
  Control& c = gC;
  if (!c.Attached) return;
  GdbBreakClearAll();
  M68kStepHook = nullptr;
  SpeedUps |= c.SavedSpeedUps;
  c.Attached = false;
  UpdateWatchHandlers();
  GdbRecordingClear();
  gScratchSound = {};
}

bool GdbTargetAttached() {
  return gC.Attached;
}

bool GdbTargetEnded() {
  return gC.Ended;
}

uint64_t GdbTargetPosition() {
  return gC.Position;
}

uint64_t GdbTargetFrameIndex() {
  return gC.Frame;
}

void GdbTargetExit() {
  Control& c = gC;
  if (c.Attached && !c.Ended && c.OnStop) c.OnStop(GdbStop{GdbStopKind::Exited});
  c.Ended = true;
  GdbTargetDetach();
}

int32_t GdbTargetFrame() {
  Control& c = gC;
  if (!c.Attached) return CoreFrame();
  if (SessionGamesStarted != c.Game) {
    // Another game: the history is of the last one.
    c.Game = SessionGamesStarted;
    EndHistory();
    UpdateWatchHandlers();
    c.BoundaryStop = true;
    c.BoundaryReason = GdbStop{GdbStopKind::Reset};
  }
  if (c.Mode != RunMode::Free && c.OnPoll && c.OnPoll() && !c.BoundaryStop) {
    c.BoundaryStop = true;
    c.BoundaryReason = GdbStop{GdbStopKind::Interrupt};
  }
  const HostFrame host{SoundBuffer, SkipRender, LineOutputHook};
  int32_t result = 0;
  for (;;) {
    if (c.BoundaryStop && c.Mode != RunMode::Free) {
      c.BoundaryStop = false;
      if (BoundaryStop(c.BoundaryReason)) continue;
    }
    BeginFrame(host);
    result = CoreFrame();
    if (c.Pending) {
      // The handler went back in time or reset from inside the frame, which was given up.
      RunPending();
      continue;
    }
    if (c.Mode == RunMode::Frozen) {
      // A scanned interval ended.
      AfterScan();
      continue;
    }
    ++c.Frame;
    if (c.Mode == RunMode::Scan) {
      // The interval's end was never reached (the 68000 stopped or halted): it is over anyway
      // once the frame holding it has run.
      if (c.Frame > GdbRecordingFrameOf(c.Target)) {
        c.Mode = RunMode::Frozen;
        AfterScan();
      }
      continue;
    }
    if (c.Mode == RunMode::Seek) {
      if (c.Frame <= c.SeekFrame) continue;
      // The target was never reached: stop where its frame ended instead.
      c.Mode = RunMode::Run;
      c.BoundaryStop = true;
      c.BoundaryReason = c.SeekStop;
      continue;
    }
    if (c.FrameStop && c.Mode != RunMode::Free) {
      c.FrameStop = false;
      if (BoundaryStop(GdbStop{GdbStopKind::Frame})) continue;
    }
    break;
  }
  SoundBuffer = host.Sound;
  SkipRender = host.Skip;
  LineOutputHook = host.Lines;
  if (c.DetachPending) GdbTargetDetach();
  return result;
}

bool GdbRegRead(int32_t reg, uint32_t* value) {
  const bool super = (M68k.SrHigh & 0x20) != 0;
  if (reg >= 0 && reg < 16) {
    *value = M68k.Regs[reg];
  } else if (reg == kGdbRegSr) {
    *value = M68kGetSr();
  } else if (reg == kGdbRegPc) {
    *value = M68kGetPc();
  } else if (reg == kGdbRegUsp) {
    *value = super ? M68k.OtherSp : M68k.Regs[15];
  } else if (reg == kGdbRegSsp) {
    *value = super ? M68k.Regs[15] : M68k.OtherSp;
  } else {
    return false;
  }
  return true;
}

bool GdbRegWrite(int32_t reg, uint32_t value) {
  const bool super = (M68k.SrHigh & 0x20) != 0;
  if (reg >= 0 && reg < 16) {
    M68k.Regs[reg] = value;
  } else if (reg == kGdbRegSr) {
    M68kSetSr(static_cast<uint16_t>(value));
  } else if (reg == kGdbRegPc) {
    M68kSetPc(value);
  } else if (reg == kGdbRegUsp) {
    (super ? M68k.OtherSp : M68k.Regs[15]) = value;
  } else if (reg == kGdbRegSsp) {
    (super ? M68k.Regs[15] : M68k.OtherSp) = value;
  } else {
    return false;
  }
  EndHistory();
  return true;
}

namespace {

// A VDP memory behind a pseudo-address: its 16-bit words and its size in bytes.
uint16_t* VdpMemoryAt(uint32_t address, uint32_t* offset) {
  struct Area {
    uint32_t Base, Size;
    uint16_t* Words;
  };
  const Area areas[] = {{kGdbVramBase, kGdbVramSize, Machine.Vram},
                        {kGdbCramBase, kGdbCramSize, Machine.Cram},
                        {kGdbVsramBase, kGdbVsramSize, Machine.Vsram}};
  for (const Area& a : areas) {
    if (address - a.Base < a.Size) {
      *offset = address - a.Base;
      return a.Words;
    }
  }
  return nullptr;
}

bool InPseudoSpace(uint32_t address) {
  return address >= kGdbVramBase && address < kGdbVramBase + 0x100000;
}

}  // namespace

bool GdbMemRead(uint32_t address, uint8_t* value) {
  uint32_t offset = 0;
  if (const uint16_t* words = VdpMemoryAt(address, &offset)) {
    const uint16_t w = words[offset >> 1];
    *value = static_cast<uint8_t>((offset & 1) ? w : w >> 8);
    return true;
  }
  if (InPseudoSpace(address)) return false;
  *value = BusPeek8(address);
  return true;
}

bool GdbMemWrite(uint32_t address, uint8_t value) {
  uint32_t offset = 0;
  if (uint16_t* words = VdpMemoryAt(address, &offset)) {
    uint16_t& w = words[offset >> 1];
    w = static_cast<uint16_t>((offset & 1) ? (w & 0xFF00) | value : (w & 0x00FF) | (value << 8));
    if (words == Machine.Cram) Machine.HighPal[offset >> 1] = PixelConvertHook(w);
    EndHistory();
    return true;
  }
  if (InPseudoSpace(address) || !BusPoke8(address, value)) return false;
  EndHistory();
  return true;
}

bool GdbBreakInsert(uint32_t address) {
  const uint32_t a = address & 0xFFFFFF;
  if (a & 1) return false;
  if (!IsBreak(a)) gBreaks.push_back(a);
  return true;
}

bool GdbBreakRemove(uint32_t address) {
  const uint32_t a = address & 0xFFFFFF;
  const auto it = std::find(gBreaks.begin(), gBreaks.end(), a);
  if (it == gBreaks.end()) return (a & 1) == 0;
  gBreaks.erase(it);
  return true;
}

bool GdbWatchInsert(GdbWatchKind kind, uint32_t address, uint32_t length) {
  const uint32_t start = FoldAddress(address);
  if (length == 0 || length > 0x10000) return false;
  const bool inRam = start >= 0xFF0000 && start + length <= 0x1000000;
  const bool inBattery = BatteryRam.Data && start >= BatteryRam.Start &&
                         start + length - 1 <= BatteryRam.End && start + length > start;
  if ((!inRam && !inBattery) || InPseudoSpace(address)) return false;
  gWatches.push_back(Watch{kind, address, start, length});
  UpdateWatchHandlers();
  return true;
}

bool GdbWatchRemove(GdbWatchKind kind, uint32_t address, uint32_t length) {
  for (auto it = gWatches.begin(); it != gWatches.end(); ++it) {
    if (it->Kind == kind && it->Address == address && it->Length == length) {
      gWatches.erase(it);
      UpdateWatchHandlers();
      return true;
    }
  }
  return false;
}

void GdbBreakClearAll() {
  gBreaks.clear();
  gWatches.clear();
  UpdateWatchHandlers();
}
