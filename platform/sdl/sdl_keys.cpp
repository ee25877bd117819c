// The usual virtual-key codes for keyboard keys; the device's buttons for the application keys
// A, S, D and F (0xC1-0xC4) and for a game controller's d-pad and buttons.
#include "platform/sdl/sdl_keys.h"

#include "platform/keys.h"

// Turns SDL key symbols and controller buttons into the virtual-key codes kept in the key table.
// SdlKeyCode tries a switch of single cases first and then maps letters, digits, function keys and
// number-pad digits by their offset within a run. That order matters, since d, f and s lie inside
// the b to z run but stand for device buttons. Both functions return 0 for input without a code,
// which callers take as nothing to report.
uint32_t SdlKeyCode(SDL_Keycode key) {
  switch (key) {
    case SDLK_a:
      return VkApp1;
    case SDLK_s:
      return VkApp2;
    case SDLK_d:
      return VkApp3;
    case SDLK_f:
      return VkApp4;
    case SDLK_UP:
      return VkUp;
    case SDLK_DOWN:
      return VkDown;
    case SDLK_LEFT:
      return VkLeft;
    case SDLK_RIGHT:
      return VkRight;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return VkReturn;
    case SDLK_ESCAPE:
      return VkEscape;
    case SDLK_SPACE:
      return VkSpace;
    case SDLK_BACKSPACE:
      return 0x08;
    case SDLK_TAB:
      return 0x09;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return 0x10;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return 0x11;
    case SDLK_LALT:
    case SDLK_RALT:
      return 0x12;
    case SDLK_PAGEUP:
      return 0x21;
    case SDLK_PAGEDOWN:
      return 0x22;
    case SDLK_END:
      return 0x23;
    case SDLK_HOME:
      return 0x24;
    case SDLK_INSERT:
      return 0x2D;
    case SDLK_DELETE:
      return 0x2E;
    case SDLK_SEMICOLON:
      return 0xBA;
    case SDLK_EQUALS:
      return 0xBB;
    case SDLK_COMMA:
      return 0xBC;
    case SDLK_MINUS:
      return 0xBD;
    case SDLK_PERIOD:
      return 0xBE;
    case SDLK_SLASH:
      return 0xBF;
    default:
      break;
  }
  // The run starts at b because a is handled above, but offsets still count from a: q gives 0x41 +
  // 16 = 0x51.
  if (key >= SDLK_b && key <= SDLK_z) return 0x41 + static_cast<uint32_t>(key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return 0x30 + static_cast<uint32_t>(key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + static_cast<uint32_t>(key - SDLK_F1);
  // SDL places pad 0 after pad 9, so it needs its own test below. Pad 5 gives 0x61 + 4 = 0x65.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 0x61 + static_cast<uint32_t>(key - SDLK_KP_1);
  if (key == SDLK_KP_0) return 0x60;
  return 0;
}

// Buttons share codes with keyboard keys, such as button A with the a key. PlatformSetKey counts
// presses per code, so letting go of one does not release the other.
uint32_t SdlControllerButtonCode(uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return VkUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return VkDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return VkLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return VkRight;
    case SDL_CONTROLLER_BUTTON_A:
      return VkApp1;
    case SDL_CONTROLLER_BUTTON_B:
      return VkApp2;
    case SDL_CONTROLLER_BUTTON_X:
      return VkApp3;
    case SDL_CONTROLLER_BUTTON_START:
      return VkReturn;
    case SDL_CONTROLLER_BUTTON_BACK:
      return VkEscape;
    default:
      return 0;
  }
}
