// What the shell tells the desktop window about itself: the window's contents, its resources
// and the dialog manager's handling of the user's actions.
#pragma once

#include "platform/sdl/sdl_platform.h"

SdlShellHooks ShellWindowHooks();
