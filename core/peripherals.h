// The controller ports as the I/O chip sees them: what is plugged into each port, the host's
// input for it (pads, the mouse, the light gun), the data and control registers' effect on the
// devices, the frame loops' hooks (6-button timeouts, the gun's light), and the "ports"
// save-state block with the devices' protocol state.
#pragma once

#include <cstdint>

#include "core/state_buffer.h"

// What each port has. A pad has 3 or 6 buttons as OptSixButton / OptSixButtonPad2 say; the
// pads of a multitap take the port's bit too. The EA 4-Way Play sits on both ports at once;
// the light guns need port 2.
enum class PortDevice : uint8_t { Pad, TeamPlayer, Ea4Way, Mouse, Menacer, Justifier, None };
extern PortDevice PortDevices[2];  // the host's choice, kept across resets, not saved

// The host's pad numbering: port 1's device takes the first pads (four for a multitap, one
// otherwise), port 2's the next, so without a multitap pad 1 is port 1's and pad 2 port 2's.
// PadButtons (core/machine.h) is indexed by these numbers. The EA 4-Way Play's pads are 1-4.
int32_t PortFirstPad(int32_t port);
int32_t PortPadCount(int32_t port);

// The mouse: motion since the last packet (right and down positive) and buttons held.
struct MouseInputRecord {
  int32_t Dx;
  int32_t Dy;
  uint8_t Buttons;  // Mouse* bits
};
enum : uint8_t { MouseLeft = 1, MouseRight = 2, MouseMiddle = 4, MouseStart = 8 };
extern MouseInputRecord MouseInput;

// The light gun (Menacer or the Justifier's blue gun): where it aims, in native pixels of the
// picture (off screen when either is negative), and its buttons.
struct GunInputRecord {
  int32_t X;
  int32_t Y;
  uint8_t Buttons;  // Gun* bits
};
enum : uint8_t { GunTrigger = 1, GunA = 2, GunB = 4, GunC = 8, GunStart = 16 };
extern GunInputRecord GunInput;

// The I/O chip's data register of port 0 or 1 as a read answers it, and the writes to the data
// and control registers (stored, and passed on to the device as line changes).
uint8_t PortRead(int32_t port);
void PortDataWrite(int32_t port, uint8_t value);
void PortControlWrite(int32_t port, uint8_t value);

// The accurate loop: at the start of each line (6-button timeouts and the gun's light pulse).
void PortsLine(int32_t line);
// Master cycles into visible line `line` at which the beam passes the gun's aim, or -1 when
// the gun sees no light on it; PortsLight then signals the light there.
int32_t PortsLightMclk(int32_t line);
void PortsLight(int32_t line);
// The fast loop: once a frame after the blanking slice (timeouts), and before each chunk of
// visible lines, from its first line (the light, if the aim lies in the chunk).
void PortsFastFrame();
void PortsFastChunk(int32_t firstLine, int32_t lines);

// The devices' protocol state back to idle (CoreReset).
void PortsReset();

// The "ports" tagged block: multitap and mouse nibble positions, the mouse's latched packet,
// the EA selection and the guns' light latches.
uint32_t PortsStateSize();
void PortsStateSave(StateWriter& out);
bool PortsStateLoad(StateReader& in);
void PortsStateMissing();
