// File selection: the open and save dialogs of the file-dialog kit, "Load Rom..." and the
// state-file commands.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_dialog.h"

// Non-zero when the user chose a file (its full path is then in request->File).
int32_t ShowFileDialog(int32_t save, FileRequest* request);
void OpenRomCommand();
// 0 on success, 1 when cancelled or the file cannot be opened or is refused.
int32_t StateFileCommand(int32_t load);
// Starts the cartridge at path as a successful "Load Rom..." choice does, its folder becoming
// the one the Open ROM dialog starts in (the command line and a dropped file use it too).
void OpenRomPath(const std::string& path);
