// morvex-m68k-vectors: runs single-instruction 68000 test vectors (gzipped JSON lists) against
// the core on a flat 16 MiB memory and compares registers, SR, PC (modulo 2^24), RAM and cycles.
//
// The comparison is strict, address errors included. Only in the files the vectors' authors call
// unverified may the console's own behaviour replace the recorded one: each such rule is listed
// in kRules with its reason and counted. Remaining failures are listed by file and field.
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
// Poke adds to this list, so RunCase can clear just the bytes a test used instead of all 16 MiB;
// an address listed twice is simply cleared twice.
std::vector<uint32_t> gTouched;  // byte addresses to clear after each test

uint8_t* Bytes() {
  return reinterpret_cast<uint8_t*>(gMemory.data());
}
// Memory holds host-order words, so on a little-endian host the two bytes of each 68000 word are
// swapped: address 0x1000, the high byte, sits at index 0x1001. The mask wraps addresses to 24
// bits.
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
// Built from single bytes, so each half wraps on its own: a read at 0xFFFFFF takes its low byte
// from address 0.
uint32_t Read16(uint32_t a) {
  return (Peek(a) << 8) | Peek(a + 1);
}
uint32_t Read32(uint32_t a) {
  return (Read16(a) << 16) | Read16(a + 2);
}
// The core's writes come through here and are recorded in gWrites; RunCase places the initial RAM
// with Poke directly, so that never counts as written by the instruction.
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
  // Only A0 to A6 are in the array; A7 is whichever of usp and ssp the supervisor bit of sr
  // selects.
  uint32_t d[8], a[7], usp, ssp, sr, pc;
  std::map<uint32_t, uint8_t> ram;
  // ParseState leaves this at 0; RunFile fills it in for the final state from the test's "length".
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

// Entries with fewer than six fields keep only their kind, with address and data 0 and an empty
// size.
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

// ---- Rules for the unverified files ------------------------------------------------------------

bool Matches(uint32_t op, uint32_t mask, uint32_t value) {
  return (op & mask) == value;
}
// A byte the state doesn't list reads as 0, which is also what the cleared flat memory holds
// there.
uint32_t Byte(const State& s, uint32_t a) {
  auto it = s.ram.find(a & 0xFFFFFF);
  return it == s.ram.end() ? 0 : it->second;
}

struct Rule {
  const char* name;
  const char* field;
  const char* reason;
  // Recomputes the expected field(s) by the console's behaviour; returns true when that changed
  // them.
  bool (*apply)(const Case& c, State& e);
  // Cases where the rule altered the expectation, whether or not the case then passed.
  int count;
};

// The vectors' authors flag their TAS and TRAPV files as not fully verified. Only there may the
// console's own behaviour stand in for the recorded one.
Rule kRules[] = {
    {"tas-memory-write-dropped", "RAM",
     "TAS on memory: the console's bus logic drops the locked write-back, so memory keeps the "
     "byte that was read (the flags still come from it)",
     [](const Case& c, State& e) {
       // The first test takes opcodes 0x4AC0 to 0x4AFF; mode bits of 0 mean a data register, where
       // there is no memory write to drop. For example 0x4AD0, TAS (A0), has mode bits 0x10 and
       // goes on.
       if (!Matches(c.opcode, 0xFFC0, 0x4AC0) || (c.opcode & 0x38) == 0) return false;
       bool changed = false;
       bool faulted = false;
       // One "re" or "we" entry anywhere in the case leaves the recorded result untouched.
       for (const auto& t : c.transactions) faulted = faulted || t.kind == "re" || t.kind == "we";
       if (faulted) return false;
       for (const auto& t : c.transactions) {
         if (t.kind != "w") continue;
         const uint32_t a = t.address & 0xFFFFFF;
         if (t.size != ".b") continue;
         const uint32_t old = Byte(c.initial, a);
         // Reports a change only if the byte differs: 0x12 recorded as 0x92 counts, while 0x80,
         // whose top bit was already set, does not.
         if (Byte(e, a) != old) changed = true;
         e.ram[a] = static_cast<uint8_t>(old);
       }
       return changed;
     },
     0},
};

