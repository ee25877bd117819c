// What the SDL back end shares between its window, its screen drawing and its modal views.
#pragma once

#include <SDL.h>

#include <functional>

#include "platform/sdl/sdl_platform.h"

struct FileRequest;

// Runs frames of the window with `draw` adding the modal view's widgets, until it returns
// false. Returns false when the window was closed meanwhile (a Close has been posted).
bool SdlModalLoop(const std::function<bool()>& draw,
                  const std::function<void(const SDL_Event&)>& onEvent);

void SdlRunDialog(Dialog& dialog);
int32_t SdlFileDialog(int32_t save, FileRequest* request);
void SdlMessageBox(const char* text);

// Pixels per dialog unit at the window's scale.
float SdlDialogUnit();

// The front end's hooks, as last set.
const SdlShellHooks& SdlHooks();
