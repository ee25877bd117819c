// Where the beam is. Lines count from 0 (the first line of the picture) to the frame's last
// line; Mclk is the master cycle within the line from the start of its active area (3,420 to a
// line), Pixel the pixel clock within the line from the same point (342 a line in 32-cell mode,
// 420 in 40-cell mode, so pixels 0-255 or 0-319 are the visible ones).
#pragma once

#include <cstdint>

struct VdpBeam {
  int32_t Line;
  int32_t Pixel;
  int32_t Mclk;
};

// At the 68000's current cycle (inside a bus handler as well) while the accurate loop runs;
// between frames, the position where the next frame starts.
VdpBeam VdpBeamNow();
// At a master cycle counted from the start of the current frame.
VdpBeam VdpBeamAt(int32_t mclk);
// Where the beam is when the VDP's memory write in progress lands: the access slot's time
// while the FIFO or a DMA writes VRAM, CRAM or VSRAM (a CRAM write from the 68000 reaches
// CRAM at the slot that takes it from the FIFO, not at the 68000's write), the 68000's time
// otherwise.
VdpBeam VdpBeamAtWrite();
