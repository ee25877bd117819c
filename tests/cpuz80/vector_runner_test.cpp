// The vector runner judges: a right vector passes, and each kind of wrong expectation (a
// register, a flag bit, a memory byte, the T-states, a port write) fails it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/common/vector_file.h"

namespace {

// OUT (0x34),A at 0x0100 with A = 0x12: 11 T-states, port 0x1234 gets 0x12, MEMPTR 0x1235.
std::string Vector(const std::string& name, const std::string& finalA, const std::string& f,
                   int length, const std::string& ram, const std::string& port) {
  const std::string regs =
      "\"sp\": 0, \"b\": 0, \"c\": 0, \"d\": 0, \"e\": 0, \"h\": 0, \"l\": 0, \"i\": 0, "
      "\"ix\": 0, \"iy\": 0, \"af_\": 0, \"bc_\": 0, \"de_\": 0, \"hl_\": 0, \"im\": 0, "
      "\"p\": 0, \"ei\": 0, \"iff1\": 0, \"iff2\": 0, ";
  return "{\"name\": \"" + name + "\", \"initial\": {" + regs +
         "\"pc\": 256, \"a\": 18, \"f\": 40, \"r\": 0, \"wz\": 0, \"q\": 0, "
         "\"ram\": [[256, 211], [257, 52]]}, \"final\": {" +
         regs + "\"pc\": 258, \"a\": " + finalA + ", \"f\": " + f +
         ", \"r\": 1, \"wz\": 4661, \"q\": 0, \"ram\": [[256, 211], [257, " + ram +
         "]]}, \"ports\": [[" + port + ", 18, \"w\"]], \"length\": " + std::to_string(length) + "}";
}

// The runner's output and exit status for one file of vectors.
std::string RunRunner(const std::string& path, int* status) {
  std::string cmd = std::string(MORVEX_BIN_DIR) + "/morvex-z80-vectors " + path;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "(no runner)";
  std::string out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

TEST(Z80VectorRunner, PassesTheRightVectorAndFailsEachWrongOne) {
  std::string path = ::testing::TempDir() + "z80_runner_check.json";
  std::ofstream(path) << "[" << Vector("right", "18", "40", 11, "52", "4660") << ", "
                      << Vector("wrong a", "19", "40", 11, "52", "4660") << ", "
                      << Vector("wrong bit 5", "18", "8", 11, "52", "4660") << ", "
                      << Vector("wrong length", "18", "40", 10, "52", "4660") << ", "
                      << Vector("wrong ram", "18", "40", 11, "53", "4660") << ", "
                      << Vector("wrong port", "18", "40", 11, "52", "4661") << "]";
  std::string cmd = std::string(MORVEX_BIN_DIR) + "/morvex-z80-vectors " + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  EXPECT_NE(out.find("\n1 passed, 5 failed, 0 skipped\n"), std::string::npos) << out;
  EXPECT_NE(out.find("FAIL wrong a"), std::string::npos) << out;
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
}

// The upstream form of the vectors lists the bus per T-state instead of a count. Converted from
// the shared LD (BC),A vectors: the opcode read in T-states 1-4, the write of A to (BC) in 5-7.
// A list one T-state short fails, and so does a write of the wrong value on the bus.
TEST(Z80VectorRunner, ReadsTheBusListedPerTState) {
  nlohmann::json shared;
  ASSERT_TRUE(VectorFileLoad(std::string(MORVEX_SHARED_DIR) + "/vectors/z80/02.json.gz", shared));
  ASSERT_GE(shared.size(), 20u);
  nlohmann::json right = nlohmann::json::array(), shorter = right, wrongWrite = right;
  for (size_t i = 0; i < 20; ++i) {
    nlohmann::json t = shared[i];
    ASSERT_EQ(t["length"], 7);
    t.erase("length");
    const nlohmann::json& s = t["initial"];
    const int pc = s["pc"], bc = s["b"].get<int>() * 256 + s["c"].get<int>(), a = s["a"];
    nlohmann::json cycles = nlohmann::json::array();
    for (int k = 0; k < 4; ++k)
      cycles.push_back({pc, k == 2 ? nlohmann::json(0x02) : nullptr, k < 3 ? "r-m-" : "----"});
    for (int k = 0; k < 3; ++k) cycles.push_back({bc, a, k == 0 ? "---" : "-wm-"});
    t["cycles"] = cycles;
    right.push_back(t);
    nlohmann::json cut = t;
    cut["cycles"].erase(cut["cycles"].size() - 1);
    shorter.push_back(cut);
    nlohmann::json other = t;
    for (auto& e : other["cycles"])
      if (e[2] == "-wm-") e[1] = (a + 1) & 0xFF;
    wrongWrite.push_back(other);
  }
  struct {
    const char* name;
    const nlohmann::json& tests;
    const char* summary;
    const char* why;
  } cases[] = {{"right", right, "20 passed, 0 failed", ""},
               {"short", shorter, "0 passed, 20 failed", "length=7(want 6)"},
               {"wrong write", wrongWrite, "0 passed, 20 failed", "bus-write-set"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ::testing::TempDir() + "z80_runner_upstream.json";
    std::ofstream(path) << c.tests.dump();
    int status = 0;
    const std::string out = RunRunner(path, &status);
    EXPECT_NE(out.find(c.summary), std::string::npos) << out;
    EXPECT_NE(out.find(c.why), std::string::npos) << out;
  }
}

}  // namespace
