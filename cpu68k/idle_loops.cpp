// Loops that cannot change anything until an outside event, advanced by whole iterations: a
// branch to itself, a poll of work RAM, a poll of a chip register whose value only time moves.
#include <algorithm>
#include <cstring>

#include "cpu68k/execute.h"

bool M68kIdleSkip = false;
M68kPollFn M68kPollIo = nullptr;
int32_t M68kPollRepeat = 1;
bool M68kPollTested = false;
bool M68kPollResume = false;
uint64_t M68kIdleIterations = 0;

namespace m68k {
namespace {

// The most instructions and bytes a loop body may have; polls are two or three instructions.
constexpr uint32_t kMaxBodyBytes = kMaxLoopBodyBytes;

// What a loop body does in one iteration: its cycles (the branch's included), and its read of
// a chip register if any.
struct LoopBody {
  int32_t Cycles = 0;
  bool Io = false;
  uint32_t IoAddress = 0;
  int32_t IoSize = 0;
  int32_t IoLead = 0;      // cycles from the iteration's start to that read's bus cycle
  uint32_t Written = 0;    // the data registers it writes, by bit
  bool ThroughAn = false;  // its read's address comes from an address register
  bool ByValue = false;    // refused for an address that came from an address register
  // The bits of the value read (in the read's own width) that decide whether the closing branch
  // is taken, when the body is one whose every pass leaves what its read alone decides: the
  // read is its first instruction and writes every register byte and flag the body writes.
  // Passes whose reads differ in other bits then go the same way, and the pass run after them
  // overwrites what they left. IoDecides false: every bit read counts.
  uint32_t IoTested = 0;
  bool IoDecides = false;
  uint32_t IoAt = 0;  // where in the body the instruction that reads it starts
};

// The last body decoded, kept from run to run with its code: a body read again while its code
// is unchanged needs no new decoding, unless its address came from a register.
struct DecodedBody {
  const uint8_t* Start;
  uint32_t Bytes;
  uint8_t Code[kMaxBodyBytes];
  LoopBody Body;
};
DecodedBody gDecoded;


// The most passes after which a chip register's reads may repeat (M68kPollRepeat).
constexpr uint32_t kMaxRepeat = 8;

// What a pass leaves that the next one depends on: the data registers the body writes (the
// others it cannot change) and the flags.
struct PassState {
  uint32_t Regs[8];
  uint8_t CondFlags;
  uint8_t FlagX;
};

// A pass's time counted over runs (gRunsBefore, gRunBudget).
inline int64_t PassTime(int32_t left) {
  return gRunsBefore + gRunBudget - left;
}

// The loop's passes: where its body starts, what the body does, the time of the last pass (see
// PassTime), how many passes in a row came one body's cycles apart, and the state the last
// `Repeat` of them left (pass n's in slot n % Repeat).
struct LoopPass {
  const uint8_t* Start;
  uint32_t BodyBytes;  // with Start, which branch closes the loop
  LoopBody Body;
  int64_t At;
  uint32_t Repeat;  // passes after which the body's reads repeat: 1 unless it reads a chip
  uint32_t Passes;
  PassState Ring[kMaxRepeat];
};
LoopPass gLast;

void Remember(int32_t left) {
  PassState& s = gLast.Ring[gLast.Passes % gLast.Repeat];
  for (uint32_t w = gLast.Body.Written; w != 0; w &= w - 1) {
    const int r = __builtin_ctz(w);
    s.Regs[r] = M68k.Regs[r];
  }
  s.CondFlags = M68k.CondFlags;
  s.FlagX = M68k.FlagX;
  gLast.At = PassTime(left);
}

// Whether this pass leaves what the pass `Repeat` before it left.
bool SameAsRemembered() {
  const PassState& s = gLast.Ring[gLast.Passes % gLast.Repeat];
  for (uint32_t w = gLast.Body.Written; w != 0; w &= w - 1) {
    const int r = __builtin_ctz(w);
    if (s.Regs[r] != M68k.Regs[r]) return false;
  }
  return s.CondFlags == M68k.CondFlags && s.FlagX == M68k.FlagX;
}

inline uint32_t WordAt(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}

constexpr int32_t SizeOf(uint32_t field) {
  return field == 0 ? 1 : field == 1 ? 2 : 4;
}

// EaCycles at run time, from tables the compiler keeps in place.
constexpr int8_t kEaWord[kModeCount] = {EaCycles(0, 2), EaCycles(1, 2),  EaCycles(2, 2),
                                        EaCycles(3, 2), EaCycles(4, 2),  EaCycles(5, 2),
                                        EaCycles(6, 2), EaCycles(7, 2),  EaCycles(8, 2),
                                        EaCycles(9, 2), EaCycles(10, 2), EaCycles(11, 2)};
constexpr int8_t kEaLong[kModeCount] = {EaCycles(0, 4), EaCycles(1, 4),  EaCycles(2, 4),
                                        EaCycles(3, 4), EaCycles(4, 4),  EaCycles(5, 4),
                                        EaCycles(6, 4), EaCycles(7, 4),  EaCycles(8, 4),
                                        EaCycles(9, 4), EaCycles(10, 4), EaCycles(11, 4)};
inline int32_t EaCost(int m, int32_t size) {
  return size == 4 ? kEaLong[m] : kEaWord[m];
}

// The memory modes a poll may read through: (An), d16(An) and the absolute ones. The body
// writes no address register, so the address is the same at every iteration.
int MemoryMode(uint32_t ea) {
  const uint32_t mode = ea >> 3;
  if (mode == 2) return kInd;
  if (mode == 5) return kDisp;
  if (ea == 0x38) return kAbsW;
  if (ea == 0x39) return kAbsL;
  return -1;
}

// A read that changes nothing but the value read: work RAM (any mirror), or the VDP's status
// and H/V counter words, whose value only time moves. The instruction at p reads in mode m
// with `before` extension words ahead of the operand's and costs `cost`; returns its length in
// bytes, 0 if the read is of anything else.
uint32_t MemoryRead(const uint8_t* p, uint32_t op, int m, uint32_t before, int32_t size,
                    int32_t cost, LoopBody& body) {
  const uint32_t at = 2 + 2 * before;
  uint32_t address;
  uint32_t words = before;
  if (m == kInd) {
    address = A(op & 7);
    body.ThroughAn = true;
  } else if (m == kDisp) {
    address = A(op & 7) + static_cast<uint32_t>(static_cast<int16_t>(WordAt(p + at)));
    words += 1;
    body.ThroughAn = true;
  } else if (m == kAbsW) {
    address = static_cast<uint32_t>(static_cast<int16_t>(WordAt(p + at)));
    words += 1;
  } else {
    address = (WordAt(p + at) << 16) | WordAt(p + at + 2);
    words += 2;
  }
  address &= 0xFFFFFF;
  // What is refused here may depend on the registers' values.
  body.ByValue = body.ThroughAn;
  if (size != 1 && (address & 1)) return 0;
  if ((address & 0xE00000) == 0xE00000) {
    // A long read of the last word runs off the top of the space into the cartridge.
    if (size == 4 && (address & 0xFFFF) == 0xFFFE) return 0;
  } else if (address >= 0xC00004 && address <= 0xC0000B && size != 4 && !body.Io && M68kPollIo) {
    body.Io = true;
    body.IoAddress = address;
    body.IoSize = size;
    body.IoLead = body.Cycles + 4 * static_cast<int32_t>(words);
  } else {
    return 0;
  }
  body.ByValue = false;
  body.Cycles += cost;
  return 2 + 2 * words;
}

// One instruction of a loop body: a read (TST, BTST #n, CMP, CMPI, MOVE to a data register) of
// memory, or work on data registers alone. Returns its length, 0 for anything else.
uint32_t BodyStep(const uint8_t* p, LoopBody& body) {
  const uint32_t op = WordAt(p);
  const uint32_t sizeField = (op >> 6) & 3;
  const int32_t s = SizeOf(sizeField);
  const int m = MemoryMode(op & 0x3F);
  // Reads of memory.
  if (m >= 0) {
    if ((op & 0xFF00) == 0x4A00 && sizeField != 3) {  // TST <ea>
      return MemoryRead(p, op, m, 0, s, 4 + EaCost(m, s), body);
    }
    if ((op & 0xFFC0) == 0x0800) {  // BTST #n,<ea>
      return MemoryRead(p, op, m, 1, 1, 8 + EaCost(m, 1), body);
    }
    if ((op & 0xF100) == 0xB000 && sizeField != 3) {  // CMP <ea>,Dn
      return MemoryRead(p, op, m, 0, s, (s == 4 ? 6 : 4) + EaCost(m, s), body);
    }
    if ((op & 0xFF00) == 0x0C00 && sizeField != 3) {  // CMPI #imm,<ea>
      return MemoryRead(p, op, m, s == 4 ? 2 : 1, s, (s == 4 ? 12 : 8) + EaCost(m, s), body);
    }
    if ((op & 0xC1C0) == 0x0000 && (op & 0x3000) != 0) {  // MOVE <ea>,Dn
      const uint32_t f = (op >> 12) & 3;
      const int32_t ms = f == 1 ? 1 : f == 3 ? 2 : 4;
      body.Written |= 1u << ((op >> 9) & 7);
      return MemoryRead(p, op, m, 0, ms, 4 + EaCost(m, ms), body);
    }
    return 0;
  }
  // Work on data registers.
  int32_t cost = 0;
  uint32_t bytes = 2;
  if ((op & 0xFF38) == 0x4A00 && sizeField != 3) {  // TST Dn
    cost = 4;
  } else if ((op & 0xFFF8) == 0x0800) {  // BTST #n,Dn
    cost = 10;
    bytes = 4;
  } else if ((op & 0xF1F8) == 0x0100) {  // BTST Dm,Dn
    cost = 6;
  } else if ((op & 0xFF38) == 0x0200 && sizeField != 3) {  // ANDI #imm,Dn
    cost = s == 4 ? 16 : 8;
    bytes = s == 4 ? 6 : 4;
    body.Written |= 1u << (op & 7);
  } else if ((op & 0xFF38) == 0x0C00 && sizeField != 3) {  // CMPI #imm,Dn
    cost = s == 4 ? 14 : 8;
    bytes = s == 4 ? 6 : 4;
  } else if ((op & 0xF13F) == 0xC03C && sizeField != 3) {  // AND #imm,Dn
    cost = s == 4 ? 16 : 8;
    bytes = s == 4 ? 6 : 4;
    body.Written |= 1u << ((op >> 9) & 7);
  } else if ((op & 0xF13F) == 0xB03C && sizeField != 3) {  // CMP #imm,Dn
    cost = s == 4 ? 14 : 8;
    bytes = s == 4 ? 6 : 4;
  } else if (((op & 0xF138) == 0xC000 || (op & 0xF138) == 0xB000) && sizeField != 3) {
    cost = s == 4 ? (op & 0xF000) == 0xC000 ? 8 : 6 : 4;  // AND Dm,Dn and CMP Dm,Dn
    if ((op & 0xF000) == 0xC000) body.Written |= 1u << ((op >> 9) & 7);
  } else if ((op & 0xF100) == 0x7000) {  // MOVEQ
    cost = 4;
    body.Written |= 1u << ((op >> 9) & 7);
  } else {
    return 0;
  }
  body.Cycles += cost;
  return bytes;
}

// The bits of a poll's read that decide its closing branch, for the bodies whose passes leave
// what their read alone decides (see LoopBody::IoTested): a BTST #n of the register, or a MOVE
// of it into Dn followed by BTST #n, ANDI or AND #imm, or TST of that Dn no wider than the MOVE,
// closed by BEQ, BNE (the Z flag) or BMI, BPL (N). MOVE writes Dn's low bytes and N, Z, V, C;
// the tests after it write Z, or (ANDI, AND, TST) Dn's same bytes and N, Z, V, C; X stays.
void DecidingBits(const uint8_t* start, uint32_t bodyBytes, LoopBody& body) {
  if (body.IoAt != 0) return;
  const uint32_t first = WordAt(start);
  const int32_t size = body.IoSize;
  const uint32_t cond = (WordAt(start + bodyBytes) >> 8) & 0xF;
  const uint32_t ea = first & 0x3F;
  if (MemoryMode(ea) < 0) return;
  // The extension words of the read's address.
  const uint32_t eaBytes = (ea & 0x38) == 0x28 || ea == 0x38 ? 2 : ea == 0x39 ? 4 : 0;
  uint32_t z = 0, n = 0;  // the bits of the value read each flag comes from
  uint32_t at;
  if ((first & 0xFFC0) == 0x0800) {  // BTST #k,<ea>: a byte, Z its bit k
    z = 1u << (WordAt(start + 2) & 7);
    at = 4 + eaBytes;
  } else if ((first & 0xC1C0) == 0x0000 && (first & 0x3000) != 0) {  // MOVE <ea>,Dn
    const uint32_t reg = (first >> 9) & 7;
    const uint32_t width = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    const uint32_t msb = size == 1 ? 0x80u : size == 2 ? 0x8000u : 0x80000000u;
    uint32_t live = width;  // the bits of Dn that hold the value read
    z = live;
    n = msb;
    at = 2 + eaBytes;
    while (at < bodyBytes) {
      const uint32_t op = WordAt(start + at);
      const uint32_t sizeField = (op >> 6) & 3;
      const int32_t s = SizeOf(sizeField);
      const uint32_t w = s == 1 ? 0xFFu : s == 2 ? 0xFFFFu : 0xFFFFFFFFu;
      const uint32_t m = s == 1 ? 0x80u : s == 2 ? 0x8000u : 0x80000000u;
      if (op == (0x0800 | reg)) {  // BTST #k,Dn: Z from bit k (a bit above the value's: fixed)
        z = live & (1u << (WordAt(start + at + 2) & 31));
        at += 4;
        continue;
      }
      if (sizeField == 3 || s > size) return;
      if ((op & 0xFF3F) == (0x0200 | reg) || (op & 0xFF3F) == (0xC03C | (reg << 9))) {
        // ANDI #imm,Dn or AND #imm,Dn: the value's bits where the mask is clear become 0.
        const uint32_t imm = s == 4 ? (WordAt(start + at + 2) << 16) | WordAt(start + at + 4)
                                    : WordAt(start + at + 2);
        live &= imm | ~w;
        z = live & w;
        n = live & m;
        at += s == 4 ? 6 : 4;
        continue;
      }
      if ((op & 0xFF3F) == (0x4A00 | reg)) {  // TST Dn
        z = live & w;
        n = live & m;
        at += 2;
        continue;
      }
      return;
    }
  } else {
    return;
  }
  if (at != bodyBytes) return;
  if (cond == 6 || cond == 7) {
    body.IoTested = z;
  } else if (cond == 10 || cond == 11) {
    body.IoTested = n;
  } else {
    return;
  }
  body.IoDecides = true;
}

}  // namespace

RefusedLoop RefusedLoops[kRefusedLoops];
uint64_t gLoopRun = 1;

namespace {
// The poll handler the refusals were made under: a chip read is refused without one.
M68kPollFn gRefusedUnder = nullptr;
}  // namespace

void ForgetLoop() {
  gLast.Start = nullptr;
  ++gLoopRun;
}

void LoopRunStart(int32_t budget) {
  // A poll of a chip register may go on from the last run (M68kPollResume): its passes are
  // timed over runs, and a pass that comes one body's cycles after the last one seen had
  // nothing but the loop run in between (an interrupt, a wait for the bus, another piece of
  // code all take time of their own). Anything else is looked at anew.
  const bool resume =
      M68kPollResume && gLast.Start != nullptr && gLast.Body.Io && gLast.Repeat == 1;
  if (!resume) gLast.Start = nullptr;
  ++gLoopRun;
  if (M68kPollIo != gRefusedUnder) {
    for (RefusedLoop& r : RefusedLoops) r.Start = nullptr;
    gRefusedUnder = M68kPollIo;
  }
  gRunBudget = budget;
}

int64_t gRunsBefore = 0;
int32_t gRunBudget = 0;


namespace {

// A pass of the loop seen last after which the run ends (none is advanced): a poll that goes on
// in the next run counts it among those seen.
void LastPassOfRun(int32_t left) {
  if (!M68kPollResume || !gLast.Body.Io) return;
  gLast.Passes = PassTime(left) - gLast.At == gLast.Body.Cycles ? gLast.Passes + 1 : 0;
  Remember(left);
}

}  // namespace

void LoopBranchTaken(uint32_t bodyBytes, uint32_t branchCycles) {
  const int32_t left = M68k.CyclesLeft;
  const uint8_t* start = M68k.PcPointer;
  if (left < 0) {
    if (gLast.Start == start && gLast.BodyBytes == bodyBytes) LastPassOfRun(left);
    return;
  }
  if (bodyBytes == 0) {
    // A branch or jump to itself: only time passes. Outside a code buffer a jump fetches its
    // words through the bus again at every pass, and those reads are left to the interpreter.
    if (!CodeInBuffer(start, 2)) return;
    const int32_t count = left / static_cast<int32_t>(branchCycles);
    M68kIdleIterations += static_cast<uint64_t>(count);
    M68k.CyclesLeft = left - count * static_cast<int32_t>(branchCycles);
    return;
  }
  if (gLast.Start != start || gLast.BodyBytes != bodyBytes) {
    // A loop not seen yet in this run: what its body does, and where the next pass must find
    // the registers.
    if (bodyBytes > kMaxBodyBytes || !CodeInBuffer(start, bodyBytes)) return;
    RefusedLoop& refused = RefusedLoopSlot(start);
    if (refused.Start == start && refused.Bytes == bodyBytes &&
        std::memcmp(refused.Code, start, bodyBytes) == 0) {
      refused.Run = gLoopRun;  // refused before, and its code is what was refused
      return;
    }
    LoopBody body;
    if (gDecoded.Start == start && gDecoded.Bytes == bodyBytes &&
        std::memcmp(gDecoded.Code, start, bodyBytes) == 0) {
      body = gDecoded.Body;
    } else {
      // Refused by its code alone, the body is not looked at again in this run.
      auto refuse = [&] {
        if (body.ByValue) return;
        refused = RefusedLoop{start, bodyBytes, gLoopRun, {}};
        std::memcpy(refused.Code, start, bodyBytes);
      };
      for (uint32_t at = 0; at < bodyBytes;) {
        const bool hadIo = body.Io;
        const uint32_t n = BodyStep(start + at, body);
        if (body.Io && !hadIo) body.IoAt = at;
        if (n == 0) return refuse();
        at += n;
        if (at > bodyBytes) return refuse();  // the branch lands inside an instruction
      }
      body.Cycles += static_cast<int32_t>(branchCycles);
      if (body.Io) DecidingBits(start, bodyBytes, body);
      if (!body.ThroughAn) {
        gDecoded.Start = start;
        gDecoded.Bytes = bodyBytes;
        std::memcpy(gDecoded.Code, start, bodyBytes);
        gDecoded.Body = body;
      }
    }
    if (body.Io && !M68kPollIo) return;
    gLast.Start = start;
    gLast.BodyBytes = bodyBytes;
    gLast.Body = body;
    gLast.Repeat = body.Io ? static_cast<uint32_t>(std::clamp<int32_t>(M68kPollRepeat, 1,
                                                                       kMaxRepeat))
                           : 1;
    gLast.Passes = 0;
    Remember(left);
    return;
  }
  // A pass with the same registers and flags as the pass `Repeat` before it (of the registers,
  // those the body writes: it cannot change the others), each pass in between one body's
  // cycles after the last: nothing outside the slice has run in between (the body reads only
  // memory nothing else writes within a run), so every further iteration that reads what the
  // one `Repeat` before it read does the same, and the state comes round again every `Repeat`
  // passes. The body cannot have changed: it writes nothing.
  const LoopBody& body = gLast.Body;
  // Less than an iteration left: the next one ends the run, and no pass comes after it.
  if (left < body.Cycles) return LastPassOfRun(left);
  if (PassTime(left) - gLast.At != body.Cycles) {
    gLast.Passes = 0;
    Remember(left);
    return;
  }
  ++gLast.Passes;
  // A body whose passes leave what their reads decide needs no pass like this one before it.
  const bool decides = body.IoDecides && M68kPollTested && gLast.Repeat == 1;
  if (gLast.Passes < gLast.Repeat || (!decides && !SameAsRemembered())) {
    Remember(left);
    return;
  }
  // Whole iterations that start with cycles left; the interpreter runs the one after them, in
  // which the run ends. The last of them leaves what the pass a whole number of turns before it
  // left, which the ring holds.
  int32_t count = left / body.Cycles;
  if (body.Io && count > 0) {
    const uint32_t all = body.IoSize == 1 ? 0xFFu : body.IoSize == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    count = M68kPollIo(body.IoAddress, body.IoSize, decides ? body.IoTested : all, body.IoLead,
                       body.Cycles, count);
  }
  if (count <= 0) {
    Remember(left);
    return;
  }
  M68kIdleIterations += static_cast<uint64_t>(count);
  M68k.CyclesLeft = left - count * body.Cycles;
  gLast.At = PassTime(M68k.CyclesLeft);
  gLast.Passes += static_cast<uint32_t>(count);
  if (gLast.Repeat > 1) {
    const PassState& s = gLast.Ring[gLast.Passes % gLast.Repeat];
    for (uint32_t w = body.Written; w != 0; w &= w - 1) {
      const int r = __builtin_ctz(w);
      M68k.Regs[r] = s.Regs[r];
    }
    M68k.CondFlags = s.CondFlags;
    M68k.FlagX = s.FlagX;
  }
}

}  // namespace m68k
