// A VGM log of the sound chips (VGM 1.60): every YM2612 register write and PSG byte with its
// time, in 44,100 Hz samples of the machine's own time (its master cycles), and the region's
// YM2612 and PSG clocks in the header.
#pragma once

#include <cstdint>
#include <vector>

// Starts a log for the region (its master clock gives the times and the chips' clocks).
void VgmLogStart(bool pal);
// Whether a log is being kept.
bool VgmLogging();
// A byte to an FM port (address & 3) or to the PSG at a frame-relative master cycle. Address
// bytes are kept until their data byte, which is logged as the register write the chip takes.
void VgmLogFm(int32_t mclk, uint32_t port, uint8_t value);
void VgmLogPsg(int32_t mclk, uint8_t value);
// A frame of frameMclk master cycles has ended: later times count from its end.
void VgmLogFrameEnd(int32_t frameMclk);
// Ends the log at the present and gives the file's bytes (header, commands, end mark).
std::vector<uint8_t> VgmLogFinish();
