// The stub's monitor commands: the VDP's registers and beam, the Z80's registers, dumps of the
// VDP's memories, a reset and a run to the next frame.
#include <cstdio>
#include <sstream>
#include <vector>

#include "core/atomic_file.h"
#include "core/machine.h"
#include "frontend/gdb_reverse.h"
#include "frontend/gdb_stub.h"
#include "frontend/gdb_target.h"
#include "core/z80_bus.h"
#include "vdp/beam.h"

namespace {

// The digits argument is a minimum width, not a limit: Hex(0x1A, 4) gives "001A", while 0x12345 in
// 4 digits still prints all five. A 32-bit value needs at most eight characters, so the buffer
// leaves room for padding.
std::string Hex(uint32_t v, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, v);
  return text;
}

std::string VdpText() {
  const VdpState& v = Machine.Video;
  std::ostringstream out;
  for (int r = 0; r < 24; ++r) {
    // Eight registers to a row: R07, R15 and R23 have r % 8 == 7 and end their lines.
    out << "R" << (r < 10 ? "0" : "") << r << "=" << Hex(v.Reg[r], 2)
        << ((r % 8 == 7) ? "\n" : " ");
  }
  const VdpBeam beam = VdpBeamNow();
  // The int() makes CommandPending print as a number even if it is a byte, which a stream would
  // write as a raw character.
  out << "status=" << Hex(v.Status, 4) << " code=" << Hex(v.Code, 2) << " addr=" << Hex(v.Addr, 4)
      << " pending=" << int(v.CommandPending) << "\n";
  out << "beam: line " << beam.Line << " pixel " << beam.Pixel << "\n";
  out << "frame " << GdbTargetFrameIndex() << ", instruction " << GdbTargetPosition() << "\n";
  return out.str();
}

std::string Z80Text() {
  const Z80Regs& r = Z80.Core;
  std::ostringstream out;
  // A and F are held as separate bytes and joined here, so A=12 and F=34 print as AF=1234; the
  // other pairs are already words.
  out << "AF=" << Hex((r.a << 8) | r.f, 4) << " BC=" << Hex(r.bc.w, 4) << " DE=" << Hex(r.de.w, 4)
      << " HL=" << Hex(r.hl.w, 4) << " IX=" << Hex(r.ix.w, 4) << " IY=" << Hex(r.iy.w, 4) << "\n";
  out << "AF'=" << Hex(r.af2, 4) << " BC'=" << Hex(r.bc2, 4) << " DE'=" << Hex(r.de2, 4)
      << " HL'=" << Hex(r.hl2, 4) << " SP=" << Hex(r.sp, 4) << " PC=" << Hex(r.pc, 4) << "\n";
  // IntFlags packs three bits: bit 0 is IFF1, bit 1 IFF2 and bit 2 the halt state, so a value of 3
  // prints IFF1=1 IFF2=1 halted=0.
  out << "I=" << Hex(r.i, 2) << " R=" << Hex(Z80ReadR(r), 2) << " IM=" << int(Z80.IntMode)
      << " IFF1=" << (Z80.IntFlags & 1) << " IFF2=" << ((Z80.IntFlags >> 1) & 1)
      << " halted=" << ((Z80.IntFlags >> 2) & 1) << "\n";
  const MiscState& m = Machine.Misc;
  // The bank is shown twice, as the register's number and as the 68000 address it selects in 32
  // KiB steps: bank 1FF gives FF8000.
  out << "bus " << (m.Z80Running ? "with the Z80" : "held by the 68000") << ", reset "
      << (m.Z80ResetHeld ? "held" : "released") << ", bank " << Hex(m.Z80Bank, 3) << " ("
      << Hex(static_cast<uint32_t>(m.Z80Bank) << 15, 6) << ")\n";
  return out.str();
}

std::string HistoryText() {
  const GdbRecordingRecord& r = GdbRecording;
  std::ostringstream out;
  // This test must come first, since front() on an empty deque is undefined.
  if (r.Snapshots.empty()) {
    out << "no history yet\n";
  } else {
    // The second number is one past the last logged frame: an origin of 100 with 20 inputs prints
    // "100 to 120". Adding half a MiB before dividing rounds the size to the nearest MiB.
    out << "history: frames " << r.Snapshots.front().Frame << " to " << GdbRecordingEnd() << ", "
        << r.Snapshots.size() << " snapshots in " << (r.Bytes + (1u << 19)) / (1u << 20) << " of "
        << GdbHistoryLimit / (1u << 20) << " MiB\n";
  }
  return out.str();
}

// The memory's bytes in the order the VDP addresses them (words big-endian).
bool Dump(const std::string& what, const std::string& path, std::string* text) {
  const uint16_t* words = nullptr;
  size_t bytes = 0;
  if (what == "vram") {
    words = Machine.Vram;
    bytes = kGdbVramSize;
  } else if (what == "cram") {
    words = Machine.Cram;
    bytes = kGdbCramSize;
  } else if (what == "vsram") {
    words = Machine.Vsram;
    bytes = kGdbVsramSize;
  } else {
    *text = "dump what? vram, cram or vsram\n";
    return false;
  }
  if (path.empty()) {
    *text = "dump " + what + " FILE: the file is missing\n";
    return false;
  }
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    // Two successive bytes share a word, the even one taking its high half, so 0x1234 is written
    // as 12 34 whatever the host's byte order.
    const uint16_t w = words[i >> 1];
    out[i] = static_cast<uint8_t>((i & 1) ? w : w >> 8);
  }
  if (!WriteFileAtomically(path, out.data(), out.size())) {
    *text = "cannot write " + path + "\n";
    return false;
  }
  *text = "wrote " + std::to_string(bytes) + " bytes of " + what + " to " + path + "\n";
  return true;
}

constexpr const char* kHelp =
    "monitor vdp                     VDP registers, status and beam position\n"
    "monitor z80                     the Z80's registers and bus lines\n"
    "monitor history                 what the reverse history holds\n"
    "monitor reset                   reset the console, stop before its first instruction\n"
    "monitor frame                   run to the end of the frame\n"
    "monitor dump vram|cram|vsram F  write that memory to file F\n";

}  // namespace

// Only queries and dumps are finished here. Reset and frame are returned as actions, because the
// machine can do them only after the stub's stop handler has returned.
GdbMonitorAction GdbMonitorCommand(const std::string& command, std::string* text) {
  std::istringstream words(command);
  std::string verb, what, path;
  words >> verb >> what;
  // The rest of the line is the path, so names with spaces work: "dump vram my file.bin" yields
  // "my file.bin". Words that are absent leave their strings empty.
  std::getline(words >> std::ws, path);
  if (verb == "vdp") {
    *text = VdpText();
  } else if (verb == "z80") {
    *text = Z80Text();
  } else if (verb == "history") {
    *text = HistoryText();
  } else if (verb == "reset") {
    *text = "reset\n";
    return GdbMonitorAction::Reset;
  } else if (verb == "frame") {
    // The text stays untouched, so the stub sends no output until the frame has run and the next
    // stop is reported.
    return GdbMonitorAction::RunFrame;
  } else if (verb == "dump") {
    // The result can be ignored, as Dump has described success or failure in text either way.
    Dump(what, path, text);
  } else if (verb == "help" || verb.empty()) {
    *text = kHelp;
  } else {
    *text = "unknown monitor command: " + verb + "\n" + kHelp;
  }
  return GdbMonitorAction::None;
}
