// The I/O chip's controller ports: the pins as the data and control registers drive them, the
// device behind each port answering on the others, the line changes that step the devices'
// protocols, the TH input that drives the VDP's HL line, and the "ports" save-state block.
#include "core/peripherals.h"
#include "core/port_devices.h"

#include <cstring>

#include "core/machine.h"
#include "vdp/timing.h"

PortDevice PortDevices[2] = {PortDevice::Pad, PortDevice::Pad};
MouseInputRecord MouseInput;
GunInputRecord GunInput = {-1, -1, 0};
PortsStateRecord PortsState;

namespace {

bool SixButton(int32_t port) {
  return (CoreOptions & OptSixButtonFor(port)) != 0;
}

// The pins: outputs at the level the data register gives them, inputs pulled up unless the
// device drives them.
uint8_t Pins(int32_t port) {
  const uint8_t data = Machine.IoPorts[1 + port], control = Machine.IoPorts[4 + port];
  return static_cast<uint8_t>(((data & control) | ~control) & 0x7F);
}

uint8_t DeviceLines(int32_t port, uint8_t pins) {
  switch (PortDevices[port]) {
    case PortDevice::Pad:
      return static_cast<uint8_t>(kLineTh | PadLines(PadButtons[PortFirstPad(port)],
                                                     SixButton(port), Machine.Misc.PadPhase[port],
                                                     pins & kLineTh));
    case PortDevice::TeamPlayer:
      return TeamPlayerLines(port, pins);
    case PortDevice::Ea4Way:
      return port == 0 ? Ea4WayLines(pins) : 0x7F;  // port 2 only selects
    case PortDevice::Mouse:
      return MouseLines(port, pins);
    case PortDevice::Menacer:
      return port == 1 ? MenacerLines(pins) : 0x7F;
    case PortDevice::Justifier:
      return port == 1 ? JustifierLines(pins) : 0x7F;
    case PortDevice::None:
      break;
  }
  return 0x7F;
}

// The handshake devices count TR toggles while TH is low; TH falling starts a packet.
void HandshakeStep(int32_t port, uint8_t before, uint8_t after) {
  uint8_t& n = PortsState.Nibble[port];
  if (after & kLineTh) {
    n = 0;
  } else if (before & kLineTh) {
    n = 0;
  } else if (((before ^ after) & kLineTr) && n < 0xFF) {
    ++n;
    // The mouse takes its counts when the packet is asked for, not when TH falls: an ID read
    // (TH low and high again, TR untouched) leaves the motion for the next packet.
    if (n == 1 && PortDevices[port] == PortDevice::Mouse) MouseLatch(port);
  }
}

void PinsChanged(int32_t port, uint8_t before, uint8_t after) {
  const bool thRises = !(before & kLineTh) && (after & kLineTh);
  switch (PortDevices[port]) {
    case PortDevice::Pad:
      if (thRises && SixButton(port)) ++Machine.Misc.PadPhase[port];
      break;
    case PortDevice::Ea4Way:
      if (port == 0) {
        if (thRises && SixButton(0)) ++Machine.Misc.PadPhase[0];
      } else {
        // Another pad comes onto port 1's lines, with its counter idle.
        const uint8_t select = static_cast<uint8_t>((after >> 4) & 7);
        if (select != PortsState.EaSelected) Machine.Misc.PadPhase[0] = 0;
        PortsState.EaSelected = select;
      }
      break;
    case PortDevice::TeamPlayer:
    case PortDevice::Mouse:
      HandshakeStep(port, before, after);
      break;
    case PortDevice::Justifier:
      if (port == 1) JustifierWrite(before, after);
      break;
    case PortDevice::Menacer:
    case PortDevice::None:
      break;
  }
}

// TH falls at the gun's light. As an input with control bit 7 set, it drives the VDP's HL line.
void GunLight(int32_t line) {
  PortsState.LightNow[1] = 1;
  if (PortDevices[1] == PortDevice::Justifier) {
    if (PortsState.LightLatched[1]) return;  // TH is already low: no new edge
    PortsState.LightLatched[1] = 1;
  }
  const uint8_t control = Machine.IoPorts[5];
  if ((control & 0x80) && !(control & kLineTh)) VdpHlInput(GunHvAt(line));
}

bool HasGun() {
  return PortDevices[1] == PortDevice::Menacer || PortDevices[1] == PortDevice::Justifier;
}

}  // namespace

