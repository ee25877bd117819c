// The stub over a real socket: `morvex --headless --gdb 0` on the gdb_target cartridge, the
// port read from its announcement, and a small client that frames packets itself (so that it
// can also send broken ones). Every wait is bounded: a reply that does not come within a few
// seconds fails the test, and a run ends by itself once the connection closes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/test_files.h"

namespace {

const std::string kCart = std::string(MORVEX_CART_DIR) + "/gdb_target.bin";
const std::string kElf = std::string(MORVEX_CART_DIR) + "/gdb_target.elf";

// The cartridge's labels, from its ELF.
const std::map<std::string, uint32_t>& Symbols() {
  static const std::map<std::string, uint32_t> symbols = [] {
    std::map<std::string, uint32_t> s;
    FILE* nm = popen(("m68k-linux-gnu-nm " + kElf).c_str(), "r");
    char line[256];
    while (nm && std::fgets(line, sizeof line, nm)) {
      unsigned value = 0;
      char type = 0, name[200];
      if (std::sscanf(line, "%x %c %199s", &value, &type, name) == 3) s[name] = value;
    }
    if (nm) pclose(nm);
    return s;
  }();
  return symbols;
}

uint32_t Sym(const std::string& name) {
  const auto it = Symbols().find(name);
  EXPECT_NE(it, Symbols().end()) << name;
  return it == Symbols().end() ? 0 : it->second;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

std::string HexText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string Frame(const std::string& payload) {
  unsigned sum = 0;
  for (unsigned char c : payload) sum += c;
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
  return "$" + payload + tail;
}

constexpr const char* kTimeout = "<timeout>";

class GdbStub : public ::testing::Test {
 protected:
  void TearDown() override { Finish(); }

  // Starts the emulator and connects. Extra options go before the cartridge.
  void Start(const std::string& extra = "") {
    const std::string command = std::string("exec ") + MORVEX_BIN_DIR +
                                "/morvex --headless --gdb 0 " + extra + " " + kCart +
                                " 2>&1 >/dev/null";
    emulator_ = popen(command.c_str(), "r");
    ASSERT_NE(emulator_, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, emulator_), nullptr);
    const char* colon = std::strrchr(line, ':');
    ASSERT_NE(colon, nullptr) << line;
    const int port = std::atoi(colon + 1);
    ASSERT_GT(port, 0) << line;
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd_, 0);
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }

  // Closes the connection and waits for the emulator; its exit status.
  int Finish() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!emulator_) return -1;
    const int status = pclose(emulator_);
    emulator_ = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void Raw(const std::string& bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }

  // The next byte, or -1 on a timeout.
  int Byte() {
    if (pos_ >= in_.size()) {
      in_.erase(0, pos_);
      pos_ = 0;
      char buffer[4096];
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return -1;
      in_.append(buffer, static_cast<size_t>(got));
    }
    return static_cast<unsigned char>(in_[pos_++]);
  }

  // The next acknowledgement or packet start.
  int Ack() {
    int b = Byte();
    return b;
  }

  // The next packet's payload (acknowledgements before it skipped), checked and acknowledged.
  std::string Reply() {
    int b;
    do {
      b = Byte();
      if (b < 0) return kTimeout;
    } while (b != '$');
    std::string payload;
    while ((b = Byte()) != '#') {
      if (b < 0) return kTimeout;
      payload += static_cast<char>(b);
    }
    const int h = Byte(), l = Byte();
    unsigned sum = 0;
    for (unsigned char c : payload) sum += c;
    char expect[3];
    std::snprintf(expect, sizeof expect, "%02x", sum & 0xFF);
    EXPECT_EQ(std::string({char(h), char(l)}), std::string(expect)) << payload;
    if (!noAck_) Raw("+");
    return payload;
  }

  // A command and its reply (the stub's '+' first).
  std::string Ask(const std::string& payload) {
    Raw(Frame(payload));
    if (!noAck_) {
      EXPECT_EQ(Ack(), '+') << payload;
    }
    return Reply();
  }

  // A monitor command: the text of its output packets, then its final reply.
  std::string Monitor(const std::string& command, std::string* final) {
    std::string text;
    std::string r = Ask("qRcmd," + HexText(command));
    while (!r.empty() && r[0] == 'O' && r != "OK") {
      text += Unhex(r.substr(1));
      r = Reply();
    }
    *final = r;
    return text;
  }

  std::vector<uint32_t> Registers() {
    const std::string g = Ask("g");
    std::vector<uint32_t> regs;
    for (size_t i = 0; i + 8 <= g.size(); i += 8)
      regs.push_back(std::stoul(g.substr(i, 8), nullptr, 16));
    return regs;
  }
  uint32_t Pc() { return std::stoul(Ask("p11"), nullptr, 16); }

  // To the label, by a breakpoint that is removed again.
  void RunTo(const std::string& label) {
    ASSERT_EQ(Ask("Z0," + Hex(Sym(label)) + ",2"), "OK");
    ASSERT_EQ(Ask("c").substr(0, 3), "T05");
    ASSERT_EQ(Ask("z0," + Hex(Sym(label)) + ",2"), "OK");
    ASSERT_EQ(Pc(), Sym(label));
  }

  FILE* emulator_ = nullptr;
  int fd_ = -1;
  std::string in_;
  size_t pos_ = 0;
  bool noAck_ = false;
};

