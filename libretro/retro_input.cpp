// The libretro core's controllers and cheats: the controller types per port, polling the pads
// (players 1-8 in the console's numbering, core/peripherals.h), RetroArch's mouse and light
// gun, and the cheat codes by index.
#include "libretro/retro_input.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/cheats.h"
#include "core/machine.h"
#include "core/peripherals.h"

namespace {

// One table serves both directions: RetroInputPoll asks the front end for id and ORs bit into the
// pad's state, and RetroInputDescribe sends id with name as the label shown to the player. A row
// added to kButtons reaches both.
struct ButtonMap {
  unsigned id;
  uint32_t bit;
  const char* name;
};
// A modern pad's face buttons in the console's order: bottom row A B C, top row X Y Z.
constexpr ButtonMap kButtons[] = {
    {RETRO_DEVICE_ID_JOYPAD_UP, PadUp, "Up"},
    {RETRO_DEVICE_ID_JOYPAD_DOWN, PadDown, "Down"},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, PadLeft, "Left"},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, PadRight, "Right"},
    {RETRO_DEVICE_ID_JOYPAD_Y, PadA, "A"},
    {RETRO_DEVICE_ID_JOYPAD_B, PadB, "B"},
    {RETRO_DEVICE_ID_JOYPAD_A, PadC, "C"},
    {RETRO_DEVICE_ID_JOYPAD_L, PadX, "X"},
    {RETRO_DEVICE_ID_JOYPAD_X, PadY, "Y"},
    {RETRO_DEVICE_ID_JOYPAD_R, PadZ, "Z"},
    {RETRO_DEVICE_ID_JOYPAD_START, PadStart, "Start"},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, PadMode, "Mode"},
};
// Twelve rows, so RetroInputDescribe's array holds 8 * 12 + 1 = 97 entries with its terminator.
constexpr size_t kButtonCount = sizeof(kButtons) / sizeof(kButtons[0]);

// The front end's raw choices, kept apart from PortDevices because RetroInputApply may overrule
// them there. They outlast an unloaded game; only RetroInputReset puts them back.
unsigned Devices[kRetroPlayers];
std::vector<std::string> Cheats;  // by the front end's index; empty when disabled

bool IsGun(unsigned d) {
  return d == kRetroMenacer || d == kRetroJustifier;
}

// Ports count from 0 here, so the guns work in the console's second port alone; chosen elsewhere
// they leave the port empty. An unknown type becomes a pad.
PortDevice MachineDevice(unsigned port, unsigned d) {
  switch (d) {
    case kRetroTeamPlayer:
      return PortDevice::TeamPlayer;
    case kRetroEa4Way:
      return PortDevice::Ea4Way;
    case kRetroMouse:
      return PortDevice::Mouse;
    case kRetroMenacer:
      return port == 1 ? PortDevice::Menacer : PortDevice::None;
    case kRetroJustifier:
      return port == 1 ? PortDevice::Justifier : PortDevice::None;
    case RETRO_DEVICE_NONE:
      return PortDevice::None;
    default:
      return PortDevice::Pad;  // the pads and plain RETRO_DEVICE_JOYPAD
  }
}

