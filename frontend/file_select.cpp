// "Load Rom..." and the state-file commands over the file dialog.
#include "frontend/file_select.h"

#include "core/save_state.h"
#include "frontend/machine_files.h"
#include "frontend/session.h"
#include "frontend/settings.h"
#include "frontend/shell.h"
#include "platform/platform.h"

int32_t ShowFileDialog(int32_t save, FileRequest* request) {
  return Platform().FileDialog(save, request);
}

namespace {

// The folder part of a chosen path; unchanged when it has no separator.
void RememberFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return;
  AppSettings.RomInitDir = path.substr(0, slash);
}

}  // namespace

void OpenRomPath(const std::string& path) {
  // The running game stays when its battery RAM cannot be written (the user is told).
  if (!ShellUnloadGame()) return;
  RememberFolder(path);
  ShellEnableGameCommands();
  RomPath = path;
  GameStart();
  // The window is repainted for its new state: the keypad of a running game, else the idle
  // screen after a failed start.
  ShellPaint();
}

void OpenRomCommand() {
  FileRequest request;
  request.Filter = {
      {"Rom Files (*.bin;*.gen;*.smd;*.mdx;*.zip;*.rar)", "*.bin;*.gen;*.smd;*.mdx;*.zip;*.rar"},
      {"All Files (*.*)", "*.*"}};
  request.InitialDir = AppSettings.RomInitDir;
  request.Title = "Open ROM";
  request.Flags = kOfnExplorer;
  const int32_t chosen = ShowFileDialog(0, &request);
  Platform().Present();
  if (!chosen) return;
  OpenRomPath(request.File);
}

int32_t StateFileCommand(int32_t load) {
  FileRequest request;
  request.Filter = {{"MD State Files", "*.mds"}};
  request.File = load ? "" : "State.mds";
  request.InitialDir = AppSettings.RomInitDir;
  request.DefaultExt = "mds";
  const int32_t chosen = ShowFileDialog(load ? 0 : 1, &request);
  Platform().Present();
  if (!chosen) return 1;
  std::string why;
  const int32_t result = GameStateFile(load, request.File, &why);
  if (!load && result != 0)
    Platform().MessageBox((std::string(kStateFailedText) + "\n" + request.File + ": " + why).c_str());
  if (load && result == StateOtherCartridge) Platform().MessageBox(kStateOtherCartText);
  return result;
}