TEST_F(GdbStub, HandshakeAnnouncesTheFeaturesAndShowsTheMachineBeforeItsFirstInstruction) {
  Start();
  const std::string features = Ask("qSupported:multiprocess+;swbreak+;hwbreak+;xmlRegisters=i386");
  for (const char* f : {"PacketSize=1000", "qXfer:features:read+", "swbreak+", "ReverseStep+",
                        "ReverseContinue+", "QStartNoAckMode+"}) {
    EXPECT_NE(features.find(f), std::string::npos) << f << " in " << features;
  }
  EXPECT_EQ(Ask("?"), "T05");
  const std::vector<uint32_t> regs = Registers();
  ASSERT_EQ(regs.size(), 20u);
  EXPECT_EQ(regs[17], Sym("start"));  // PC
  EXPECT_EQ(regs[16], 0x2700u);       // SR
  EXPECT_EQ(regs[15], 0xFFFE00u);     // A7, the supervisor stack
  EXPECT_EQ(regs[19], 0xFFFE00u);     // SSP
  EXPECT_EQ(regs[18], 0u);            // USP
  EXPECT_EQ(Ask("p10"), "00002700");
  EXPECT_EQ(Ask("p13"), "00fffe00");
  EXPECT_EQ(Ask("p14"), "E01");
  EXPECT_EQ(Ask("vCont?"), "vCont;c;C;s;S");
  EXPECT_EQ(Ask("qfThreadInfo"), "m1");
  EXPECT_EQ(Ask("qsThreadInfo"), "l");
  EXPECT_EQ(Ask("Hg0"), "OK");

  // The target description in small pieces: 'm' while more follows, 'l' for the last.
  std::string xml;
  for (uint32_t offset = 0; offset < 100000; offset += 0x100) {
    const std::string part = Ask("qXfer:features:read:target.xml:" + Hex(offset) + ",100");
    ASSERT_FALSE(part.empty());
    xml += part.substr(1);
    if (part[0] == 'l') break;
    ASSERT_EQ(part[0], 'm');
  }
  EXPECT_NE(xml.find("<feature name=\"org.gnu.gdb.m68k.core\">"), std::string::npos);
  EXPECT_NE(xml.find("<reg name=\"ssp\""), std::string::npos);
  EXPECT_EQ(xml.substr(xml.size() - 10), "</target>\n");
}