int32_t PortPadCount(int32_t port) {
  switch (PortDevices[port]) {
    case PortDevice::TeamPlayer:
      return 4;
    case PortDevice::Ea4Way:
      return port == 0 ? 4 : 0;
    default:
      return 1;
  }
}

int32_t PortFirstPad(int32_t port) {
  return port == 0 ? 0 : PortPadCount(0);
}

uint8_t PortRead(int32_t port) {
  const uint8_t data = Machine.IoPorts[1 + port], control = Machine.IoPorts[4 + port];
  const uint8_t in = DeviceLines(port, Pins(port));
  // Output pins read back what the program wrote, and so does bit 7.
  return static_cast<uint8_t>((in & ~control & 0x7F) | (data & control & 0x7F) | (data & 0x80));
}

void PortDataWrite(int32_t port, uint8_t value) {
  const uint8_t before = Pins(port);
  Machine.IoPorts[1 + port] = value;
  if (SixButton(port)) Machine.Misc.PadTimeout[port] = 0;
  PinsChanged(port, before, Pins(port));
}

void PortControlWrite(int32_t port, uint8_t value) {
  const uint8_t before = Pins(port);
  Machine.IoPorts[4 + port] = value;
  PinsChanged(port, before, Pins(port));
}

void PortsLine(int32_t) {
  MiscState& misc = Machine.Misc;
  for (int32_t port = 0; port < 2; ++port) {
    // A 6-button pad's sequence returns to its first phase 26 lines after its last write.
    if (!SixButton(port)) continue;
    const uint8_t last = misc.PadTimeout[port];
    misc.PadTimeout[port] = static_cast<uint8_t>(last + 1);
    if (last > 25) misc.PadPhase[port] = 0;
  }
  PortsState.LightNow[1] = 0;  // the light pulse lasts to the end of its line
}

int32_t PortsLightMclk(int32_t line) {
  if (!HasGun() || !GunSeesLight(line)) return -1;
  // A pixel lasts 8 master cycles in 40-cell lines, 10 in 32-cell ones.
  return GunInput.X * ((Machine.Video.Reg[12] & 1) ? 8 : 10);
}

void PortsLight(int32_t line) {
  GunLight(line);
}

void PortsFastFrame() {
  Machine.Misc.PadPhase[0] = Machine.Misc.PadPhase[1] = 0;
}

void PortsFastChunk(int32_t firstLine, int32_t lines) {
  PortsState.LightNow[1] = 0;
  if (!HasGun() || GunInput.Y < firstLine || GunInput.Y >= firstLine + lines) return;
  if (GunSeesLight(GunInput.Y)) GunLight(GunInput.Y);
}

void PortsReset() {
  PortsState = PortsStateRecord{};
  PortsState.EaSelected = 7;
}

uint32_t PortsStateSize() {
  return sizeof(PortsStateRecord);
}

void PortsStateSave(StateWriter& out) {
  PortsStateRecord r = PortsState;
  r.MouseDx = static_cast<int16_t>(MouseInput.Dx);
  r.MouseDy = static_cast<int16_t>(MouseInput.Dy);
  out.Write(&r, sizeof(r));
}

bool PortsStateLoad(StateReader& in) {
  PortsStateRecord r;
  if (in.Left() < sizeof(r) || !in.Read(&r, sizeof(r))) return false;
  for (int32_t p = 0; p < 2; ++p) {
    if (r.LightLatched[p] > 1 || r.LightNow[p] > 1 || r.MouseFlags[p] > 0xF ||
        r.MouseButtons[p] > 0xF)
      return false;
  }
  if (r.EaSelected > 7) return false;
  PortsState = r;
  MouseInput.Dx = r.MouseDx;
  MouseInput.Dy = r.MouseDy;
  return true;
}

void PortsStateMissing() {
  PortsReset();
}
