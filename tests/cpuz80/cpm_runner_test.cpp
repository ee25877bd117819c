// The CP/M runner as a program: BDOS output, the warm-boot stop, the T-state report and its
// refusals, on tiny programs whose T-states are counted by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct CpmResult {
  std::string out;
  int status;
};

CpmResult RunCpm(const std::vector<uint8_t>& program, const std::string& name) {
  std::string path = ::testing::TempDir() + name + ".com";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(program.data()),
             static_cast<std::streamsize>(program.size()));
  std::string cmd = std::string(MORVEX_BIN_DIR) + "/morvex-z80-cpm " + path + " 2>/dev/null";
  CpmResult r{"", -1};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

struct CpmCase {
  const char* name;
  std::vector<uint8_t> program;
  const char* output;
  int status;
};

class Z80CpmRunner : public ::testing::TestWithParam<CpmCase> {};

TEST_P(Z80CpmRunner, PrintsAndCounts) {
  const CpmCase& k = GetParam();
  CpmResult r = RunCpm(k.program, k.name);
  EXPECT_EQ(r.status, k.status);
  EXPECT_EQ(r.out, k.output);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Z80CpmRunner,
    ::testing::Values(
        // LD C,2; LD E,'A'; CALL 5; JP 0: 7+7+17, then the BDOS path JP (10), OUT (11),
        // RET (10), and the final JP 0 (10).
        CpmCase{"function2",
                {0x0E, 0x02, 0x1E, 'A', 0xCD, 0x05, 0x00, 0xC3, 0x00, 0x00},
                "A\ntstates: 72\n",
                0},
        // LD C,9; LD DE,text; CALL 5; RET (to the warm-boot word on the stack); "hi$".
        CpmCase{"function9",
                {0x0E, 0x09, 0x11, 0x09, 0x01, 0xCD, 0x05, 0x00, 0xC9, 'h', 'i', '$'},
                "hi\ntstates: 75\n",
                0},
        // LD C,0; CALL 5: BDOS warm boot (7+17+10+11, the trap stops before its RET).
        CpmCase{"function0", {0x0E, 0x00, 0xCD, 0x05, 0x00}, "\ntstates: 45\n", 0},
        // HALT somewhere else is not a clean end.
        CpmCase{"stray_halt", {0x00, 0x76}, "\ntstates: 4\n", 1}, CpmCase{"empty", {}, "", 2}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
