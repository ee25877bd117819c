// The vector runner judges: a right vector passes, and each kind of wrong expectation (a
// register, a flag bit, a memory byte, the T-states, a port write) fails it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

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

}  // namespace
