// The Sega Mouse (ID 3) over the three-line handshake: a packet of nibbles with the motion
// since the last packet and the buttons, latched as the packet is first asked for.
#include "core/peripherals.h"
#include "core/port_devices.h"

#include <algorithm>

namespace {

// A packet carries at most 255 counts each way; motion beyond that stays for the next one, so
// the overflow flags are never needed.
int32_t Take(int32_t* pending) {
  const int32_t sent = std::clamp(*pending, -255, 255);
  *pending -= sent;
  return sent;
}

}  // namespace

void MouseLatch(int32_t port) {
  const int32_t x = Take(&MouseInput.Dx);
  // The mouse counts Y up, the host down.
  const int32_t y = -Take(&MouseInput.Dy);
  PortsState.MouseFlags[port] = static_cast<uint8_t>((x < 0 ? 1 : 0) | (y < 0 ? 2 : 0));
  PortsState.MouseButtons[port] = MouseInput.Buttons & 0x0F;
  PortsState.MouseX[port] = static_cast<uint8_t>(x);
  PortsState.MouseY[port] = static_cast<uint8_t>(y);
}

uint8_t MouseLines(int32_t port, uint8_t pins) {
  const uint8_t tl = (pins & kLineTr) ? kLineTl : 0;
  uint8_t nibble = 0;  // idle: $0, which with the packet's first $B is ID 3
  if (!(pins & kLineTh)) {
    const PortsStateRecord& s = PortsState;
    switch (s.Nibble[port]) {
      case 0:
        nibble = 0xB;
        break;
      case 1:
      case 2:
        nibble = 0xF;
        break;
      case 3:
        nibble = s.MouseFlags[port];
        break;  // Y overflow, X overflow, Y sign, X sign
      case 4:
        nibble = s.MouseButtons[port];
        break;  // Start, middle, right, left; 1 = pressed
      case 5:
        nibble = s.MouseX[port] >> 4;
        break;
      case 6:
        nibble = s.MouseX[port] & 0xF;
        break;
      case 7:
        nibble = s.MouseY[port] >> 4;
        break;
      case 8:
        nibble = s.MouseY[port] & 0xF;
        break;
      default:
        nibble = 0xF;
        break;
    }
  }
  return static_cast<uint8_t>(kLineTh | kLineTr | tl | nibble);
}