// ---- Running ------------------------------------------------------------------------------------

struct Totals {
  int passed = 0, failed = 0;
};
// Failures by file and by the first field that differs, for the closing list.
std::map<std::string, std::map<std::string, int>> gFailureKinds;

bool gVerbose = false;
int gShownFailures = 0;

// Loads the initial state as a packed block, runs the core once and lists each difference in why;
// an empty why is a pass. The core and the flat memory are shared by all cases, so each call first
// undoes the one before.
bool RunCase(const Case& c, std::string& why) {
  // Must come before the new RAM is placed, as Poke refills gTouched with this test's addresses.
  for (uint32_t a : gTouched) Bytes()[a ^ 1] = 0;
  gTouched.clear();
  gWrites.clear();
  for (const auto& [a, v] : c.initial.ram) Poke(a, v);

  const State& in = c.initial;
  uint8_t block[kM68kStateSize] = {};
  // The block stores its 32-bit values low byte first.
  auto put32 = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) block[off + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const bool super = in.sr & 0x2000;
  for (int i = 0; i < 8; ++i) put32(4 * i, in.d[i]);
  for (int i = 0; i < 7; ++i) put32(32 + 4 * i, in.a[i]);
  // Offset 60 follows eight data and seven address registers (15 x 4 bytes) and takes the active
  // stack pointer; the inactive one goes to offset 72.
  put32(60, super ? in.ssp : in.usp);
  put32(64, c.instructionPc);
  // N and Z keep their SR places, but V and C trade theirs: SR bit 0 (C) becomes 2 and bit 1 (V)
  // becomes 1. X travels separately in byte 80.
  block[68] = static_cast<uint8_t>(((in.sr & 8) ? 8 : 0) | ((in.sr & 4) ? 4 : 0) |
                                   ((in.sr & 1) ? 2 : 0) | ((in.sr & 2) ? 1 : 0));
  // Keeps trace, supervisor and the interrupt mask from the upper byte: an SR of 0x2700 gives
  // 0x27.
  block[69] = static_cast<uint8_t>((in.sr >> 8) & 0xA7);
  put32(72, super ? in.usp : in.ssp);
  std::memcpy(block + 76, "MVX1", 4);
  block[80] = (in.sr & 0x10) ? 2 : 0;
  M68k.MemBase = Bytes();
  M68kStateUnpack(block);
  const int cycles = M68kRun(0);

  // The rules edit a copy, so the recorded case stays as it was read.
  State e = c.final;
  for (auto& r : kRules) {
    if (r.apply(c, e)) ++r.count;
  }

  const uint32_t sr = M68kGetSr();
  // Taken from the SR after the run, since the instruction may have switched modes and so
  // exchanged the active and the other stack pointer.
  const bool nowSuper = sr & 0x2000;
  const uint32_t usp = nowSuper ? M68k.OtherSp : M68k.Regs[15];
  const uint32_t ssp = nowSuper ? M68k.Regs[15] : M68k.OtherSp;
  // The core keeps its PC as a host pointer; its distance from MemBase is the 68000 address.
  const uint32_t pc = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M68k.PcPointer) -
                                            reinterpret_cast<uintptr_t>(M68k.MemBase));
  why.clear();
  // Each difference is added as a space, the name, then the two values. RunFile cuts the name of
  // the first one out of this text, so the layout and the order of the checks decide how a failure
  // is classed.
  auto check = [&](const char* what, uint32_t index, uint32_t want, uint32_t got) {
    if (want == got) return;
    char line[96];
    // A name starting with d or a, or holding @, is printed with its index in hex; any other name
    // must avoid those forms.
    const bool indexed = what[0] == 'd' || what[0] == 'a' || std::strchr(what, '@') != nullptr;
    if (indexed) {
      std::snprintf(line, sizeof line, " %s%X want %08X got %08X", what, index, want, got);
    } else {
      std::snprintf(line, sizeof line, " %s want %08X got %08X", what, want, got);
    }
    why.append(line);
  };
  for (uint32_t i = 0; i < 8; ++i) check("d", i, e.d[i], M68k.Regs[i]);
  for (uint32_t i = 0; i < 7; ++i) check("a", i, e.a[i], M68k.Regs[8 + i]);
  check("usp", 0, e.usp, usp);
  check("ssp", 0, e.ssp, ssp);
  check("sr", 0, e.sr, sr);
  // A stopped processor prefetches nothing: the recorded pc is the address after STOP's word.
  const uint32_t wantPc = M68k.Stopped ? e.pc : e.pc - 4;
  check("pc", 0, wantPc & 0xFFFFFF, pc & 0xFFFFFF);
  check("cycles", 0, static_cast<uint32_t>(e.cycles), static_cast<uint32_t>(cycles));
  for (const auto& [a, v] : e.ram) check("ram@", a, v, Peek(a));
  // A write to an address the final state doesn't list is a failure whatever its value, even if it
  // left the byte unchanged.
  for (const auto& [a, v] : gWrites) {
    if (!e.ram.count(a)) check("stray-write@", a, 0, v);
  }
  return why.empty();
}

