// The light guns on port 2: the Menacer (its receiver reports the buttons, active high, and
// pulls TH low when the gun sees the beam) and the Justifier (TL enables a gun, TR picks the
// blue or the pink one; TH holds the light until TL goes high). The light is seen as the beam
// passes the aimed pixel; TH then drives the VDP's HL line (core/ports.cpp).
#include "core/peripherals.h"
#include "core/port_devices.h"

#include "core/machine.h"

bool GunSeesLight(int32_t line) {
  const GunInputRecord& g = GunInput;
  const int32_t width = (Machine.Video.Reg[12] & 1) ? 320 : 256;
  if (g.X < 0 || g.Y < 0 || g.X >= width || line != g.Y) return false;
  // The Menacer reports no light on the top 8 lines.
  if (PortDevices[1] == PortDevice::Menacer && line < 8) return false;
  if (PortDevices[1] == PortDevice::Justifier) {
    // Only the enabled blue gun (TL = 0, TR = 0) sees anything; the pink one is not plugged in.
    const uint8_t data = Machine.IoPorts[2], control = Machine.IoPorts[5];
    const uint8_t pins = ((data & control) | ~control) & 0x7F;
    if (pins & (kLineTl | kLineTr)) return false;
  }
  return true;
}

uint16_t GunHvAt(int32_t line) {
  // The H counter counts pixels from the first of the line; the byte read is its bits 8-1.
  return static_cast<uint16_t>(((line & 0xFF) << 8) | ((GunInput.X >> 1) & 0xFF));
}

uint8_t MenacerLines(uint8_t) {
  const uint8_t b = GunInput.Buttons;
  // D0 B (the trigger too: the receiver has four button bits), D1 A, D2 C, D3 Start.
  const uint8_t d =
      static_cast<uint8_t>(((b & (GunB | GunTrigger)) ? 1 : 0) | ((b & GunA) ? 2 : 0) |
                           ((b & GunC) ? 4 : 0) | ((b & GunStart) ? 8 : 0));
  return static_cast<uint8_t>((PortsState.LightNow[1] ? 0 : kLineTh) | kLineTr | kLineTl | d);
}

uint8_t JustifierLines(uint8_t pins) {
  // A gun answers only while enabled; the pink gun is absent, so its lines float high.
  if (pins & (kLineTl | kLineTr)) return 0x7F;
  const uint8_t b = GunInput.Buttons;
  // D0 trigger, D1 Start (active low), D2 the light as it is now, D3 low: a gun is there.
  uint8_t d = 0;
  if (!(b & GunTrigger)) d |= 1;
  if (!(b & GunStart)) d |= 2;
  if (!PortsState.LightNow[1]) d |= 4;
  return static_cast<uint8_t>((PortsState.LightLatched[1] ? 0 : kLineTh) | kLineTr | kLineTl | d);
}

void JustifierWrite(uint8_t before, uint8_t after) {
  // TL going high clears the latched light.
  if (!(before & kLineTl) && (after & kLineTl)) PortsState.LightLatched[1] = 0;
}