// The gun's aim from RetroArch's light gun: screen coordinates -0x7FFF..0x7FFF over the picture.
void PollGun(retro_input_state_t input, unsigned port) {
  // Off the screen the aim stays at -1, -1, while the buttons below are still read.
  GunInputRecord g{-1, -1, 0};
  // Bit 0 of register 12 selects the wide mode, so the aim is scaled to the picture's present
  // width.
  const int32_t width = (Machine.Video.Reg[12] & 1) ? 320 : 256;
  const bool off = input(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN);
  const int32_t sx = input(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X);
  const int32_t sy = input(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y);
  // At width 320, sx = -0x7FFF gives 0, sx = 0 gives 32767 * 320 / 65534 = 160, and sx = 0x7FFF
  // gives 320, which min brings back to 319. An input of -0x8000 makes -320 / 65534, which
  // truncates to 0.
  if (!off) {
    // The screen's centre (0, 0) is the picture's centre pixel; the far edges stay on it.
    g.X = std::min((sx + 0x7FFF) * width / 0xFFFE, width - 1);
    g.Y = std::min((sy + 0x7FFF) * 224 / 0xFFFE, 223);
  }
  struct {
    unsigned id;
    uint8_t bit;
  } const kGunButtons[] = {{RETRO_DEVICE_ID_LIGHTGUN_TRIGGER, GunTrigger},
                           {RETRO_DEVICE_ID_LIGHTGUN_AUX_A, GunA},
                           {RETRO_DEVICE_ID_LIGHTGUN_AUX_B, GunB},
                           {RETRO_DEVICE_ID_LIGHTGUN_AUX_C, GunC},
                           {RETRO_DEVICE_ID_LIGHTGUN_START, GunStart}};
  for (const auto& b : kGunButtons)
    if (input(port, RETRO_DEVICE_LIGHTGUN, 0, b.id)) g.Buttons |= b.bit;
  // Replaced as a whole, so neither a released button nor an old aim lingers from the last poll.
  GunInput = g;
}

// Movement is added to what MouseInput already holds, whereas the buttons are replaced by this
// poll's state.
void PollMouse(retro_input_state_t input, unsigned port) {
  MouseInput.Dx += input(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_X);
  MouseInput.Dy += input(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_Y);
  uint8_t b = 0;
  if (input(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT)) b |= MouseLeft;
  if (input(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_RIGHT)) b |= MouseRight;
  if (input(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_MIDDLE)) b |= MouseMiddle;
  // The mouse's Start button is the port's pad Start.
  if (input(port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START)) b |= MouseStart;
  MouseInput.Buttons = b;
}

// The machine's list is cleared and filled again from Cheats, so a changed or disabled code leaves
// nothing behind. A refused code stays in Cheats and is tried and logged again at each rebuild; a
// null log only silences the warning.
void RebuildCheats(RetroLogFn log) {
  CheatsClear();
  for (size_t i = 0; i < Cheats.size(); ++i) {
    if (Cheats[i].empty()) continue;
    std::string bad;
    if (!CheatsAdd(Cheats[i], &bad) && log)
      log(RETRO_LOG_WARN, "Morvex: cheat %u refused, not a Game Genie or Action Replay code: %s",
          static_cast<unsigned>(i), bad.c_str());
  }
}

}  // namespace

// The tables are static so that the pointers handed over outlive the call. The counts in kPorts
// must match the tables' rows, and its {nullptr, 0} entry ends the list. Only the second port
// offers the guns, in step with MachineDevice.
void RetroInputDeclare(retro_environment_t environment) {
  static const retro_controller_description kConsolePort1[] = {
      {"Pad, 3 buttons", kRetroPadThreeButton},
      {"Pad, 6 buttons", kRetroPadSixButton},
      {"Team Player", kRetroTeamPlayer},
      {"EA 4-Way Play", kRetroEa4Way},
      {"Mouse", kRetroMouse},
      {"None", RETRO_DEVICE_NONE},
  };
  static const retro_controller_description kConsolePort2[] = {
      {"Pad, 3 buttons", kRetroPadThreeButton},
      {"Pad, 6 buttons", kRetroPadSixButton},
      {"Team Player", kRetroTeamPlayer},
      {"EA 4-Way Play", kRetroEa4Way},
      {"Mouse", kRetroMouse},
      {"Menacer", kRetroMenacer},
      {"Justifier", kRetroJustifier},
      {"None", RETRO_DEVICE_NONE},
  };
  // Players 3-8: the pads of a multitap.
  static const retro_controller_description kTapPads[] = {
      {"Pad, 3 buttons", kRetroPadThreeButton},
      {"Pad, 6 buttons", kRetroPadSixButton},
      {"None", RETRO_DEVICE_NONE},
  };
  static const retro_controller_info kPorts[kRetroPlayers + 1] = {
      {kConsolePort1, 6}, {kConsolePort2, 8}, {kTapPads, 3}, {kTapPads, 3}, {kTapPads, 3},
      {kTapPads, 3},      {kTapPads, 3},      {kTapPads, 3}, {nullptr, 0}};
  environment(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info*>(kPorts));
}