TEST_F(GdbStub, MemoryReadsSeeTheBusAndTheVdpsMemoriesWithoutSideEffects) {
  Start();
  EXPECT_EQ(Unhex(Ask("m100,10")), "SEGA MEGA DRIVE ");
  RunTo("store");
  EXPECT_EQ(Ask("m" + Hex(Sym("counter")) + ",4"), "00000000");
  // The VDP's ports and the Z80's area read twice alike, and the VDP's command state stays.
  std::string final;
  const std::string before = Monitor("vdp", &final);
  const std::string ports = Ask("mc00000,8");
  EXPECT_EQ(ports.size(), 16u);
  EXPECT_EQ(Ask("mc00000,8"), ports);
  EXPECT_EQ(Ask("ma00000,4"), Ask("ma00000,4"));
  EXPECT_EQ(Ask("ma11100,2"), Ask("ma11100,2"));
  EXPECT_EQ(Monitor("vdp", &final), before);
  EXPECT_EQ(final, "OK");
  // Register 1 as the program wrote it; the pseudo-addresses of VRAM, CRAM and VSRAM.
  EXPECT_NE(before.find("R01=64"), std::string::npos) << before;
  EXPECT_EQ(Ask("m1000000,4").size(), 8u);
  EXPECT_EQ(Ask("m1010000,80").size(), 256u);
  EXPECT_EQ(Ask("m1020000,50").size(), 160u);
  EXPECT_EQ(Ask("m1020050,2"), "E01");  // past VSRAM
  EXPECT_EQ(Ask("m101fff0,4"), "E01");
  EXPECT_EQ(Ask("m1030000,4"), "E01");
  EXPECT_EQ(Ask("m1,2,3"), "E01");
}

