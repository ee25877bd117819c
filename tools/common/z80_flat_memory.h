// A flat 64 KiB memory for running the Z80 interpreter outside the console: every address is
// RAM, code and stack are fetched straight from it, and the ports are the caller's.
#pragma once

#include <cstdint>

#include "cpuz80/z80.h"
#include "core/z80_bus.h"

inline uint8_t Z80FlatMem[0x10000];

inline uint8_t Z80FlatRead8(uint16_t a) {
  return Z80FlatMem[a];
}
inline uint16_t Z80FlatRead16(uint16_t a) {
  return static_cast<uint16_t>(Z80FlatMem[a] | (Z80FlatMem[static_cast<uint16_t>(a + 1)] << 8));
}
inline void Z80FlatWrite8(uint8_t v, uint16_t a) {
  Z80FlatMem[a] = v;
}
inline void Z80FlatWrite16(uint16_t v, uint16_t a) {
  Z80FlatMem[a] = static_cast<uint8_t>(v);
  Z80FlatMem[static_cast<uint16_t>(a + 1)] = static_cast<uint8_t>(v >> 8);
}
inline uint8_t* Z80FlatToHost(uint16_t a) {
  return Z80FlatMem + a;
}

// Wires a context to the flat memory and the given ports.
inline void Z80FlatAttach(Z80Context& c, uint8_t (*portRead)(uint16_t),
                          void (*portWrite)(uint16_t, uint8_t)) {
  Z80Attach(c, {Z80FlatRead8, Z80FlatRead16, Z80FlatWrite8, Z80FlatWrite16, portRead, portWrite,
                Z80FlatToHost});
}
