// Keyboard keys and game-controller buttons as the virtual-key codes the program stores.
#pragma once

#include <SDL.h>

#include <cstdint>

// 0 for a key with no code.
uint32_t SdlKeyCode(SDL_Keycode key);
uint32_t SdlControllerButtonCode(uint8_t button);
