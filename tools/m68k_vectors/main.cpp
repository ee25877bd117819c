// morvex-m68k-vectors: runs single-instruction 68000 test vectors (gzipped JSON lists) against
// the core on a flat 16 MiB memory and compares registers, SR, PC (modulo 2^24), RAM and cycles.
//
// Where this core deliberately differs from the chip the vectors were recorded on, the expected
// value of the affected field is recomputed by a small model of the core's own rule before the
// comparison; each such rule is listed in kRules with its reason and counted.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cpu68k/m68k.h"
#include "tools/common/vector_file.h"

using nlohmann::json;

namespace {

// ---- Flat memory ------------------------------------------------------------------------------

constexpr uint32_t kMemSize = 1u << 24;
// The 68000's words in host order, as the core expects code memory to be laid out.
std::vector<uint16_t> gMemory(kMemSize / 2);
std::vector<uint32_t> gTouched;  // byte addresses to clear after each test

uint8_t* Bytes() {
  return reinterpret_cast<uint8_t*>(gMemory.data());
}
uint8_t Peek(uint32_t a) {
  return Bytes()[(a & 0xFFFFFF) ^ 1];
}
void Poke(uint32_t a, uint8_t v) {
  a &= 0xFFFFFF;
  Bytes()[a ^ 1] = v;
  gTouched.push_back(a);
}

std::map<uint32_t, uint8_t> gWrites;  // what the instruction wrote, by address

uint32_t Read8(uint32_t a) {
  return Peek(a);
}
uint32_t Read16(uint32_t a) {
  return (Peek(a) << 8) | Peek(a + 1);
}
uint32_t Read32(uint32_t a) {
  return (Read16(a) << 16) | Read16(a + 2);
}
void WriteByte(uint32_t a, uint32_t v) {
  Poke(a, static_cast<uint8_t>(v));
  gWrites[a & 0xFFFFFF] = static_cast<uint8_t>(v);
}
void Write8(uint32_t a, uint32_t v) {
  WriteByte(a, v);
}
void Write16(uint32_t a, uint32_t v) {
  WriteByte(a, v >> 8);
  WriteByte(a + 1, v);
}
void Write32(uint32_t a, uint32_t v) {
  Write16(a, v >> 16);
  Write16(a + 2, v);
}
const uint8_t* Rebase(uint32_t value) {
  return M68kRebaseFlat(Bytes(), kMemSize, value);
}

// ---- One test case ----------------------------------------------------------------------------

struct State {
  uint32_t d[8], a[7], usp, ssp, sr, pc;
  std::map<uint32_t, uint8_t> ram;
  int cycles = 0;
};

State ParseState(const json& j) {
  State s{};
  static const char* const kD[8] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
  static const char* const kA[7] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};
  for (int i = 0; i < 8; ++i) s.d[i] = j[kD[i]].get<uint32_t>();
  for (int i = 0; i < 7; ++i) s.a[i] = j[kA[i]].get<uint32_t>();
  s.usp = j["usp"].get<uint32_t>();
  s.ssp = j["ssp"].get<uint32_t>();
  s.sr = j["sr"].get<uint32_t>();
  s.pc = j["pc"].get<uint32_t>();
  for (const auto& b : j["ram"]) s.ram[b[0].get<uint32_t>() & 0xFFFFFF] = b[1].get<uint8_t>();
  return s;
}

struct Transaction {
  std::string kind;
  uint32_t address = 0;
  std::string size;
  uint32_t data = 0;
};

struct Case {
  std::string name;
  State initial, final;
  std::vector<Transaction> transactions;
  uint32_t opcode = 0;
  uint32_t instructionPc = 0;  // initial pc - 4
};

// ---- Model of the core's own rules -------------------------------------------------------------

int EaCost(uint32_t field, int size) {
  static const int kWord[12] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
  static const int kLong[12] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};
  uint32_t mode = (field >> 3) & 7;
  uint32_t index = mode < 7 ? mode : 7 + (field & 7);
  if (index > 11) index = 11;
  return size == 4 ? kLong[index] : kWord[index];
}

