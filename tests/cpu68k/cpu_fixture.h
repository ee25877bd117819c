// A 68000 on a flat 16 MiB memory for the core's unit tests: every test starts from a cleared
// memory and a reset processor (SSP 0x00FF8000, PC 0x1000, supervisor, mask 7).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "cpu68k/m68k.h"

class CpuTest : public ::testing::Test {
 public:
  static constexpr uint32_t kStart = 0x1000;
  static constexpr uint32_t kStack = 0x00FF8000;
  // Where the exception and interrupt vectors of the fixture point: vector n goes to
  // kHandlers + 0x10 * n, each filled with NOPs.
  static constexpr uint32_t kHandlers = 0x8000;

 public:
  void SetUp() override;

  static uint8_t* Bytes();
  static void PutByte(uint32_t a, uint8_t v);
  static uint8_t GetByte(uint32_t a);
  static void PutWord(uint32_t a, uint16_t v);
  static uint16_t GetWord(uint32_t a);
  static void PutLong(uint32_t a, uint32_t v);
  static uint32_t GetLong(uint32_t a);
  // Places code words at address a.
  static void Code(uint32_t a, std::initializer_list<uint16_t> words);
  // Code at the current program counter.
  static void Code(std::initializer_list<uint16_t> words) { Code(Pc(), words); }

  static uint32_t Pc();
  static void SetPc(uint32_t pc);
  static uint32_t& D(int n) { return M68k.Regs[n]; }
  static uint32_t& A(int n) { return M68k.Regs[8 + n]; }
  // SR condition codes in 68000 order (X N Z V C = 0x10 8 4 2 1).
  static uint16_t Ccr() { return M68kGetSr() & 0x1F; }
  static void SetCcr(uint16_t ccr) {
    M68kSetSr(static_cast<uint16_t>((M68kGetSr() & 0xFF00) | ccr));
  }

  // Runs exactly one instruction (a budget of 0) and returns its cycles.
  static int Step() { return M68kRun(0); }

 public:
  // Bus accesses seen by the callbacks since the test began.
  struct Access {
    char kind;  // 'r', 'w', 'f'
    int size;
    uint32_t address;
    uint32_t value;
  };
  static std::vector<Access> accesses;
};
