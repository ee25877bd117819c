// The write FIFO and the read-ahead buffer between the ports and the access slots, for the ports
// and DMA; the slots' runs for the frame loop are declared in vdp/timing.h.
#pragma once

#include <cstdint>

// A word for the FIFO under the current code and address (the timed ports and the transfer).
void VdpWriteQueuePush(uint16_t value);
// A word the fast ports (or their DMA) write lands at once under the current code and address,
// and still passes through the FIFO: it takes the entry the next write would take, so the bits
// reads leave undriven show it as on the chip.
void VdpWriteQueueAtOnce(uint16_t value);
// What the FIFO entry the next write takes last held: the bits a read or a CRAM or VSRAM fill
// does not drive.
uint16_t VdpWriteQueueNextValue();
// The 68000 waits: for room in a full FIFO, or for the read-ahead word. Both run the slots that
// bring it and return the master cycle after the last one used.
int32_t VdpRunSlotsUntilRoom();
int32_t VdpRunSlotsUntilRead();