bool Matches(uint32_t op, uint32_t mask, uint32_t value) {
  return (op & mask) == value;
}
uint32_t Sext24(uint32_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(v << 8) >> 8);
}
bool ReadVector(const Case& c, uint32_t vectorAddress) {
  for (const auto& t : c.transactions) {
    if (t.kind == "r" && (t.address & 0xFFFFFF) == vectorAddress) return true;
  }
  return false;
}
uint32_t Byte(const State& s, uint32_t a);
uint32_t Long(const State& s, uint32_t a);
// The vector recorded an exception entry: it read a vector and went where that vector points.
bool TookException(const Case& c) {
  for (const auto& t : c.transactions) {
    const uint32_t a = t.address & 0xFFFFFF;
    if (t.kind == "r" && a < 0x400 && (a & 3) == 0 &&
        (Long(c.initial, a) & 0xFFFFFF) == ((c.final.pc - 4) & 0xFFFFFF)) {
      return true;
    }
  }
  return false;
}
uint32_t Byte(const State& s, uint32_t a) {
  auto it = s.ram.find(a & 0xFFFFFF);
  return it == s.ram.end() ? 0 : it->second;
}
uint32_t Long(const State& s, uint32_t a) {
  return (Byte(s, a) << 24) | (Byte(s, a + 1) << 16) | (Byte(s, a + 2) << 8) | Byte(s, a + 3);
}
void SetLong(State& s, uint32_t a, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.ram[(a + i) & 0xFFFFFF] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t FinalA7(const State& s) {
  return (s.sr & 0x2000) ? s.ssp : s.usp;
}
// SR flag helpers in 68000 order: X 16, N 8, Z 4, V 2, C 1.
void SetFlags(State& s, uint32_t mask, uint32_t bits) {
  s.sr = (s.sr & ~mask) | (bits & mask);
}

struct Rule {
  const char* name;
  const char* field;
  const char* reason;
  // Recomputes the expected field(s) by the core's rule; returns true when that changed them.
  bool (*apply)(const Case& c, State& e);
  int count;
};

bool SetCycles(State& e, int cycles) {
  if (e.cycles == cycles) return false;
  e.cycles = cycles;
  return true;
}

Rule kRules[] = {
    {"pc-sign-extended", "pushed PC, PC-relative address in An",
     "the core keeps a 24-bit program counter and pushes it sign-extended from bit 23, so code "
     "in work RAM (0xFF0000-0xFFFFFF) pushes 0xFFxxxxxx",
     [](const Case& c, State& e) {
       if (!(c.instructionPc & 0x800000)) return false;
       const uint32_t op = c.opcode;
       bool changed = false;
       auto fix = [&](uint32_t address) {
         const uint32_t v = Long(e, address);
         if ((v >> 23) == 1) {
           SetLong(e, address, Sext24(v));
           changed = true;
         }
       };
       const bool pcMode = (op & 0x3F) == 0x3A || (op & 0x3F) == 0x3B;
       // A PC-relative address is formed from the sign-extended PC of the extension word.
       const bool pcHigh = (c.instructionPc + 2) & 0x800000;
       if (Matches(op, 0xFFC0, 0x4840) && pcMode) {
         if (!pcHigh) return false;
         SetLong(e, FinalA7(e), Long(e, FinalA7(e)) + 0xFF000000u);  // PEA d(PC)
         changed = true;
       } else if (Matches(op, 0xF1C0, 0x41C0) && pcMode) {
         if (!pcHigh) return false;
         e.a[(op >> 9) & 7] += 0xFF000000u;  // LEA d(PC),An
         changed = true;
       } else if (Matches(op, 0xF100, 0x6100) || Matches(op, 0xFFC0, 0x4E80)) {
         fix(FinalA7(e));  // BSR, JSR
       } else if (TookException(c)) {
         fix(e.ssp + 2);  // exception frame
       }
       return changed;
     },
     0},
    {"trap-cost", "cycles", "TRAP #n is charged 38 cycles by this core",
     [](const Case& c, State& e) { return Matches(c.opcode, 0xFFF0, 0x4E40) && SetCycles(e, 38); },
     0},
    {"chk-trap", "cycles, N Z V C",
     "CHK charges 50 + EA when it traps, and sets the flags the manual leaves undefined by a "
     "fixed rule: N from the sign of the register word, Z when it is zero, V and C cleared",
     [](const Case& c, State& e) {
       if (!Matches(c.opcode, 0xF1C0, 0x4180)) return false;
       const int16_t r = static_cast<int16_t>(c.initial.d[(c.opcode >> 9) & 7]);
       const bool trapped = ReadVector(c, 0x18);
       bool changed = false;
       const uint32_t before = e.sr;
       const uint32_t z = r == 0 ? 4 : 0;
       if (trapped) {
         SetFlags(e, 0xF, r < 0 ? 8 : z);
         changed = SetCycles(e, 50 + EaCost(c.opcode, 2));
         // The frame holds the SR from before the trap, which the model leaves as recorded.
       } else {
         SetFlags(e, 0x7, z);
         SetFlags(e, 0x8, c.initial.sr);
       }
       return changed || before != e.sr;
     },
     0},
    {"bit-op-register-cost", "cycles",
     "BCHG, BSET and BCLR on a data register charge the cost of a high bit number whatever the "
     "bit (8/12, BCLR 10/14)",
     [](const Case& c, State& e) {
       const uint32_t op = c.opcode;
       if ((op & 0x38) != 0 || (op & 0xF000) != 0) return false;
       const uint32_t kind = (op >> 6) & 3;
       if (kind == 0) return false;
       const bool dynamic = Matches(op, 0xF100, 0x0100);
       const bool statik = Matches(op, 0xFF00, 0x0800);
       if (!dynamic && !statik) return false;
       return SetCycles(e, (kind == 2 ? 10 : 8) + (statik ? 4 : 0));
     },
     0},
    {"tas-memory", "cycles, RAM",
     "TAS on memory reads the byte but the console's bus never completes the locked write, so "
     "memory keeps its value; charged 14 + EA",
     [](const Case& c, State& e) {
       if (!Matches(c.opcode, 0xFFC0, 0x4AC0) || (c.opcode & 0x38) == 0) return false;
       bool changed = false;
       for (const auto& t : c.transactions) {
         if (t.kind != "w") continue;
         const uint32_t a = t.address & 0xFFFFFF;
         const uint32_t old = Byte(c.initial, a);
         if (Byte(e, a) != old) changed = true;
         e.ram[a] = static_cast<uint8_t>(old);
       }
       return SetCycles(e, 14 + EaCost(c.opcode, 1)) || changed;
     },
     0},
    {"clr-memory-cost", "cycles",
     "CLR.B and CLR.W on memory charge 6 + EA: the dummy read before the write is not modelled",
     [](const Case& c, State& e) {
       const uint32_t op = c.opcode;
       if (!Matches(op, 0xFF00, 0x4200) || (op & 0xC0) == 0xC0 || (op & 0x38) == 0) return false;
       const int size = (op & 0xC0) == 0x80 ? 4 : (op & 0xC0) == 0x40 ? 2 : 1;
       return SetCycles(e, (size == 4 ? 12 : 6) + EaCost(op, size));
     },
     0},
    {"addq-word-to-an-cost", "cycles", "ADDQ.W to an address register is charged 4 cycles",
     [](const Case& c, State& e) { return Matches(c.opcode, 0xF1F8, 0x5048) && SetCycles(e, 4); },
     0},
    {"line-a-f-cost", "cycles", "the line-A and line-F traps are charged 4 cycles",
     [](const Case& c, State& e) {
       const uint32_t line = c.opcode >> 12;
       return (line == 0xA || line == 0xF) && SetCycles(e, 4);
     },
     0},
    {"mul-div-fixed-cost", "cycles",
     "MULU/MULS 54 + EA, DIVU 140 + EA, DIVS 158 + EA whatever the operands: one host multiply "
     "and a fixed-time divide",
     [](const Case& c, State& e) {
       const uint32_t op = c.opcode;
       if (Matches(op, 0xF0C0, 0xC0C0)) return SetCycles(e, 54 + EaCost(op, 2));
       if (Matches(op, 0xF1C0, 0x80C0)) return SetCycles(e, 140 + EaCost(op, 2));
       if (Matches(op, 0xF1C0, 0x81C0)) return SetCycles(e, 158 + EaCost(op, 2));
       return false;
     },
     0},
    {"div-overflow-flags", "N Z C",
     "a DIVU/DIVS quotient that does not fit sets V and leaves N, Z and C as they were",
     [](const Case& c, State& e) {
       const uint32_t op = c.opcode;
       if (!Matches(op, 0xF0C0, 0x80C0) || !(c.final.sr & 2)) return false;
       const uint32_t before = e.sr;
       SetFlags(e, 0xD, c.initial.sr);
       return before != e.sr;
     },
     0},
    {"branch-ff-long", "PC, pushed PC",
     "a displacement byte of 0xFF reads a 32-bit displacement, as later family members do",
     [](const Case& c, State& e) {
       if ((c.opcode & 0xF0FF) != 0x60FF) return false;
       // Only a Bcc that is not taken gets here: a taken 8-bit displacement of -1 is an odd
       // target, an address error on the chip, and such vectors are skipped. The core skips the
       // two words of the long displacement instead of none.
       if (((c.opcode >> 8) & 15) < 2) return false;
       e.pc = c.instructionPc + 6 + 4;  // compared as pc - 4
       return true;
     },
     0},
    {"abcd-sbcd-flags", "N V",
     "the flags the manual leaves undefined: ABCD sets N and V to bit 7 of the result; SBCD sets "
     "N to the borrow and clears V",
     [](const Case& c, State& e) {
       const uint32_t op = c.opcode;
       const bool abcd = Matches(op, 0xF1F0, 0xC100);
       const bool sbcd = Matches(op, 0xF1F0, 0x8100);
       if (!abcd && !sbcd) return false;
       uint32_t result;
       if (op & 8) {
         uint32_t a = 0;
         for (const auto& t : c.transactions) {
           if (t.kind == "w") a = t.address;
         }
         result = Byte(e, a);
       } else {
         result = e.d[(op >> 9) & 7] & 0xFF;
       }
       const uint32_t before = e.sr;
       if (abcd) {
         SetFlags(e, 0xA, (result & 0x80) ? 0xA : 0);
       } else {
         SetFlags(e, 0xA, (e.sr & 1) ? 8 : 0);
       }
       return before != e.sr;
     },
     0},
    {"nbcd-rule", "result, X N Z V C, RAM",
     "NBCD by this core's rule: an operand that sums with X to zero is not written and sets N; "
     "otherwise 0x9A - operand - X with the low digit adjusted",
     [](const Case& c, State& e) {
       const uint32_t op = c.opcode;
       if (!Matches(op, 0xFFC0, 0x4800)) return false;
       const bool memory = (op & 0x38) != 0;
       uint32_t address = 0, v;
       if (memory) {
         for (const auto& t : c.transactions) {
           if (t.kind == "w") address = t.address & 0xFFFFFF;
         }
         v = Byte(c.initial, address);
       } else {
         v = c.initial.d[op & 7] & 0xFF;
       }
       const uint32_t x = (c.initial.sr >> 4) & 1;
       const State before = e;
       uint32_t sr = e.sr & ~0x1Fu;
       const uint32_t oldZ = c.initial.sr & 4;
       if (((v + x) & 0xFF) == 0) {
         sr |= 8 | oldZ;
         if (memory)
           e.ram[address] = static_cast<uint8_t>(v);
         else
           e.d[op & 7] = c.initial.d[op & 7];
       } else {
         const uint32_t t = (0x9A - v - x) & 0xFF;
         uint32_t r = t;
         if ((r & 0x0F) == 0x0A) r = (r & 0xF0) + 0x10;
         r &= 0xFF;
         const bool n = t & 0x80;
         sr |= 0x11 | (n ? 8 : 0) | (r ? 0 : oldZ) | ((!n && (r & 0x80)) ? 2 : 0);
         if (memory)
           e.ram[address] = static_cast<uint8_t>(r);
         else
           e.d[op & 7] = (c.initial.d[op & 7] & ~0xFFu) | r;
       }
       e.sr = sr;
       return before.sr != e.sr || before.ram != e.ram ||
              std::memcmp(before.d, e.d, sizeof e.d) != 0;
     },
     0},
    {"andi-long-dn-cost", "cycles", "ANDI.L #imm,Dn is charged 14 cycles, as CMPI.L",
     [](const Case& c, State& e) { return Matches(c.opcode, 0xFFF8, 0x0280) && SetCycles(e, 14); },
     0},
    {"btst-immediate-operand-cost", "cycles",
     "BTST Dn,#imm is charged as a memory operand: 4 + EA(#imm) = 8",
     [](const Case& c, State& e) { return Matches(c.opcode, 0xF1FF, 0x013C) && SetCycles(e, 8); },
     0},
    {"link-a7-pushed-value", "RAM",
     "LINK A7 stores A7 after its decrement (A7 - 4 receives A7 - 4)",
     [](const Case& c, State& e) {
       if (c.opcode != 0x4E57) return false;
       const uint32_t old = (c.initial.sr & 0x2000) ? c.initial.ssp : c.initial.usp;
       SetLong(e, old - 4, old - 4);
       return true;
     },
     0},
    {"stop-pc", "PC",
     "after STOP the program counter rests on the next instruction; no prefetch is pending",
     [](const Case& c, State& e) {
       if (c.opcode != 0x4E72 || !(c.initial.sr & 0x2000)) return false;
       e.pc += 4;  // compared as pc - 4 below
       return true;
     },
     0},
};

// ---- Running ------------------------------------------------------------------------------------

struct Totals {
  int passed = 0, failed = 0, skipped = 0;
};

bool gVerbose = false;
int gShownFailures = 0;

bool RunCase(const Case& c, std::string& why) {
  for (uint32_t a : gTouched) Bytes()[a ^ 1] = 0;
  gTouched.clear();
  gWrites.clear();
  for (const auto& [a, v] : c.initial.ram) Poke(a, v);

  const State& in = c.initial;
  uint8_t block[kM68kStateSize] = {};
  auto put32 = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) block[off + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const bool super = in.sr & 0x2000;
  for (int i = 0; i < 8; ++i) put32(4 * i, in.d[i]);
  for (int i = 0; i < 7; ++i) put32(32 + 4 * i, in.a[i]);
  put32(60, super ? in.ssp : in.usp);
  put32(64, c.instructionPc);
  block[68] = static_cast<uint8_t>(((in.sr & 8) ? 8 : 0) | ((in.sr & 4) ? 4 : 0) |
                                   ((in.sr & 1) ? 2 : 0) | ((in.sr & 2) ? 1 : 0));
  block[69] = static_cast<uint8_t>((in.sr >> 8) & 0xA7);
  put32(72, super ? in.usp : in.ssp);
  std::memcpy(block + 76, "MVX1", 4);
  block[80] = (in.sr & 0x10) ? 2 : 0;
  M68k.MemBase = Bytes();
  M68kStateUnpack(block);
  const int cycles = M68kRun(0);

  State e = c.final;
  for (auto& r : kRules) {
    if (r.apply(c, e)) ++r.count;
  }

  const uint32_t sr = M68kGetSr();
  const bool nowSuper = sr & 0x2000;
  const uint32_t usp = nowSuper ? M68k.OtherSp : M68k.Regs[15];
  const uint32_t ssp = nowSuper ? M68k.Regs[15] : M68k.OtherSp;
  const uint32_t pc = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M68k.PcPointer) -
                                            reinterpret_cast<uintptr_t>(M68k.MemBase));
  why.clear();
  auto check = [&](const char* what, uint32_t index, uint32_t want, uint32_t got) {
    if (want == got) return;
    char line[96];
    std::snprintf(line, sizeof line, " %s%X want %08X got %08X", what, index, want, got);
    why.append(line);
  };
  for (uint32_t i = 0; i < 8; ++i) check("d", i, e.d[i], M68k.Regs[i]);
  for (uint32_t i = 0; i < 7; ++i) check("a", i, e.a[i], M68k.Regs[8 + i]);
  check("usp", 0, e.usp, usp);
  check("ssp", 0, e.ssp, ssp);
  check("sr", 0, e.sr, sr);
  check("pc", 0, (e.pc - 4) & 0xFFFFFF, pc & 0xFFFFFF);
  check("cycles", 0, static_cast<uint32_t>(e.cycles), static_cast<uint32_t>(cycles));
  for (const auto& [a, v] : e.ram) check("ram@", a, v, Peek(a));
  for (const auto& [a, v] : gWrites) {
    if (!e.ram.count(a)) check("stray-write@", a, 0, v);
  }
  return why.empty();
}

