// Cheat codes: decoding of both formats, the ROM patches as a read path of their own that the
// 68000's callbacks take only while a ROM code is set, and the work-RAM writes of each frame.
#include "core/cheats.h"

#include <algorithm>
#include <cctype>

#include "core/bus.h"
#include "core/machine.h"
#include "cpu68k/m68k.h"

namespace {

constexpr char kGameGenieAlphabet[] = "ABCDEFGHJKLMNPRSTVWXYZ0123456789";
constexpr uint32_t kCartridgeEnd = 0x400000;
constexpr uint32_t kWorkRamStart = 0xFF0000;
constexpr size_t kMaxCodes = 256;

std::vector<CheatCode> RomCodes;  // sorted by address; later codes replace earlier ones
std::vector<CheatCode> RamCodes;

int GameGenieDigit(char c) {
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int i = 0; i < 32; ++i)
    if (kGameGenieAlphabet[i] == c) return i;
  return -1;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Trimmed(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

// The 40 bits of the eight characters, relabelled into address and data.
bool DecodeGameGenie(const std::string& s, CheatCode* code) {
  int c[8];
  for (int i = 0; i < 8; ++i) {
    c[i] = GameGenieDigit(s[i]);
    if (c[i] < 0) return false;
  }
  const uint32_t address =
      (static_cast<uint32_t>(c[3] & 0xF) << 20) | (static_cast<uint32_t>(c[4] >> 1) << 16) |
      (static_cast<uint32_t>(c[1] & 3) << 14) | (static_cast<uint32_t>(c[2]) << 9) |
      (static_cast<uint32_t>(c[3] >> 4) << 8) | (static_cast<uint32_t>(c[6] & 7) << 5) |
      static_cast<uint32_t>(c[7]);
  const uint32_t value =
      (static_cast<uint32_t>(c[5] & 1) << 15) | (static_cast<uint32_t>(c[6] >> 3) << 13) |
      (static_cast<uint32_t>(c[4] & 1) << 12) | (static_cast<uint32_t>(c[5] >> 1) << 8) |
      (static_cast<uint32_t>(c[0]) << 3) | static_cast<uint32_t>(c[1] >> 2);
  *code = {address, static_cast<uint16_t>(value)};
  return true;
}

bool DecodeHex(const std::string& digits, CheatCode* code) {
  uint64_t v = 0;
  for (char ch : digits) {
    const int d = HexDigit(ch);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  *code = {static_cast<uint32_t>(v >> 16), static_cast<uint16_t>(v)};
  return true;
}

bool Placed(const CheatCode& code) {
  if (code.Address >= kWorkRamStart) return true;
  return code.Address < kCartridgeEnd && (code.Address & 1) == 0;
}

const CheatCode* RomPatch(uint32_t a) {
  for (const CheatCode& c : RomCodes)
    if (c.Address == a) return &c;
  return nullptr;
}

// The read path while ROM codes are set: a patched word answers with the code's value (a byte
// read with its half), everything else as the bus answers it.
uint32_t PatchedRead16(uint32_t address) {
  const uint32_t a = address & 0xFFFFFE;
  if (a < kCartridgeEnd) {
    if (const CheatCode* c = RomPatch(a)) return c->Value;
  }
  return BusRead16(address);
}

uint32_t PatchedRead8(uint32_t address) {
  const uint32_t a = address & 0xFFFFFF;
  if (a < kCartridgeEnd) {
    if (const CheatCode* c = RomPatch(a & ~1u))
      return (a & 1) ? (c->Value & 0xFF) : (c->Value >> 8);
  }
  return BusRead8(address);
}

uint32_t PatchedRead32(uint32_t address) {
  return (PatchedRead16(address) << 16) | PatchedRead16(address + 2);
}

// Code runs from the image between patched words: the bounds stop short of each, so the core
// fetches a patched word (and any instruction that reaches it) through the patched read path.
const uint8_t* PatchedRebasePc(uint32_t value) {
  const uint8_t* p = BusRebasePc(value);
  const uint8_t* rom = reinterpret_cast<const uint8_t*>(Machine.Rom);
  if (M68k.PcStart != rom || rom == nullptr) return p;
  const uint32_t address = static_cast<uint32_t>(p - rom);
  uint32_t low = 0, high = Machine.RomSize;
  for (const CheatCode& c : RomCodes) {
    if (c.Address <= address && address < c.Address + 2) {
      M68k.PcStart = M68k.PcEnd = nullptr;
      return p;
    }
    if (c.Address + 2 <= address)
      low = std::max(low, c.Address + 2);
    else
      high = std::min(high, c.Address);
  }
  M68k.PcStart = rom + low;
  M68k.PcEnd = rom + high;
  return p;
}

void InstallReadPath() {
  const bool patched = !RomCodes.empty();
  M68k.Fetch8 = patched ? PatchedRead8 : BusRead8;
  M68k.Fetch16 = patched ? PatchedRead16 : BusRead16;
  M68k.Fetch32 = patched ? PatchedRead32 : BusRead32;
  M68k.RebasePc = patched ? PatchedRebasePc : BusRebasePc;
  // The data reads are swapped only while they are the bus's own or the patched ones: a
  // debugger's watch handlers on top of them stay, passing reads to what they found.
  if (M68k.Read16 == BusRead16 || M68k.Read16 == PatchedRead16) {
    M68k.Read8 = M68k.Fetch8;
    M68k.Read16 = M68k.Fetch16;
    M68k.Read32 = M68k.Fetch32;
  }
  // The code region in use may hold a patched word now, or none any more: the core asks for
  // the region again at the next instruction.
  M68k.PcStart = M68k.PcEnd = nullptr;
}

}  // namespace

bool CheatDecode(const std::string& text, CheatCode* code) {
  const std::string s = Trimmed(text);
  CheatCode c{};
  bool ok = false;
  if (s.size() == 9 && s[4] == '-') {
    ok = DecodeGameGenie(s.substr(0, 4) + s.substr(5), &c);
  } else if (s.size() == 8) {
    ok = DecodeGameGenie(s, &c);
  } else if (s.size() == 11 && (s[6] == ':' || s[6] == ' ')) {
    ok = DecodeHex(s.substr(0, 6) + s.substr(7), &c);
  } else if (s.size() == 10) {
    ok = DecodeHex(s, &c);
  }
  if (!ok || !Placed(c)) return false;
  *code = c;
  return true;
}

bool CheatParseList(const std::string& text, std::vector<CheatCode>* codes, std::string* bad) {
  std::vector<CheatCode> found;
  size_t start = 0;
  for (;;) {
    const size_t plus = text.find('+', start);
    const std::string part = text.substr(start, plus == std::string::npos ? plus : plus - start);
    CheatCode c{};
    if (!CheatDecode(part, &c)) {
      if (bad) *bad = Trimmed(part);
      return false;
    }
    found.push_back(c);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  codes->insert(codes->end(), found.begin(), found.end());
  return true;
}

std::string CheatEncodeGameGenie(const CheatCode& code) {
  const uint32_t a = code.Address, v = code.Value;
  int c[8];
  c[0] = static_cast<int>((v >> 3) & 31);
  c[1] = static_cast<int>(((v & 7) << 2) | ((a >> 14) & 3));
  c[2] = static_cast<int>((a >> 9) & 31);
  c[3] = static_cast<int>((((a >> 8) & 1) << 4) | ((a >> 20) & 15));
  c[4] = static_cast<int>((((a >> 16) & 15) << 1) | ((v >> 12) & 1));
  c[5] = static_cast<int>((((v >> 8) & 15) << 1) | ((v >> 15) & 1));
  c[6] = static_cast<int>((((v >> 13) & 3) << 3) | ((a >> 5) & 7));
  c[7] = static_cast<int>(a & 31);
  std::string s;
  for (int i = 0; i < 8; ++i) {
    if (i == 4) s += '-';
    s += kGameGenieAlphabet[c[i]];
  }
  return s;
}

bool CheatsAdd(const std::string& text, std::string* bad) {
  std::vector<CheatCode> codes;
  if (!CheatParseList(text, &codes, bad)) return false;
  if (RomCodes.size() + RamCodes.size() + codes.size() > kMaxCodes) {
    if (bad) *bad = Trimmed(text);
    return false;
  }
  const bool hadRom = !RomCodes.empty();
  for (const CheatCode& c : codes) {
    std::vector<CheatCode>& list = c.Address >= kWorkRamStart ? RamCodes : RomCodes;
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const CheatCode& o) { return o.Address == c.Address; });
    if (same != list.end())
      same->Value = c.Value;
    else
      list.push_back(c);
  }
  if (!RomCodes.empty() || hadRom) InstallReadPath();
  return true;
}

void CheatsClear() {
  const bool hadRom = !RomCodes.empty();
  RomCodes.clear();
  RamCodes.clear();
  if (hadRom) InstallReadPath();
}

size_t CheatsCount() {
  return RomCodes.size() + RamCodes.size();
}

void CheatsFrame() {
  uint8_t* ram = reinterpret_cast<uint8_t*>(Machine.Ram);
  for (const CheatCode& c : RamCodes) {
    const uint32_t offset = c.Address & 0xFFFF;
    if (offset & 1) {
      // An odd address takes the data's low byte.
      ram[offset ^ 1] = static_cast<uint8_t>(c.Value);
    } else {
      Machine.Ram[offset >> 1] = c.Value;
    }
  }
}
