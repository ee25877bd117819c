// The libretro core's controllers and cheats: the types each port offers (pads, the multitaps,
// the mouse, the light guns; up to 8 players), the front end's input polled into the machine's
// ports each frame, and retro_cheat_set's codes.
#pragma once

#include <libretro-common/libretro.h>

#include <cstdint>

// The controller types, as retro_set_controller_port_device names them.
constexpr unsigned kRetroPadThreeButton = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 0);
constexpr unsigned kRetroPadSixButton = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 1);
constexpr unsigned kRetroTeamPlayer = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 2);
constexpr unsigned kRetroEa4Way = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 3);
constexpr unsigned kRetroMouse = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_MOUSE, 0);
constexpr unsigned kRetroMenacer = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_LIGHTGUN, 0);
constexpr unsigned kRetroJustifier = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_LIGHTGUN, 1);
constexpr unsigned kRetroPlayers = 8;

// Every port's types (SET_CONTROLLER_INFO) and the pads' button descriptors.
void RetroInputDeclare(retro_environment_t environment);
void RetroInputDescribe(retro_environment_t environment);
// The front end's choice for a port (players 1-8); ports 1 and 2 choose the console's devices.
void RetroInputSetDevice(unsigned port, unsigned device);
// The machine's ports as the choices say (after a fresh machine and after each choice).
void RetroInputApply();
// Back to two 6-button pads (retro_init).
void RetroInputReset();
// Reads the front end's input for the frame into the pads, the mouse and the gun.
void RetroInputPoll(retro_input_state_t input);

// retro_cheat_set / retro_cheat_reset: the codes by index; a refused code is logged.
using RetroLogFn = void (*)(retro_log_level level, const char* format, ...);
void RetroCheatSet(unsigned index, bool enabled, const char* code, RetroLogFn log);
void RetroCheatReset();
// Puts the codes held into a fresh machine (after a game is loaded).
void RetroCheatsApply(RetroLogFn log);
