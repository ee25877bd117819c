// Loops that cannot change anything until an outside event, advanced by whole iterations: a
// branch to itself, a poll of work RAM, a poll of a chip register whose value only time moves.
#include <algorithm>
#include <cstring>

#include "cpu68k/execute.h"

bool M68kIdleSkip = false;
M68kPollFn M68kPollIo = nullptr;
int32_t M68kPollRepeat = 1;
uint64_t M68kIdleIterations = 0;

namespace m68k {
namespace {

// The most instructions and bytes a loop body may have; polls are two or three instructions.
constexpr uint32_t kMaxBodyBytes = 24;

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

// The loop's passes in this run: where its body starts, what the body does, the cycles left at
// the last pass, how many passes in a row came one body's cycles apart, and the state the
// last `Repeat` of them left (pass n's in slot n % Repeat).
struct LoopPass {
  const uint8_t* Start;
  uint32_t BodyBytes;  // with Start, which branch closes the loop
  LoopBody Body;
  int32_t CyclesLeft;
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
  gLast.CyclesLeft = left;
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

}  // namespace

RefusedLoop RefusedLoops[kRefusedLoops];

void ForgetLoop() {
  gLast.Start = nullptr;
  for (RefusedLoop& r : RefusedLoops) r.Start = nullptr;
}

void LoopBranchTaken(uint32_t bodyBytes, uint32_t branchCycles) {
  const int32_t left = M68k.CyclesLeft;
  if (left < 0) return;
  const uint8_t* start = M68k.PcPointer;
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
    LoopBody body;
    if (gDecoded.Start == start && gDecoded.Bytes == bodyBytes &&
        std::memcmp(gDecoded.Code, start, bodyBytes) == 0) {
      body = gDecoded.Body;
    } else {
      // Refused by its code alone, the body is not looked at again in this run.
      auto refuse = [&] {
        if (!body.ByValue) RefusedLoopSlot(start) = RefusedLoop{start, bodyBytes};
      };
      for (uint32_t at = 0; at < bodyBytes;) {
        const uint32_t n = BodyStep(start + at, body);
        if (n == 0) return refuse();
        at += n;
        if (at > bodyBytes) return refuse();  // the branch lands inside an instruction
      }
      body.Cycles += static_cast<int32_t>(branchCycles);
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
  if (left < body.Cycles) return;
  if (gLast.CyclesLeft - left != body.Cycles) {
    gLast.Passes = 0;
    Remember(left);
    return;
  }
  ++gLast.Passes;
  if (gLast.Passes < gLast.Repeat || !SameAsRemembered()) {
    Remember(left);
    return;
  }
  // Whole iterations that start with cycles left; the interpreter runs the one after them, in
  // which the run ends. The last of them leaves what the pass a whole number of turns before it
  // left, which the ring holds.
  int32_t count = left / body.Cycles;
  if (body.Io && count > 0) {
    count = M68kPollIo(body.IoAddress, body.IoSize, body.IoLead, body.Cycles, count);
  }
  if (count <= 0) {
    gLast.CyclesLeft = left;
    return;
  }
  M68kIdleIterations += static_cast<uint64_t>(count);
  M68k.CyclesLeft = left - count * body.Cycles;
  gLast.CyclesLeft = M68k.CyclesLeft;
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
