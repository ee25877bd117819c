// DMA: the transfer from 68000 memory, the VRAM fill and the VRAM copy, a unit per access slot
// for the timed ports or all at once for the fast ports, with the same registers and memories.
#pragma once

#include <cstdint>

// A command with CD5 while register 1 enables DMA: the kind register 23 selects starts (a fill
// waits for its data word). A transfer from 68000 memory takes the 68000's bus.
void VdpDmaStart();
// The fast ports' DMA: what has started runs to its end at once.
void VdpDmaAtOnce();
// A data word written while a fill waits for one: the fill runs from the next address.
void VdpDmaFillData(uint16_t value);

// Slot work: the transfer keeps the FIFO filled; a fill writes one unit (a word to CRAM or VSRAM
// takes three slots); a copy reads a byte at one slot and writes it at the next.
void VdpDmaFeedFifo();
void VdpDmaFillSlot();
void VdpDmaCopySlot();
