// The multitaps: the Sega Team Player, which sends its four pads over the three-line handshake
// as nibbles (ID 7), and the EA 4-Way Play, which connects port 1 to the pad port 2 selects.
#include "core/peripherals.h"
#include "core/port_devices.h"

#include "core/machine.h"

namespace {

// The packet after TH falls: $F $0 $0, the four ports' types (0 3-button, 1 6-button), then
// each pad's R L D U, Start A C B and, on a 6-button pad, Mode X Y Z, all active low.
uint8_t TeamPlayerNibble(int32_t port, uint32_t index) {
  const bool six = (CoreOptions & OptSixButtonFor(port)) != 0;
  if (index == 0) return 0xF;
  if (index < 3) return 0x0;
  if (index < 7) return six ? 1 : 0;
  const uint32_t perPad = six ? 3 : 2;
  const uint32_t pad = (index - 7) / perPad;
  if (pad >= 4) return 0xF;
  const uint32_t b = ~PadButtons[PortFirstPad(port) + static_cast<int32_t>(pad)];
  return static_cast<uint8_t>((b >> (4 * ((index - 7) % perPad))) & 0xF);
}

}  // namespace

uint8_t TeamPlayerLines(int32_t port, uint8_t pins) {
  // The tap answers every TR toggle at once: TL follows TR.
  const uint8_t tl = (pins & kLineTr) ? kLineTl : 0;
  // Idle (TH = 1) it answers $3: with the packet's first $F that is ID 7.
  const uint8_t nibble = (pins & kLineTh) ? 0x3 : TeamPlayerNibble(port, PortsState.Nibble[port]);
  return static_cast<uint8_t>(kLineTh | kLineTr | tl | nibble);
}

uint8_t Ea4WayLines(uint8_t pins) {
  // Port 2's data bits 6-4 select the pad: 0-3 pads 1-4, anything else none (D3-D0 = 0).
  const uint8_t data = Machine.IoPorts[2], control = Machine.IoPorts[5];
  const uint8_t select = static_cast<uint8_t>(((((data & control) | ~control) & 0x7F) >> 4) & 7);
  if (select >= 4) return kLineTh | kLineTr | kLineTl;
  const bool six = (CoreOptions & OptSixButton) != 0;
  return static_cast<uint8_t>(
      kLineTh | PadLines(PadButtons[select], six, Machine.Misc.PadPhase[0], pins & kLineTh));
}
