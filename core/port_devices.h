// Inside the controller ports: the state the devices keep between accesses and the
// operations each device file provides to core/ports.cpp. Line levels are the port's seven
// pins as data bits 6-0 (TH, TR, TL, D3-D0); pins nobody drives read high (pull-ups).
#pragma once

#include <cstdint>

struct PortsStateRecord {
  uint8_t Nibble[2];        // handshake devices: nibbles stepped since TH fell
  uint8_t EaSelected;       // EA 4-Way Play: the selection port 2 last made, whose change
                            // idles the 6-button counter
  uint8_t LightLatched[2];  // Justifier: TH held low from the light until TL goes high
  uint8_t LightNow[2];      // the light pulse of the current line
  uint8_t MouseFlags[2];    // the mouse packet latched when TH fell
  uint8_t MouseButtons[2];
  uint8_t MouseX[2];
  uint8_t MouseY[2];
  uint8_t Reserved15;
  int16_t MouseDx;  // motion the host gave not yet sent
  int16_t MouseDy;
  uint8_t Reserved20[12];
};
static_assert(sizeof(PortsStateRecord) == 32);
extern PortsStateRecord PortsState;

constexpr uint8_t kLineTh = 0x40, kLineTr = 0x20, kLineTl = 0x10;

// A pad: bits 5-0 (TR, TL, D3-D0) by TH and the 6-button phase.
uint8_t PadLines(uint32_t buttons, bool sixButton, uint8_t phase, bool thHigh);

// The three-line handshake's nibble and TL for the devices that speak it.
uint8_t TeamPlayerLines(int32_t port, uint8_t pins);
uint8_t MouseLines(int32_t port, uint8_t pins);
void MouseLatch(int32_t port);
// The EA 4-Way Play: port 1 answers as the pad port 2's lines select.
uint8_t Ea4WayLines(uint8_t pins);
// The guns on port 2.
uint8_t MenacerLines(uint8_t pins);
uint8_t JustifierLines(uint8_t pins);
void JustifierWrite(uint8_t before, uint8_t after);
// Whether the gun sees light at (x, y) now, and the HV counter value the beam has there.
bool GunSeesLight(int32_t line);
uint16_t GunHvAt(int32_t line);
