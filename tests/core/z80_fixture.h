// The whole machine with FM, PSG and the Z80 switched on, started on a ROM image the test
// owns, and left as it was found.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/machine.h"

class Z80MachineTest : public ::testing::Test {
 protected:
  // The image must outlive the test.
  static void StartMachine(uint16_t* rom, size_t bytes) {
    CoreInit();
    Machine.Rom = rom;
    Machine.RomSize = static_cast<uint32_t>(bytes);
    SampleRate = 44100;
    CoreOptions = OptFm | OptPsg | OptZ80;
    CoreReset(1);
  }
  void TearDown() override {
    Machine.Rom = nullptr;
    Machine.RomSize = 0;
    CoreExit();
    CoreOptions = 0xFFFFFFFFu;
  }
  // Z80 code or data into Z80 RAM.
  static void Program(std::initializer_list<uint8_t> bytes, uint16_t at = 0) {
    for (uint8_t b : bytes) Machine.Zram[at++] = b;
  }
};
