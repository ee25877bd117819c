// The 65,536-entry handler table, indexed by an instruction's first word.
#pragma once

#include <cstdint>

#include "cpu68k/execute.h"

namespace m68k {

extern Handler OpcodeTable[65536];

// Fills the table once from the instruction patterns; later calls do nothing.
void BuildOpcodeTable();

// Entries that hold an instruction's own handler (ILLEGAL, line A and line F excluded), counted
// when the table was built.
int LegalOpcodeCount();

// The handlers every other word gets.
void IllegalInstruction(uint32_t op);
void LineA(uint32_t op);
void LineF(uint32_t op);

}  // namespace m68k