void RetroInputDescribe(retro_environment_t environment) {
  static retro_input_descriptor descriptors[kRetroPlayers * kButtonCount + 1];
  size_t n = 0;
  for (unsigned port = 0; port < kRetroPlayers; ++port)
    for (const ButtonMap& b : kButtons)
      descriptors[n++] = {port, RETRO_DEVICE_JOYPAD, 0, b.id, b.name};
  // The null description marks the end of the list for the front end.
  descriptors[n] = {0, 0, 0, 0, nullptr};
  environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, descriptors);
}

// Stores the choice unchecked, since MachineDevice copes with unknown types; a port from 8 up is
// ignored. For players 3-8 the choice only decides whether RetroInputPoll reads the pad.
void RetroInputSetDevice(unsigned port, unsigned device) {
  if (port >= kRetroPlayers) return;
  Devices[port] = device;
  RetroInputApply();
}

// Derives PortDevices and the six-button bits from Devices, which it leaves alone: when the EA
// 4-Way Play is deselected, the other port's own choice returns. It must run after FreshMachine,
// which assigns CoreOptions anew and so drops these bits.
void RetroInputApply() {
  for (unsigned port = 0; port < 2; ++port) {
    PortDevices[port] = MachineDevice(port, Devices[port]);
    // Plain RETRO_DEVICE_JOYPAD differs from the three-button subclass, so it counts as a
    // six-button pad, as do the multitaps.
    const bool three = Devices[port] == kRetroPadThreeButton || Devices[port] == RETRO_DEVICE_NONE;
    if (three)
      CoreOptions &= ~OptSixButtonFor(static_cast<int32_t>(port));
    else
      CoreOptions |= OptSixButtonFor(static_cast<int32_t>(port));
  }
  // The EA 4-Way Play needs both ports: chosen on either, it has both.
  if (PortDevices[0] == PortDevice::Ea4Way || PortDevices[1] == PortDevice::Ea4Way)
    PortDevices[0] = PortDevices[1] = PortDevice::Ea4Way;
}

// Changes only the held choices and codes; the machine's ports follow at the next RetroInputApply.
void RetroInputReset() {
  for (unsigned& d : Devices) d = kRetroPadSixButton;
  Cheats.clear();
}

// Runs before CoreFrame, so the frame sees this poll's input. Without a callback, or with no
// device on the port, a pad reads as fully released. Devices is indexed by pad, so kMaxPads must
// not exceed kRetroPlayers.
void RetroInputPoll(retro_input_state_t input) {
  for (int32_t pad = 0; pad < kMaxPads; ++pad) {
    const unsigned port = static_cast<unsigned>(pad);
    uint32_t buttons = 0;
    if (input && Devices[port] != RETRO_DEVICE_NONE) {
      for (const ButtonMap& b : kButtons)
        if (input(port, RETRO_DEVICE_JOYPAD, 0, b.id)) buttons |= b.bit;
    }
    PadButtons[pad] = buttons;
  }
  if (!input) return;
  for (unsigned port = 0; port < 2; ++port) {
    if (Devices[port] == kRetroMouse) PollMouse(input, port);
  }
  if (IsGun(Devices[1])) PollGun(input, 1);
}

// Indexes from 1024 up are dropped, which bounds the list. Index 5 on an empty list makes six
// entries, the first five empty and skipped by RebuildCheats. Disabling a code, or passing null,
// empties its entry without moving the others.
void RetroCheatSet(unsigned index, bool enabled, const char* code, RetroLogFn log) {
  if (index >= 1024) return;
  if (Cheats.size() <= index) Cheats.resize(index + 1);
  Cheats[index] = enabled && code ? code : "";
  RebuildCheats(log);
}

void RetroCheatReset() {
  Cheats.clear();
  CheatsClear();
}

// Cheats is not cleared at unload, so codes set earlier reach the next game too.
void RetroCheatsApply(RetroLogFn log) {
  RebuildCheats(log);
}