TEST_F(GdbStub, MemoryWritesReachMemoriesAndTheImageButNotChipRegisters) {
  Start();
  struct Case {
    std::string packet, reply, readBack, expect;
  };
  const Case cases[] = {
      {"Mff0020,4:11223344", "OK", "mff0020,4", "11223344"},
      // Binary data with escapes: 0x7d 0x5d is 0x7d, 0x7d 0x03 is 0x23.
      {"Xff0030,3:}\x5d}\x03"
       "A",
       "OK", "mff0030,3", "7d2341"},
      {"Xff0030,0:", "OK", "", ""},
      // The cartridge image takes writes and keeps them.
      {"M1f0,2:4e71", "OK", "m1f0,2", "4e71"},
      // CRAM behind its pseudo-address.
      {"M1010002,2:0eee", "OK", "m1010002,2", "0eee"},
      {"Mc00004,2:8164", "E03", "", ""},  // the VDP's control port is no memory
      {"Mff0020,4:11", "E01", "", ""},    // fewer bytes than the length
      {"Mff0020,1:zz", "E01", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    EXPECT_EQ(Ask(c.packet), c.reply);
    if (!c.readBack.empty()) {
      EXPECT_EQ(Ask(c.readBack), c.expect);
    }
  }
}

TEST_F(GdbStub, BreakpointsStepsAndReverseExecution) {
  Start();
  Ask("qSupported:swbreak+");
  EXPECT_EQ(Ask("Z0," + Hex(Sym("main_loop") + 1) + ",2"), "E01");  // odd: no instruction there
  EXPECT_EQ(Ask("Z1," + Hex(Sym("main_loop") + 1) + ",2"), "E01");
  ASSERT_EQ(Ask("Z0," + Hex(Sym("main_loop")) + ",2"), "OK");
  EXPECT_EQ(Ask("c"), "T05swbreak:;");
  EXPECT_EQ(Pc(), Sym("main_loop"));
  EXPECT_EQ(Ask("s"), "T05");
  EXPECT_EQ(Pc(), Sym("main_loop") + 2);
  EXPECT_EQ(Ask("vCont;s:1;c"), "T05");
  EXPECT_EQ(Pc(), Sym("main_loop") + 4);
  EXPECT_EQ(Ask("z0," + Hex(Sym("main_loop")) + ",2"), "OK");
  ASSERT_EQ(Ask("Z1," + Hex(Sym("store")) + ",2"), "OK");
  EXPECT_EQ(Ask("vCont;c"), "T05swbreak:;");
  EXPECT_EQ(Pc(), Sym("store"));
  const std::vector<uint32_t> atStore = Registers();
  // Back one instruction, forward again to the same registers.
  EXPECT_EQ(Ask("bs"), "T05");
  EXPECT_EQ(Pc(), Sym("store") - 2);
  EXPECT_EQ(Ask("s"), "T05");
  EXPECT_EQ(Registers(), atStore);
  // No breakpoint was hit before this one in the history: back to its start.
  EXPECT_EQ(Ask("bc"), "T05replaylog:begin;");
  EXPECT_EQ(Pc(), Sym("start"));
  EXPECT_EQ(Ask("bs"), "T05replaylog:begin;");
  EXPECT_EQ(Ask("c"), "T05swbreak:;");
  EXPECT_EQ(Registers(), atStore);
  EXPECT_EQ(Ask("c"), "T05swbreak:;");   // the next pass
  EXPECT_EQ(Ask("bc"), "T05swbreak:;");  // back to the first
  EXPECT_EQ(Registers(), atStore);
}

TEST_F(GdbStub, WatchpointsStopAfterTheAccessAndNameTheirAddress) {
  struct Case {
    const char* name;
    int type;
    std::string address;
    int length;
    std::string reply;
    std::string pcLabel;
    int pcOffset;  // bytes past the label
  };
  const Case cases[] = {
      {"write to a RAM variable", 2, Hex(Sym("counter")), 4, "T05watch:ff0000;", "after_store", 0},
      {"any access, through a mirror of work RAM", 4, Hex(0xE00000 | (Sym("mirror") & 0xFFFF)), 4,
       "T05awatch:e00008;", "after_store", 6},
      {"write to battery RAM", 2, "200001", 1, "T05watch:200001;", "after_store", 12},
      {"read by the interrupt's read-modify-write", 3, Hex(Sym("frames")), 4, "T05rwatch:ff0004;",
       "vblank", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    RunTo("main_loop");  // past the start's clearing of the variables
    std::string point = std::to_string(c.type);
    point += "," + c.address + "," + std::to_string(c.length);
    ASSERT_EQ(Ask(std::string(1, 'Z') + point), "OK");
    EXPECT_EQ(Ask("c"), c.reply);
    EXPECT_EQ(Pc(), Sym(c.pcLabel) + static_cast<uint32_t>(c.pcOffset));
    EXPECT_EQ(Ask(std::string(1, 'z') + point), "OK");
    EXPECT_EQ(Finish(), 0);
  }
  Start();
  // Only work RAM and battery RAM can be watched.
  EXPECT_EQ(Ask("Z2,200,4"), "E01");
  EXPECT_EQ(Ask("Z2,1000000,2"), "E01");
  EXPECT_EQ(Ask("Z2,ff0000,0"), "E01");
  EXPECT_EQ(Ask("Z2,c00000,2"), "E01");
  EXPECT_EQ(Ask("z2,ff0000,4"), "E01");  // none set
}

TEST_F(GdbStub, MalformedPacketsAreRefusedAndTheStubCarriesOn) {
  Start();
  Raw("$g#00");  // wrong checksum
  EXPECT_EQ(Ack(), '-');
  Raw("$g#zz");  // not a checksum
  EXPECT_EQ(Ack(), '-');
  // Longer than announced: read to its end, then refused.
  const std::string huge(5000, 'm');
  Raw(Frame(huge));
  EXPECT_EQ(Ack(), '+');
  EXPECT_EQ(Reply(), "E02");
  EXPECT_EQ(Ask("qMorvexNoSuchThing"), "");
  EXPECT_EQ(Ask("vMustReplyEmpty"), "");
  EXPECT_EQ(Ask(""), "");
  EXPECT_EQ(Ask("Z9,200,2"), "");
  // The client asks for the last reply again.
  const std::string regs = Ask("g");
  EXPECT_EQ(regs.size(), 160u);
  Raw("-");
  EXPECT_EQ(Reply(), regs);
  EXPECT_EQ(Ask("G0102"), "E01");  // not whole registers
}

TEST_F(GdbStub, CtrlCStopsTheRunningMachine) {
  Start();
  Raw(Frame("c"));
  EXPECT_EQ(Ack(), '+');
  usleep(100000);
  Raw("\x03");
  EXPECT_EQ(Reply(), "T02");
  const uint32_t pc = Pc();
  EXPECT_GE(pc, Sym("start"));
  EXPECT_LT(pc, Sym("rom_end"));
}

TEST_F(GdbStub, NoAcknowledgementModeLeavesThemOut) {
  Start();
  EXPECT_EQ(Ask("QStartNoAckMode"), "OK");
  noAck_ = true;
  Raw(Frame("?"));
  EXPECT_EQ(Ack(), '$');  // the reply itself, no '+' before it
  --pos_;
  EXPECT_EQ(Reply(), "T05");
}

TEST_F(GdbStub, MonitorCommands) {
  Start();
  std::string final;
  EXPECT_NE(Monitor("help", &final).find("monitor dump"), std::string::npos);
  EXPECT_EQ(final, "OK");
  const std::string z80 = Monitor("z80", &final);
  EXPECT_NE(z80.find("PC=0000"), std::string::npos) << z80;
  EXPECT_NE(z80.find("reset held"), std::string::npos) << z80;
  const std::filesystem::path dir = TestFolderCreate("gdb");
  struct Dump {
    const char* what;
    size_t bytes;
  };
  for (const Dump& d : {Dump{"vram", 65536}, Dump{"cram", 128}, Dump{"vsram", 80}}) {
    const std::filesystem::path file = dir / d.what;
    Monitor(std::string("dump ") + d.what + " " + file.string(), &final);
    EXPECT_EQ(final, "OK");
    EXPECT_EQ(std::filesystem::file_size(file), d.bytes) << d.what;
  }
  EXPECT_NE(Monitor("dump oam x", &final).find("vram, cram or vsram"), std::string::npos);
  EXPECT_NE(Monitor("frobnicate", &final).find("unknown monitor command"), std::string::npos);
  // To the next frame, then a reset back before the first instruction.
  EXPECT_NE(Monitor("frame", &final).find("frame 1 starts"), std::string::npos);
  EXPECT_EQ(final, "OK");
  EXPECT_NE(Monitor("vdp", &final).find("frame 1,"), std::string::npos);
  EXPECT_NE(Monitor("history", &final).find("history: frames 0 to 1, 1 snapshots"),
            std::string::npos);
  EXPECT_NE(Pc(), Sym("start"));
  Monitor("reset", &final);
  EXPECT_EQ(final, "OK");
  EXPECT_EQ(Pc(), Sym("start"));
  // A reset leaves nothing to go back to.
  EXPECT_NE(Monitor("history", &final).find("no history yet"), std::string::npos);
  EXPECT_EQ(Ask("bs"), "T05replaylog:begin;");
}

// However the client leaves, the run ends cleanly with its battery RAM saved.
TEST_F(GdbStub, EveryWayOutEndsTheRunAndSavesBatteryRam) {
  struct Way {
    const char* name;
    std::string bytes;  // sent last, after the battery-RAM write was reached
    std::string reply;  // awaited, if any
  };
  const Way ways[] = {
      {"kill", Frame("k"), ""},
      {"vKill", Frame("vKill;1"), "OK"},
      {"detach", Frame("D"), "OK"},
      {"a connection closed in mid-packet", "$m20", ""},
  };
  const std::filesystem::path dir = TestFolderCreate("gdb");
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    const std::filesystem::path srm = dir / (std::to_string(&w - ways) + ".srm");
    Start("--srm " + srm.string() + " --no-sound");
    ASSERT_EQ(Ask("Z2,200001,1"), "OK");
    ASSERT_EQ(Ask("c"), "T05watch:200001;");
    Raw(w.bytes);
    if (!w.reply.empty()) {
      EXPECT_EQ(Reply(), w.reply);
    }
    EXPECT_EQ(Finish(), 0);
    const std::string saved = TestFileText(srm);
    ASSERT_FALSE(saved.empty());
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved[1], 1);  // the first pass's count, stored at 0x200001
  }
}

}  // namespace
