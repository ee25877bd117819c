// The installed window-system back end and the queue of posted messages.
#include "platform/platform.h"

#include <deque>

namespace {

// Keeps the shell apart from any one window system by sending its calls through a table of
// functions that can be swapped. Until a table is installed, or after a null one is, the
// NoPlatform stubs answer, so Platform() has a table to return. The posted queue is separate from
// the table, so waiting messages survive a change of back end.
std::deque<Message> Posted;

bool NoPeek(Message* message) {
  return PlatformTakePosted(message);
}
void NoWait(uint32_t) {}
void NoPresent() {}
void NoMessageBox(const char*) {}
void NoDialog(Dialog&) {}
int32_t NoFileDialog(int32_t, FileRequest*) {
  return 0;
}
void NoInhibit(bool) {}
bool NoOtherInstance(const char*, const char*) {
  return false;
}
bool NoWindow() {
  return true;
}

const PlatformOps NoPlatform = {NoPeek,       NoWait,    NoPresent,       NoMessageBox, NoDialog,
                                NoFileDialog, NoInhibit, NoOtherInstance, NoWindow};
const PlatformOps* Installed = &NoPlatform;

}  // namespace

void PlatformInstall(const PlatformOps* ops) {
  Installed = ops ? ops : &NoPlatform;
}
const PlatformOps& Platform() {
  return *Installed;
}

void PlatformPostMessage(const Message& message) {
  Posted.push_back(message);
}
bool PlatformTakePosted(Message* message) {
  if (Posted.empty()) return false;
  *message = std::move(Posted.front());
  Posted.pop_front();
  return true;
}
void PlatformClearPosted() {
  Posted.clear();
}
