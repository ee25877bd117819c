// Runs single-instruction Z80 reference vectors (gzipped JSON lists of tests) on a flat 64 KiB
// memory with recorded ports, and compares every register, MEMPTR, R, the interrupt state,
// q/ei/p, memory, port writes and the T-state count.
//
// The T-states come in one of two forms: "length", a count, or "cycles", the bus as it stands
// in each T-state, [address, data or null, pins] with pins such as "r-m-" (read, write, memory
// request, I/O request): one entry per T-state. From that form the memory writes on the bus are
// checked too, as a set of address and data (each write holds the bus for several T-states).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cpuz80/z80.h"
#include "tools/common/vector_file.h"
#include "tools/common/z80_flat_memory.h"

namespace {

using nlohmann::json;

// Cases this core rules differently from the vectors, each with its reason in hardware
// terms. Names are the tests' "name" fields or a file name; matches are skipped and counted
// as such. The core currently agrees with every vector, so the table holds only its end mark.
struct Ruling {
  const char* name;
  const char* reason;
};
constexpr Ruling kRulings[] = {
    {nullptr, nullptr},
};

struct PortEvent {
  uint16_t port;
  uint8_t value;
  char kind;
};
std::vector<PortEvent> gExpected;
std::vector<PortEvent> gSeen;
struct MemoryWrite {
  uint16_t address;
  uint8_t value;
  auto operator<=>(const MemoryWrite&) const = default;
};
std::vector<MemoryWrite> gWrites;
size_t gReadIndex;
Z80Context gCtx;

uint8_t PortIn(uint16_t port) {
  // Answer with the next recorded read.
  for (size_t i = gReadIndex; i < gExpected.size(); ++i) {
    if (gExpected[i].kind == 'r') {
      gReadIndex = i + 1;
      gSeen.push_back({port, gExpected[i].value, 'r'});
      return gExpected[i].value;
    }
  }
  gSeen.push_back({port, 0xFF, 'r'});
  return 0xFF;
}
void PortOut(uint16_t port, uint8_t v) {
  gSeen.push_back({port, v, 'w'});
}
// Memory writes are recorded on their way to the flat memory; stack pushes come this way too,
// since the runner gives the interpreter no direct stack pages.
void RecordedWrite8(uint8_t v, uint16_t a) {
  gWrites.push_back({a, v});
  Z80FlatWrite8(v, a);
}
void RecordedWrite16(uint16_t v, uint16_t a) {
  RecordedWrite8(static_cast<uint8_t>(v), a);
  RecordedWrite8(static_cast<uint8_t>(v >> 8), static_cast<uint16_t>(a + 1));
}
uint8_t* NoStackPage(uint16_t) {
  return nullptr;
}

// The vector's T-states, and in the per-T-state form its memory writes (a write's entries
// repeat over the T-states it holds the bus). False when the vector has neither form.
bool ExpectedBus(const json& t, long& length, std::vector<MemoryWrite>& writes, bool& listed) {
  listed = false;
  if (t.contains("length") && t["length"].is_number_integer()) {
    length = t["length"].get<long>();
    return true;
  }
  if (!t.contains("cycles") || !t["cycles"].is_array()) return false;
  const json& cycles = t["cycles"];
  length = static_cast<long>(cycles.size());
  listed = true;
  bool previousWrote = false;
  for (const json& e : cycles) {
    bool wrote = false;
    if (e.is_array() && e.size() >= 3 && e[2].is_string() && e[0].is_number_integer() &&
        e[1].is_number_integer()) {
      const std::string pins = e[2].get<std::string>();
      if (pins.size() >= 3 && pins[1] == 'w' && pins[2] == 'm') {
        const MemoryWrite w{e[0].get<uint16_t>(), e[1].get<uint8_t>()};
        if (!previousWrote || writes.back() != w) writes.push_back(w);
        wrote = true;
      }
    }
    previousWrote = wrote;
  }
  return true;
}
void LoadState(const json& s) {
  Z80Regs& r = gCtx.Core;
  r.pc = s["pc"];
  r.sp = s["sp"];
  r.a = s["a"];
  r.f = s["f"];
  r.bc.b.h = s["b"];
  r.bc.b.l = s["c"];
  r.de.b.h = s["d"];
  r.de.b.l = s["e"];
  r.hl.b.h = s["h"];
  r.hl.b.l = s["l"];
  r.i = s["i"];
  uint8_t rr = s["r"];
  r.r7 = rr;
  r.rCount = rr;
  r.wz = s["wz"];
  r.ix.w = s["ix"];
  r.iy.w = s["iy"];
  r.af2 = s["af_"];
  r.bc2 = s["bc_"];
  r.de2 = s["de_"];
  r.hl2 = s["hl_"];
  gCtx.IntMode = s["im"];
  gCtx.IntFlags =
      static_cast<uint8_t>((s["iff1"].get<int>() ? 1 : 0) | (s["iff2"].get<int>() ? 2 : 0));
  r.q = s["q"];
  r.ei = s["ei"];
  r.p = s["p"];
  for (const auto& cell : s["ram"]) Z80FlatMem[cell[0].get<uint16_t>()] = cell[1].get<uint8_t>();
}

struct Checker {
  std::string diffs;
  void Check(const char* what, long got, long want) {
    if (got == want) return;
    char line[96];
    std::snprintf(line, sizeof line, " %s=%ld(want %ld)", what, got, want);
    diffs += line;
  }
};

bool RunTest(const json& t, std::string& why) {
  std::memset(Z80FlatMem, 0, sizeof Z80FlatMem);
  gExpected.clear();
  gSeen.clear();
  gWrites.clear();
  gReadIndex = 0;
  long length = 0;
  bool listed = false;
  std::vector<MemoryWrite> wantBus;
  if (!ExpectedBus(t, length, wantBus, listed)) {
    why = " no length or cycles";
    return false;
  }
  gCtx.IrqPending = 0;
  if (t.contains("ports")) {
    for (const auto& p : t["ports"])
      gExpected.push_back({p[0].get<uint16_t>(), p[1].get<uint8_t>(), p[2].get<std::string>()[0]});
  }
  LoadState(t["initial"]);
  int32_t cycles = Z80Execute(gCtx, 0);
  const json& f = t["final"];
  const Z80Regs& r = gCtx.Core;
  Checker k;
  k.Check("pc", r.pc, f["pc"]);
  k.Check("sp", r.sp, f["sp"]);
  k.Check("a", r.a, f["a"]);
  k.Check("f", r.f, f["f"]);
  k.Check("b", r.bc.b.h, f["b"]);
  k.Check("c", r.bc.b.l, f["c"]);
  k.Check("d", r.de.b.h, f["d"]);
  k.Check("e", r.de.b.l, f["e"]);
  k.Check("h", r.hl.b.h, f["h"]);
  k.Check("l", r.hl.b.l, f["l"]);
  k.Check("i", r.i, f["i"]);
  k.Check("r", Z80ReadR(r), f["r"]);
  k.Check("wz", r.wz, f["wz"]);
  k.Check("ix", r.ix.w, f["ix"]);
  k.Check("iy", r.iy.w, f["iy"]);
  k.Check("af_", r.af2, f["af_"]);
  k.Check("bc_", r.bc2, f["bc_"]);
  k.Check("de_", r.de2, f["de_"]);
  k.Check("hl_", r.hl2, f["hl_"]);
  k.Check("im", gCtx.IntMode, f["im"]);
  k.Check("iff1", gCtx.IntFlags & 1, f["iff1"].get<int>() ? 1 : 0);
  k.Check("iff2", (gCtx.IntFlags >> 1) & 1, f["iff2"].get<int>() ? 1 : 0);
  k.Check("q", r.q, f["q"]);
  k.Check("ei", r.ei, f["ei"]);
  k.Check("p", r.p, f["p"]);
  k.Check("length", cycles, length);
  if (listed) {
    std::vector<MemoryWrite> seen = gWrites;
    std::sort(seen.begin(), seen.end());
    std::sort(wantBus.begin(), wantBus.end());
    k.Check("bus-writes", static_cast<long>(seen.size()), static_cast<long>(wantBus.size()));
    if (seen.size() == wantBus.size() && seen != wantBus) k.Check("bus-write-set", 1, 0);
  }
  for (const auto& cell : f["ram"]) {
    uint16_t a = cell[0];
    char what[24];
    std::snprintf(what, sizeof what, "ram[%04x]", a);
    k.Check(what, Z80FlatMem[a], cell[1]);
  }
  std::vector<PortEvent> wantWrites, seenWrites;
  for (const auto& e : gExpected)
    if (e.kind == 'w') wantWrites.push_back(e);
  for (const auto& e : gSeen)
    if (e.kind == 'w') seenWrites.push_back(e);
  k.Check("port-writes", static_cast<long>(seenWrites.size()),
          static_cast<long>(wantWrites.size()));
  for (size_t i = 0; i < std::min(wantWrites.size(), seenWrites.size()); ++i) {
    k.Check("out-port", seenWrites[i].port, wantWrites[i].port);
    k.Check("out-value", seenWrites[i].value, wantWrites[i].value);
  }
  std::vector<PortEvent> wantReads, seenReads;
  for (const auto& e : gExpected)
    if (e.kind == 'r') wantReads.push_back(e);
  for (const auto& e : gSeen)
    if (e.kind == 'r') seenReads.push_back(e);
  k.Check("port-reads", static_cast<long>(seenReads.size()), static_cast<long>(wantReads.size()));
  for (size_t i = 0; i < std::min(wantReads.size(), seenReads.size()); ++i)
    k.Check("in-port", seenReads[i].port, wantReads[i].port);
  why = k.diffs;
  return why.empty();
}

const Ruling* Ruled(const std::string& file, const std::string& name) {
  for (const auto& rule : kRulings)
    if (rule.name && (file == rule.name || name == rule.name)) return &rule;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: morvex-z80-vectors PATH...\n");
    return 2;
  }
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.path().string().ends_with(".json.gz") || e.path().extension() == ".json")
          files.push_back(e.path().string());
    } else {
      files.push_back(p.string());
    }
  }
  std::sort(files.begin(), files.end());
  Z80Attach(gCtx, {Z80FlatRead8, Z80FlatRead16, RecordedWrite8, RecordedWrite16, PortIn, PortOut,
                   Z80FlatToHost});
  gCtx.SpToHost = NoStackPage;
  Z80CoreMap(gCtx);

  long passed = 0, failed = 0, skipped = 0;
  for (const auto& file : files) {
    bool shown = false;
    json tests;
    if (!VectorFileLoad(file, tests)) {
      std::printf("%s: cannot read\n", file.c_str());
      ++failed;
      continue;
    }
    std::string base = std::filesystem::path(file).filename().string();
    for (const auto& t : tests) {
      std::string name = t.value("name", "");
      if (Ruled(base, name)) {
        ++skipped;
        continue;
      }
      std::string why;
      if (RunTest(t, why)) {
        ++passed;
      } else {
        ++failed;
        if (!shown) std::printf("FAIL %s [%s]:%s\n", name.c_str(), base.c_str(), why.c_str());
        shown = true;
      }
    }
  }
  std::printf("%ld passed, %ld failed, %ld skipped\n", passed, failed, skipped);
  // Paths that hold no test are a mistake in the call, not a pass.
  return (failed || passed + skipped == 0) ? 1 : 0;
}