void RunFile(const std::string& path, Totals& total) {
  Totals t;
  json tests;
  if (!VectorFileLoad(path, tests)) {
    std::printf("%s: unreadable\n", path.c_str());
    ++total.failed;
    return;
  }
  for (const auto& j : tests) {
    Case c;
    c.name = j["name"].get<std::string>();
    bool addressError = false;
    for (const auto& tr : j["transactions"]) {
      Transaction x;
      x.kind = tr[0].get<std::string>();
      if (x.kind == "re" || x.kind == "we") addressError = true;
      if (tr.size() >= 6) {
        x.address = tr[3].get<uint32_t>();
        x.size = tr[4].get<std::string>();
        x.data = tr[5].get<uint32_t>();
        // Byte cycles name the word; the strobes say which half: LDS alone is the odd byte.
        if (x.size == ".b" && tr.size() >= 8 && tr[6].get<int>() == 0 && tr[7].get<int>() == 1) {
          x.address |= 1;
        }
      }
      c.transactions.push_back(x);
    }
    if (addressError) {
      ++t.skipped;
      continue;
    }
    c.initial = ParseState(j["initial"]);
    c.final = ParseState(j["final"]);
    c.final.cycles = j["length"].get<int>();
    c.instructionPc = (c.initial.pc - 4) & 0xFFFFFF;
    c.opcode = j["initial"]["prefetch"][0].get<uint32_t>();
    std::string why;
    if (RunCase(c, why)) {
      ++t.passed;
    } else {
      ++t.failed;
      if (gVerbose || gShownFailures < 20) {
        std::printf("  FAIL %s:%s\n", c.name.c_str(), why.c_str());
        ++gShownFailures;
      }
    }
  }
  std::printf("%s: %d passed, %d failed, %d skipped\n", path.c_str(), t.passed, t.failed,
              t.skipped);
  total.passed += t.passed;
  total.failed += t.failed;
  total.skipped += t.skipped;
}

