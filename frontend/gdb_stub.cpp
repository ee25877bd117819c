// The remote protocol: packets are "$payload#xx" with a two-digit checksum (the sum of the
// payload's bytes modulo 256), acknowledged with '+' or '-' until the client asks for no
// acknowledgements; a lone 0x03 byte is Ctrl-C. The machine is served only while it is
// stopped (all-stop mode); while it runs, each frame start looks for Ctrl-C.
#include "frontend/gdb_stub.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "core/machine.h"
#include "frontend/gdb_target.h"
#include "frontend/run_loop.h"
#include "frontend/session.h"
#include "platform/platform.h"
#include "platform/tcp_socket.h"

namespace {

// Registers without a regnum count on from the one before: d0 is 0, a0 is 8, ps is 16 and pc is
// 17, followed by usp 18 and ssp 19. ReadRegisters and WriteRegisters go by these numbers, so the
// order must agree with GdbRegRead and GdbRegWrite.
constexpr const char* kTargetXml =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "  <architecture>m68k</architecture>\n"
    "  <feature name=\"org.gnu.gdb.m68k.core\">\n"
    "    <reg name=\"d0\" bitsize=\"32\" regnum=\"0\"/>\n"
    "    <reg name=\"d1\" bitsize=\"32\"/>\n"
    "    <reg name=\"d2\" bitsize=\"32\"/>\n"
    "    <reg name=\"d3\" bitsize=\"32\"/>\n"
    "    <reg name=\"d4\" bitsize=\"32\"/>\n"
    "    <reg name=\"d5\" bitsize=\"32\"/>\n"
    "    <reg name=\"d6\" bitsize=\"32\"/>\n"
    "    <reg name=\"d7\" bitsize=\"32\"/>\n"
    "    <reg name=\"a0\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"a1\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"a2\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"a3\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"a4\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"a5\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"fp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"ps\" bitsize=\"32\"/>\n"
    "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
    "  </feature>\n"
    "  <feature name=\"org.morvex.m68k.stacks\">\n"
    "    <reg name=\"usp\" bitsize=\"32\" type=\"data_ptr\" regnum=\"18\" group=\"system\"/>\n"
    "    <reg name=\"ssp\" bitsize=\"32\" type=\"data_ptr\" regnum=\"19\" group=\"system\"/>\n"
    "  </feature>\n"
    "</target>\n";

// What the client waits for after its last command.
enum class Awaiting : uint8_t { Nothing, StopReply, MonitorReply };

// The state of the one session and its one client. GdbSessionStart replaces it whole, while Accept
// and CloseClient reset fields that belong to a connection.
struct StubSession {
  int32_t Listener = -1;
  int32_t Client = -1;
  uint16_t Port = 0;
  // Called while the stub waits, for a client or for packets; false ends the session. It may be
  // null.
  GdbIdleFn Idle = nullptr;
  bool Window = false;
  // Once set, GdbSessionFrame passes frames straight to the host's frame function until a new
  // session starts.
  bool Ended = false;
  // Set by a failed send or receive and acted on later by OnPoll and OnStop, so code that sends
  // need not handle a lost client.
  bool Gone = false;        // the connection closed
  bool WaitClient = true;   // the next frame waits for a client
  uint32_t Game = 0;  // SessionGamesStarted when the last game was seen
  // The frame function in place before the session, used again once the session has ended.
  int32_t (*HostFrame)() = nullptr;
  // Framing.
  bool NoAck = false;
  // The client announced swbreak in qSupported, so breakpoint stops may name their reason.
  bool SwBreak = false;
  std::string Packet;      // payload being received
  bool InPacket = false;
  int ChecksumDigits = -1;  // -1: in the payload; 0, 1: checksum digits read
  uint8_t Sum = 0;
  uint8_t Given = 0;
  bool BadDigit = false;
  bool Overlong = false;
  bool Interrupt = false;
  std::deque<std::string> Received;  // whole packets not yet served
  // The last packet with its framing and checksum, ready to be repeated when the client sends '-'.
  std::string LastSent;
  Awaiting Awaits = Awaiting::Nothing;
  // What '?' answers, kept because the client may ask long after the stop.
  GdbStop LastStop;
};
StubSession gS;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char kDigits[] = "0123456789abcdef";

std::string HexBytes(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// The bytes are taken from the high end by shifts, so the client gets the 68000's big-endian order
// on any host: 0x00FF1234 gives "00ff1234".
std::string Hex32(uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return HexBytes(b, 4);
}

// A hexadecimal number from text at *pos, up to a character that is not a digit; false when
// there is none or it overflows 32 bits.
bool ParseHex(const std::string& text, size_t* pos, uint32_t* value) {
  // Being 64 bits wide, v cannot wrap before the range check: it is at most FFFFFFFF before a
  // digit is added. Leading zeros are harmless, while "100000000" is refused. A failure leaves
  // *pos and *value as they were.
  uint64_t v = 0;
  size_t i = *pos;
  while (i < text.size() && HexDigit(text[i]) >= 0) {
    v = v * 16 + static_cast<uint32_t>(HexDigit(text[i]));
    if (v > 0xFFFFFFFFu) return false;
    ++i;
  }
  if (i == *pos) return false;
  *pos = i;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool Expect(const std::string& text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

// "addr,length" from pos.
bool ParseRange(const std::string& text, size_t* pos, uint32_t* address, uint32_t* length) {
  return ParseHex(text, pos, address) && Expect(text, pos, ',') && ParseHex(text, pos, length);
}

// Without a client this does nothing, and a failed send only marks the connection as gone.
void SendRaw(const std::string& bytes) {
  if (gS.Client < 0) return;
  if (!TcpSend(gS.Client, bytes.data(), bytes.size())) gS.Gone = true;
}

// For "OK" the sum is 4F + 4B = 9A, so "$OK#9a" goes out.
void SendPacket(const std::string& payload) {
  uint8_t sum = 0;
  for (char c : payload) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  std::string framed = "$" + payload + "#";
  framed += kDigits[sum >> 4];
  framed += kDigits[sum & 15];
  gS.LastSent = framed;
  SendRaw(framed);
}

// The framing, one received byte at a time.
void FeedByte(uint8_t b) {
  StubSession& s = gS;
  // Partial packets live in the session, so a packet may be split over several reads at any byte.
  if (!s.InPacket) {
    if (b == '$') {
      s.InPacket = true;
      s.Packet.clear();
      s.Sum = 0;
      s.ChecksumDigits = -1;
      s.Overlong = false;
    } else if (b == 0x03) {
      // Only a 0x03 outside a packet is Ctrl-C; inside a payload it is data, as binary memory
      // writes may contain it.
      s.Interrupt = true;
    } else if (b == '-' && !s.NoAck && !s.LastSent.empty()) {
      SendRaw(s.LastSent);  // the client asks for the last packet again
    }
    return;  // '+' and anything else between packets is ignored
  }
  if (s.ChecksumDigits < 0) {
    if (b == '#') {
      s.ChecksumDigits = 0;
      s.Given = 0;
      s.BadDigit = false;
      return;
    }
    // The sum is taken before the size check, so the checksum of an overlong packet still comes
    // out right and the framing stays in step.
    s.Sum = static_cast<uint8_t>(s.Sum + b);
    // A longer packet than announced is read to its end (and its checksum checked) but not
    // kept: it is answered with an error.
    if (s.Packet.size() < kGdbPacketSize)
      s.Packet += static_cast<char>(b);
    else
      s.Overlong = true;
    return;
  }
  const int d = HexDigit(static_cast<char>(b));
  // A bad digit is only noted, so that both checksum characters are consumed before the packet is
  // rejected.
  if (d < 0) s.BadDigit = true;
  s.Given = static_cast<uint8_t>((s.Given << 4) | (d < 0 ? 0 : d));
  if (++s.ChecksumDigits < 2) return;
  s.InPacket = false;
  // With acknowledgements off, a damaged packet is dropped without an answer.
  if (s.BadDigit || s.Given != s.Sum) {
    if (!s.NoAck) SendRaw("-");
    return;
  }
  if (!s.NoAck) SendRaw("+");
  // The leading 0x01 marks a packet that was too long; Serve recognises it and answers E02.
  s.Received.push_back(s.Overlong ? std::string("\x01overlong") : s.Packet);
}

// Reads what has arrived, waiting up to timeoutMs.
void Receive(int32_t timeoutMs) {
  uint8_t buffer[4096];
  // Zero bytes leave everything unchanged; a negative result means the connection is lost.
  const int32_t got = TcpReceive(gS.Client, buffer, sizeof buffer, timeoutMs);
  if (got < 0) {
    gS.Gone = true;
    return;
  }
  for (int32_t i = 0; i < got; ++i) FeedByte(buffer[i]);
}

// W00 is an exit with status 0, T02 is SIGINT and T05 is SIGTRAP; what follows T05 gives the
// client the reason for the stop.
std::string StopReply(const GdbStop& stop) {
  switch (stop.Kind) {
    case GdbStopKind::Exited:
      return "W00";
    case GdbStopKind::Interrupt:
      return "T02";
    case GdbStopKind::Breakpoint:
      return gS.SwBreak ? "T05swbreak:;" : "T05";
    case GdbStopKind::Watchpoint: {
      const char* kind = stop.Watch == GdbWatchKind::Read     ? "rwatch"
                         : stop.Watch == GdbWatchKind::Access ? "awatch"
                                                              : "watch";
      char text[40];
      // The longest text, "T05rwatch:" with eight digits and ';', is 19 characters.
      std::snprintf(text, sizeof text, "T05%s:%x;", kind, stop.WatchAddress);
      return text;
    }
    case GdbStopKind::HistoryBegin:
      return "T05replaylog:begin;";
    default:
      return "T05";
  }
}

// Console text travels as 'O' and hex digits: "ok\n" becomes "O6f6b0a".
std::string MonitorOutput(const std::string& text) {
  std::string out(1, 'O');
  out += HexBytes(text.data(), text.size());
  return out;
}

std::string ReadRegisters() {
  std::string out;
  for (int32_t r = 0; r < kGdbRegCount; ++r) {
    // The result of the read is not checked, so each register takes eight digits in the reply and
    // the later ones keep their offsets.
    uint32_t v = 0;
    GdbRegRead(r, &v);
    out += Hex32(v);
  }
  return out;
}

std::string ReadMemory(const std::string& p) {
  size_t pos = 1;
  uint32_t address = 0, length = 0;
  if (!ParseRange(p, &pos, &address, &length) || pos != p.size()) return "E01";
  // Each byte takes two digits, so half the packet size is the most one reply can carry. The
  // client accepts a shorter answer and asks for the rest.
  if (length > kGdbPacketSize / 2) length = kGdbPacketSize / 2;
  std::string out;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t b = 0;
    if (!GdbMemRead(address + i, &b)) break;
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  // A range that becomes unreadable part-way returns the bytes before that point. Only when the
  // first byte fails is it an error, and a length of zero gives an empty reply.
  return out.empty() && length > 0 ? "E01" : out;
}

std::string WriteMemory(const std::string& p, bool binary) {
  size_t pos = 1;
  uint32_t address = 0, length = 0;
  if (!ParseRange(p, &pos, &address, &length) || !Expect(p, &pos, ':')) return "E01";
  std::vector<uint8_t> bytes;
  if (binary) {
    for (size_t i = pos; i < p.size(); ++i) {
      uint8_t b = static_cast<uint8_t>(p[i]);
      // In binary data 0x7D escapes the next byte, which is sent XORed with 0x20: 7D 03 stands for
      // 23, the '#' that would otherwise end the packet.
      if (b == 0x7D && i + 1 < p.size()) b = static_cast<uint8_t>(p[++i] ^ 0x20);
      bytes.push_back(b);
    }
  } else {
    if ((p.size() - pos) % 2 != 0) return "E01";
    for (size_t i = pos; i + 1 < p.size(); i += 2) {
      const int hi = HexDigit(p[i]), lo = HexDigit(p[i + 1]);
      if (hi < 0 || lo < 0) return "E01";
      bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
  }
  // The count is checked before the first write, so a malformed packet changes no memory. A length
  // of zero with no data passes and answers OK.
  if (bytes.size() != length) return "E01";
  for (uint32_t i = 0; i < length; ++i) {
    if (!GdbMemWrite(address + i, bytes[i])) return "E03";
  }
  return "OK";
}

std::string WriteRegisters(const std::string& p) {
  // After the letter come eight digits per register. Fewer registers than the machine has are
  // accepted, and those not sent keep their values.
  if ((p.size() - 1) % 8 != 0 || (p.size() - 1) / 8 > kGdbRegCount) return "E01";
  for (size_t r = 0; r * 8 + 1 < p.size(); ++r) {
    size_t pos = 1 + r * 8;
    uint32_t v = 0;
    const std::string word = p.substr(pos, 8);
    size_t wp = 0;
    // All eight characters must be digits: "0000zz00" parses but stops at wp = 4, and is refused.
    if (!ParseHex(word, &wp, &v) || wp != 8) return "E01";
    GdbRegWrite(static_cast<int32_t>(r), v);
  }
  return "OK";
}

// Z and z packets: type, address, kind or length.
std::string Breakpoint(const std::string& p, bool insert) {
  size_t pos = 1;
  uint32_t type = 0, address = 0, length = 0;
  if (!ParseHex(p, &pos, &type) || !Expect(p, &pos, ',') || !ParseRange(p, &pos, &address, &length))
    return "E01";
  bool ok = false;
  // Software (0) and hardware (1) breakpoints are treated alike.
  if (type == 0 || type == 1) {
    ok = insert ? GdbBreakInsert(address) : GdbBreakRemove(address);
  } else if (type >= 2 && type <= 4) {
    // The packet's number is cast directly, so the values of GdbWatchKind must stay those of the
    // protocol's types 2 to 4.
    const GdbWatchKind kind = static_cast<GdbWatchKind>(type);
    ok = insert ? GdbWatchInsert(kind, address, length) : GdbWatchRemove(kind, address, length);
  } else {
    // An empty reply means "not supported", unlike E01, which reports a failure.
    return "";
  }
  return ok ? "OK" : "E01";
}

std::string TargetXml(const std::string& p) {
  const std::string prefix = "qXfer:features:read:target.xml:";
  if (p.compare(0, prefix.size(), prefix) != 0) return "E00";
  size_t pos = prefix.size();
  uint32_t offset = 0, length = 0;
  if (!ParseRange(p, &pos, &offset, &length)) return "E01";
  const std::string xml = kTargetXml;
  if (offset >= xml.size()) return "l";
  const std::string part = xml.substr(offset, length);
  // 'm' says that more follows and 'l' that this is the last part. For a 1000-byte text read 400
  // at a time, offsets 0 and 400 give 'm', and 800 gives 'l' with the last 200 bytes.
  return (offset + part.size() >= xml.size() ? "l" : "m") + part;
}

// A resume command with an optional new program counter ("c addr", "s addr").
GdbResume ResumeAt(const std::string& p, size_t pos, GdbResume how) {
  uint32_t pc = 0;
  // Without a readable address the program counter is left alone and the machine resumes where it
  // stopped.
  if (pos < p.size() && ParseHex(p, &pos, &pc)) GdbRegWrite(kGdbRegPc, pc);
  return how;
}

// What a served packet asks of the machine: nothing (stay stopped), or a resume.
struct Served {
  bool Resumes = false;
  GdbResume How = GdbResume::Continue;
};

// Queries are answered at once. A run or step sends nothing here: it sets Awaits, and OnStop
// replies when the machine stops again.
Served Serve(const std::string& p) {
  StubSession& s = gS;
  Served r;
  auto resume = [&](GdbResume how) {
    r.Resumes = true;
    r.How = how;
    s.Awaits = Awaiting::StopReply;
  };
  if (p.size() > 1 && p[0] == '\x01') {
    SendPacket("E02");  // too long
    return r;
  }
  if (p.empty()) {
    SendPacket("");
    return r;
  }
  const auto starts = [&](const char* prefix) { return p.compare(0, std::strlen(prefix), prefix) == 0; };
  switch (p[0]) {
    case '?':
      SendPacket(StopReply(s.LastStop));
      return r;
    case 'g':
      SendPacket(p.size() == 1 ? ReadRegisters() : "E01");
      return r;
    case 'G':
      SendPacket(WriteRegisters(p));
      return r;
    case 'p': {
      size_t pos = 1;
      uint32_t reg = 0, v = 0;
      if (!ParseHex(p, &pos, &reg) || !GdbRegRead(static_cast<int32_t>(reg), &v)) {
        SendPacket("E01");
      } else {
        SendPacket(Hex32(v));
      }
      return r;
    }
    case 'P': {
      size_t pos = 1;
      uint32_t reg = 0, v = 0;
      const bool ok = ParseHex(p, &pos, &reg) && Expect(p, &pos, '=') && ParseHex(p, &pos, &v) &&
                      GdbRegWrite(static_cast<int32_t>(reg), v);
      SendPacket(ok ? "OK" : "E01");
      return r;
    }
    case 'm':
      SendPacket(ReadMemory(p));
      return r;
    case 'M':
      SendPacket(WriteMemory(p, false));
      return r;
    case 'X':
      SendPacket(WriteMemory(p, true));
      return r;
    case 'c':
      resume(ResumeAt(p, 1, GdbResume::Continue));
      return r;
    case 's':
      resume(ResumeAt(p, 1, GdbResume::Step));
      return r;
    case 'C':
    case 'S': {
      // The signal is not the console's business; an address may follow it.
      const size_t semi = p.find(';');
      // In "C05;1000" the address starts after the semicolon. Without one, the position is the end
      // of the packet, so the signal's digits are never taken for an address.
      resume(ResumeAt(p, semi == std::string::npos ? p.size() : semi + 1,
                      p[0] == 'C' ? GdbResume::Continue : GdbResume::Step));
      return r;
    }
    case 'Z':
    case 'z':
      SendPacket(Breakpoint(p, p[0] == 'Z'));
      return r;
    case 'k':
      // A kill gets no reply, and Awaits stays clear because no stop is to be reported.
      s.Ended = true;
      r.Resumes = true;
      r.How = GdbResume::End;
      return r;
    case 'D':
      // The reply must go out now, since OnStop closes the connection as soon as it sees Detach.
      SendPacket("OK");
      r.Resumes = true;
      r.How = GdbResume::Detach;
      return r;
    case 'H':
      SendPacket("OK");
      return r;
    case 'T':
      SendPacket("OK");
      return r;
    default:
      break;
  }
  if (p == "bs") {
    resume(GdbResume::ReverseStep);
  } else if (p == "bc") {
    resume(GdbResume::ReverseContinue);
  } else if (starts("qSupported")) {
    s.SwBreak = p.find("swbreak+") != std::string::npos;
    char reply[200];
    std::snprintf(reply, sizeof reply,
                  "PacketSize=%zx;qXfer:features:read+;swbreak+;hwbreak+;QStartNoAckMode+;"
                  "ReverseStep+;ReverseContinue+;vContSupported+",
                  kGdbPacketSize);
    SendPacket(reply);
  } else if (p == "QStartNoAckMode") {
    SendPacket("OK");
    // This request was already acknowledged when its checksum arrived; the flag affects the bytes
    // fed from now on.
    s.NoAck = true;
  } else if (starts("qXfer:features:read:")) {
    SendPacket(TargetXml(p));
  } else if (p == "vCont?") {
    SendPacket("vCont;c;C;s;S");
  } else if (starts("vCont;")) {
    // One thread: the first action applies to it.
    const char a = p.size() > 6 ? p[6] : 0;
    if (a == 'c' || a == 'C') {
      resume(GdbResume::Continue);
    } else if (a == 's' || a == 'S') {
      resume(GdbResume::Step);
    } else {
      SendPacket("E01");
    }
  } else if (starts("vKill")) {
    SendPacket("OK");
    s.Ended = true;
    r.Resumes = true;
    r.How = GdbResume::End;
  } else if (p == "qC") {
    // The machine is presented as a single thread with the number 1, here and in the thread list.
    SendPacket("QC1");
  } else if (p == "qfThreadInfo") {
    SendPacket("m1");
  } else if (p == "qsThreadInfo") {
    SendPacket("l");
  } else if (p == "qAttached" || starts("qAttached:")) {
    SendPacket("1");
  } else if (starts("qSymbol")) {
    SendPacket("OK");
  } else if (starts("qRcmd,")) {
    std::string command;
    // The command starts after the six characters of "qRcmd," as pairs of hex digits; decoding
    // ends at the first bad pair.
    for (size_t i = 6; i + 1 < p.size(); i += 2) {
      const int hi = HexDigit(p[i]), lo = HexDigit(p[i + 1]);
      if (hi < 0 || lo < 0) break;
      command += static_cast<char>(hi * 16 + lo);
    }
    std::string text;
    const GdbMonitorAction action = GdbMonitorCommand(command, &text);
    if (!text.empty()) SendPacket(MonitorOutput(text));
    if (action == GdbMonitorAction::None) {
      SendPacket("OK");
    } else {
      // The closing OK is held back until the machine stops again, as the client treats the
      // command as running until then.
      r.Resumes = true;
      r.How = action == GdbMonitorAction::Reset ? GdbResume::Reset : GdbResume::RunFrame;
      s.Awaits = Awaiting::MonitorReply;
    }
  } else {
    SendPacket("");  // not supported
  }
  return r;
}

void CloseClient() {
  TcpClose(gS.Client);
  gS.Client = -1;
  // Packets still queued belong to this connection and must not be served to the next client.
  gS.Received.clear();
  gS.InPacket = false;
  gS.NoAck = false;
  gS.Awaits = Awaiting::Nothing;
}

// The connection closed without a detach: the session ends (the window closes, a headless
// run stops), as a kill would end it.
GdbResume ClientGone() {
  CloseClient();
  gS.Ended = true;
  return GdbResume::End;
}

// The machine is stopped: the stop is reported if the client waits for it, then packets are
// served until one resumes the machine.
GdbResume OnStop(const GdbStop& stop) {
  StubSession& s = gS;
  // The stop at attach is not recorded, so '?' then answers with the plain T05 that Accept
  // prepared.
  if (stop.Kind != GdbStopKind::Initial) s.LastStop = stop;
  if (s.Awaits == Awaiting::StopReply) {
    SendPacket(StopReply(stop));
  } else if (s.Awaits == Awaiting::MonitorReply) {
    std::string text;
    if (stop.Kind == GdbStopKind::Frame) {
      text = "frame " + std::to_string(GdbTargetFrameIndex()) + " starts\n";
    } else if (stop.Kind == GdbStopKind::Reset) {
      text = "the console is reset\n";
    } else if (stop.Kind == GdbStopKind::Exited) {
      text = "the program exited\n";
    } else {
      text = "stopped before the frame ended\n";
    }
    // The output comes first, because the OK ends the monitor command for the client.
    SendPacket(MonitorOutput(text));
    SendPacket("OK");
  }
  // Cleared before any packet is served, so that only the next resuming command can ask for a
  // report.
  s.Awaits = Awaiting::Nothing;
  if (stop.Kind == GdbStopKind::Exited) {
    CloseClient();
    return GdbResume::End;
  }
  // Pacing is reset here and again on resuming, since a stop can last any length of time.
  RunLoopResetPacing();
  for (;;) {
    while (!s.Received.empty()) {
      // Copied before the pop, which destroys the queue's own string.
      const std::string p = s.Received.front();
      s.Received.pop_front();
      const Served served = Serve(p);
      if (served.Resumes) {
        if (served.How == GdbResume::End || served.How == GdbResume::Detach) CloseClient();
        // Detached, the window's game runs on and another client may attach; a headless
        // run has nothing more to do.
        if (served.How == GdbResume::Detach && !s.Window) {
          s.Ended = true;
          return GdbResume::End;
        }
        RunLoopResetPacing();
        return served.How;
      }
    }
    s.Interrupt = false;  // Ctrl-C while stopped means nothing
    // Tested only once the queue is empty, so packets that arrived before the connection closed,
    // such as a detach, still take effect.
    if (s.Gone || s.Client < 0) return ClientGone();
    if (s.Idle && !s.Idle()) {
      s.Ended = true;
      CloseClient();
      return GdbResume::End;
    }
    // The short wait keeps the loop from spinning and still lets Idle run about every 10 ms.
    Receive(10);
  }
}

// Between frames while the machine runs: Ctrl-C, or a closed connection.
bool OnPoll() {
  StubSession& s = gS;
  // A zero timeout keeps the running machine from waiting. Whole packets that arrive now stay
  // queued until the next stop.
  Receive(0);
  if (s.Gone) return true;  // the stop handler then ends the session
  const bool stop = s.Interrupt;
  s.Interrupt = false;
  return stop;
}

bool Accept(int32_t timeoutMs) {
  StubSession& s = gS;
  const int32_t client = TcpAccept(s.Listener, timeoutMs);
  if (client < 0) return false;
  s.Client = client;
  s.Gone = false;
  s.Received.clear();
  s.InPacket = false;
  s.NoAck = false;
  // Until a real stop is recorded, '?' gets a plain T05 from this.
  s.LastStop = GdbStop{GdbStopKind::Step};
  s.Awaits = Awaiting::Nothing;
  GdbTargetAttach(OnStop, OnPoll);
  return true;
}

}  // namespace

bool GdbSessionStart(uint16_t port, GdbIdleFn idle, bool window) {
  StubSession& s = gS;
  s = StubSession{};
  s.Listener = TcpListen(port, &s.Port);
  // On failure the run loop's frame function has not been touched yet.
  if (s.Listener < 0) return false;
  s.Idle = idle;
  s.Window = window;
  // One less than the current count makes the first frame see a new game.
  s.Game = SessionGamesStarted - 1;  // the game now loaded, if any, waits too
  // The old function must be saved before the next line replaces it, or the host's frame could not
  // be restored.
  s.HostFrame = RunLoopCoreFrame;
  RunLoopCoreFrame = GdbSessionFrame;
  std::fprintf(stderr, "morvex: waiting for gdb on 127.0.0.1:%u\n", static_cast<unsigned>(s.Port));
  std::fflush(stderr);
  return true;
}

uint16_t GdbSessionPort() {
  return gS.Listener >= 0 ? gS.Port : 0;
}

int32_t GdbSessionFrame() {
  StubSession& s = gS;
  if (s.Ended) return s.HostFrame ? s.HostFrame() : CoreFrame();
  if (SessionGamesStarted != s.Game) {
    // A game starts: it waits for a client before its first instruction.
    s.Game = SessionGamesStarted;
    s.WaitClient = true;
  }
  if (s.Client < 0) {
    if (s.WaitClient) {
      while (!Accept(10)) {
        if (s.Idle && !s.Idle()) {
          s.Ended = true;
          // Idle gave up before a client came, so no frame is run.
          return 0;
        }
      }
    } else {
      // One look per frame, without waiting: after a detach the game runs on while a new client
      // may still attach.
      Accept(0);
    }
  }
  // Only the first frame of a game waits; Idle and Accept have done their part by now.
  s.WaitClient = false;
  const int32_t result = GdbTargetFrame();
  if (GdbTargetEnded()) {
    s.Ended = true;
    GdbTargetDetach();
    // With a window, the end of the session also asks the application to quit.
    if (s.Window) PlatformPostMessage(MakeMessage(MessageKind::Quit));
  }
  return result;
}

bool GdbSessionEnded() {
  return gS.Ended;
}

void GdbSessionFinish() {
  StubSession& s = gS;
  // A second call, or one without a successful start, does nothing.
  if (s.Listener < 0) return;
  // This comes before CloseClient so that the connection is still open while the target exits.
  if (GdbTargetAttached()) GdbTargetExit();
  CloseClient();
  TcpClose(s.Listener);
  s.Listener = -1;
  // A null saved function falls back to CoreFrame, so the run loop has a frame function to call.
  RunLoopCoreFrame = s.HostFrame ? s.HostFrame : CoreFrame;
  s.Ended = true;
}
