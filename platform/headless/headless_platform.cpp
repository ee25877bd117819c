// The headless window system.
#include "platform/headless/headless_platform.h"

#include "platform/file_dialog.h"

// Stands in for a real window system by recording what the shell asks for and replying from values
// set beforehand. Messages do not start here: Peek drains the shared posted queue, so a caller
// drives a run by posting them. The other operations read or write the one global record, which
// keeps its contents until HeadlessPlatformReset replaces it.
HeadlessPlatformRecord HeadlessPlatform;

namespace {

bool Peek(Message* message) {
  return PlatformTakePosted(message);
}
void Wait(uint32_t) {
  ++HeadlessPlatform.Waits;
}
void Present() {
  ++HeadlessPlatform.Presents;
}
void ShowMessageBox(const char* text) {
  HeadlessPlatform.MessageBoxes.push_back(text);
}

void RunDialog(Dialog& dialog) {
  if (HeadlessPlatform.DialogScript) HeadlessPlatform.DialogScript(dialog);
}

int32_t FileDialog(int32_t save, FileRequest* request) {
  HeadlessPlatform.FileDialogsShown.push_back(save);
  HeadlessPlatform.LastFileProposed = request->File;
  HeadlessPlatform.LastFileFolder = request->InitialDir;
  HeadlessPlatform.LastFileTitle = request->Title;
  if (HeadlessPlatform.FileAnswers.empty()) return 0;
  std::string answer = HeadlessPlatform.FileAnswers.front();
  // The answer is used up even when it is empty, so a scripted cancel affects one dialog: with ""
  // and then "x.bin" queued, the first call returns 0 and the second fills in x.bin.
  HeadlessPlatform.FileAnswers.erase(HeadlessPlatform.FileAnswers.begin());
  if (answer.empty()) return 0;
  request->File = answer;
  return 1;
}

void Inhibit(bool inhibit) {
  HeadlessPlatform.ScreenSaverInhibited = inhibit;
}
bool OtherInstance(const char*, const char*) {
  return HeadlessPlatform.OtherInstanceRunning;
}
bool MakeWindow() {
  return !HeadlessPlatform.WindowFails;
}

}  // namespace

const PlatformOps HeadlessPlatformOps = {
    Peek, Wait, Present, ShowMessageBox, RunDialog, FileDialog, Inhibit, OtherInstance, MakeWindow};

void HeadlessPlatformReset() {
  HeadlessPlatform = HeadlessPlatformRecord{};
  PlatformClearPosted();
}