void CollectFiles(const std::string& path, std::vector<std::string>& files) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    files.push_back(path);  // reported as unreadable
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    files.push_back(path);
    return;
  }
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  std::vector<std::string> found;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".json.gz") == 0) {
      found.push_back(path + "/" + name);
    }
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      gVerbose = true;
      continue;
    }
    CollectFiles(argv[i], files);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: morvex-m68k-vectors [-v] FILE|FOLDER...\n");
    return 2;
  }
  M68kClear();
  M68k.Read8 = Read8;
  M68k.Read16 = Read16;
  M68k.Read32 = Read32;
  M68k.Write8 = Write8;
  M68k.Write16 = Write16;
  M68k.Write32 = Write32;
  M68k.Fetch8 = Read8;
  M68k.Fetch16 = Read16;
  M68k.Fetch32 = Read32;
  M68k.RebasePc = Rebase;
  M68kInit();
  Totals total;
  for (const auto& f : files) RunFile(f, total);
  std::printf("rules applied (field: count):\n");
  for (const auto& r : kRules) std::printf("  %-28s %-38s %d\n", r.name, r.field, r.count);
  std::printf("%d passed, %d failed, %d skipped\n", total.passed, total.failed, total.skipped);
  return total.failed == 0 ? 0 : 1;
}
