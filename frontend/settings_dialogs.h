// The three settings dialogs' procedures: Key Settings (107), Display Settings (108) and
// Sound Settings (109).
#pragma once

#include <cstdint>
#include <string>

#include "frontend/dialog.h"

int32_t KeySettingsProc(Dialog& dialog, DialogMessage message, uint32_t param);
int32_t DisplaySettingsProc(Dialog& dialog, DialogMessage message, uint32_t param);
int32_t SoundSettingsProc(Dialog& dialog, DialogMessage message, uint32_t param);

// "..." for an unassigned key, else "0x%2x".
std::string KeyCodeText(uint32_t code);

// The rates of the Sound Settings list, by index.
constexpr int32_t kSampleRates[5] = {8000, 11025, 22050, 32000, 44100};
