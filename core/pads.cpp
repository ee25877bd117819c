// The Mega Drive pad, 3 or 6 buttons: what it drives on TR, TL and D3-D0 for the level of TH
// and, on a 6-button pad, the phase its counter has reached (rising TH edges since it was idle).
#include "core/port_devices.h"

#include "core/machine.h"

uint8_t PadLines(uint32_t buttons, bool sixButton, uint8_t phase, bool thHigh) {
  const uint32_t b = ~buttons;  // the pad drives its lines low for a pressed button
  if (!sixButton) phase = 0;
  uint32_t v;
  if (phase == 2) {
    // The third TH = 0 answers 0000 in D3-D0: the 6-button pad's ID.
    v = thHigh ? (b & 0x3F) : ((b >> 2) & 0x30);
  } else if (phase == 3) {
    // The fourth TH = 1 answers Mode X Y Z, the fourth TH = 0 all ones.
    v = thHigh ? (((b >> 8) & 0x0F) | (b & 0x30)) : (((b >> 2) & 0x30) | 0x0F);
  } else {
    // TH = 1: C B R L D U; TH = 0: Start A 0 0 D U.
    v = thHigh ? (b & 0x3F) : (((b >> 2) & 0x30) | (b & 0x03));
  }
  return static_cast<uint8_t>(v);
}
