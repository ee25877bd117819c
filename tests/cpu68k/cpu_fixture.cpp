// The flat-memory bus behind CpuTest.
#include "cpu_fixture.h"

#include <cstring>

// Backs the CPU core with one static 16 MiB array that all tests share. The core reaches it
// through callbacks that log each access in `accesses` and then use the same Get and Put helpers
// as the tests, whose direct calls leave no log entry. SetUp must run before each use, since
// memory, log and processor state are all static.
std::vector<CpuTest::Access> CpuTest::accesses;

namespace {

constexpr uint32_t kSize = 1u << 24;
std::vector<uint16_t> gMemory(kSize / 2);  // 68000 words in host order

// A read or fetch of 1, 2 or 4 bytes, recorded with the value it returns.
template <char kKind, int kBytes>
uint32_t Recorded(uint32_t a) {
  const uint32_t v = kBytes == 1   ? CpuTest::GetByte(a)
                     : kBytes == 2 ? CpuTest::GetWord(a)
                                   : CpuTest::GetLong(a);
  // The address is logged as the core gave it, before the helpers mask it to 24 bits.
  CpuTest::accesses.push_back({kKind, kBytes, a, v});
  return v;
}
void Write8(uint32_t a, uint32_t v) {
  CpuTest::accesses.push_back({'w', 1, a, v & 0xFF});
  CpuTest::PutByte(a, static_cast<uint8_t>(v));
}
void Write16(uint32_t a, uint32_t v) {
  CpuTest::accesses.push_back({'w', 2, a, v & 0xFFFF});
  CpuTest::PutWord(a, static_cast<uint16_t>(v));
}
void Write32(uint32_t a, uint32_t v) {
  CpuTest::accesses.push_back({'w', 4, a, v});
  CpuTest::PutLong(a, v);
}
const uint8_t* Rebase(uint32_t value) {
  return M68kRebaseFlat(CpuTest::Bytes(), kSize, value);
}

}  // namespace

uint8_t* CpuTest::Bytes() {
  return reinterpret_cast<uint8_t*>(gMemory.data());
}
void CpuTest::PutByte(uint32_t a, uint8_t v) {
  // Flipping bit 0 puts the high byte of a host-order word at the even address on a little-endian
  // host: byte 0x1000 is stored at offset 0x1001.
  Bytes()[(a & 0xFFFFFF) ^ 1] = v;
}
uint8_t CpuTest::GetByte(uint32_t a) {
  return Bytes()[(a & 0xFFFFFF) ^ 1];
}
void CpuTest::PutWord(uint32_t a, uint16_t v) {
  PutByte(a, static_cast<uint8_t>(v >> 8));
  PutByte(a + 1, static_cast<uint8_t>(v));
}
uint16_t CpuTest::GetWord(uint32_t a) {
  return static_cast<uint16_t>((GetByte(a) << 8) | GetByte(a + 1));
}
void CpuTest::PutLong(uint32_t a, uint32_t v) {
  PutWord(a, static_cast<uint16_t>(v >> 16));
  PutWord(a + 2, static_cast<uint16_t>(v));
}
uint32_t CpuTest::GetLong(uint32_t a) {
  return (static_cast<uint32_t>(GetWord(a)) << 16) | GetWord(a + 2);
}
void CpuTest::Code(uint32_t a, std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) {
    PutWord(a, w);
    a += 2;
  }
}

uint32_t CpuTest::Pc() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M68k.PcPointer) -
                               reinterpret_cast<uintptr_t>(M68k.MemBase));
}

void CpuTest::SetPc(uint32_t pc) {
  uint8_t block[kM68kStateSize];
  M68kStatePack(block);
  // Bytes 64 to 67 of the packed state hold the program counter, low byte first; the other state
  // goes through the round trip unchanged.
  for (int i = 0; i < 4; ++i) block[64 + i] = static_cast<uint8_t>(pc >> (8 * i));
  M68kStateUnpack(block);
}

void CpuTest::SetUp() {
  std::memset(gMemory.data(), 0, kSize);
  accesses.clear();
  M68kClear();
  M68k.Read8 = Recorded<'r', 1>;
  M68k.Read16 = Recorded<'r', 2>;
  M68k.Read32 = Recorded<'r', 4>;
  M68k.Write8 = Write8;
  M68k.Write16 = Write16;
  M68k.Write32 = Write32;
  M68k.Fetch8 = Recorded<'f', 1>;
  M68k.Fetch16 = Recorded<'f', 2>;
  M68k.Fetch32 = Recorded<'f', 4>;
  M68k.RebasePc = Rebase;
  M68kInit();
  // Vectors 0 and 1 must be in memory before M68kReset, which loads the stack pointer and program
  // counter from them.
  PutLong(0, kStack);
  PutLong(4, kStart);
  // Vector 28, at address 0x70, points to 0x81C0.
  for (uint32_t v = 2; v < 64; ++v) PutLong(4 * v, kHandlers + 0x10 * v);
  for (uint32_t a = kHandlers; a < kHandlers + 0x10 * 64; a += 2) PutWord(a, 0x4E71);
  M68kReset();
  // Drops whatever the reset logged, so a test sees only its own accesses.
  accesses.clear();
}