// An unreadable file counts as one failure, so it also makes the exit status nonzero.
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
    for (const auto& tr : j["transactions"]) {
      Transaction x;
      x.kind = tr[0].get<std::string>();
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
    c.initial = ParseState(j["initial"]);
    c.final = ParseState(j["final"]);
    // Has to follow the ParseState assignment, which replaces the whole state and would reset the
    // count to 0.
    c.final.cycles = j["length"].get<int>();
    // The recorded pc is two prefetched words past the instruction: 0xC04 gives 0xC00. The mask
    // wraps a pc below 4 to the top of memory.
    c.instructionPc = (c.initial.pc - 4) & 0xFFFFFF;
    c.opcode = j["initial"]["prefetch"][0].get<uint32_t>();
    std::string why;
    if (RunCase(c, why)) {
      ++t.passed;
    } else {
      ++t.failed;
      const size_t slash = path.find_last_of('/');
      const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
      const size_t start = why.find_first_not_of(' ');
      // Takes the first word, so " d3 want ..." is filed under d3. The RAM kinds then lose their
      // address, or every address would be a kind of its own.
      std::string kind = why.substr(start, why.find(' ', start) - start);
      if (kind.compare(0, 4, "ram@") == 0) kind = "ram";
      if (kind.compare(0, 12, "stray-write@") == 0) kind = "stray-write";
      gFailureKinds[file][kind]++;
      // Without -v, only the first 20 failures of the whole run are printed, not 20 per file; the
      // counts still include the rest.
      if (gVerbose || gShownFailures < 20) {
        std::printf("  FAIL %s:%s\n", c.name.c_str(), why.c_str());
        ++gShownFailures;
      }
    }
  }
  std::printf("%s: %d passed, %d failed\n", path.c_str(), t.passed, t.failed);
  total.passed += t.passed;
  total.failed += t.failed;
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
  // readdir promises no order; sorting within the folder makes runs repeatable while keeping the
  // order of the arguments.
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

}  // namespace

// Exits with 0 if everything passed, 1 on any failure and 2 if there was nothing to run. Files are
// collected before any is run, so -v works in any position.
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
  // Code fetches share the data read handlers, which record nothing.
  M68k.Fetch8 = Read8;
  M68k.Fetch16 = Read16;
  M68k.Fetch32 = Read32;
  M68k.RebasePc = Rebase;
  M68kInit();
  Totals total;
  for (const auto& f : files) RunFile(f, total);
  std::printf("rules applied (field: count):\n");
  for (const auto& r : kRules) std::printf("  %-28s %-38s %d\n", r.name, r.field, r.count);
  if (!gFailureKinds.empty()) {
    std::printf("failures (file: first differing field x count):\n");
    for (const auto& [file, kinds] : gFailureKinds) {
      std::printf("  %s:", file.c_str());
      for (const auto& [kind, n] : kinds) std::printf(" %s x%d", kind.c_str(), n);
      std::printf("\n");
    }
  }
  std::printf("%d passed, %d failed\n", total.passed, total.failed);
  return total.failed == 0 ? 0 : 1;
}
