// The window system as the shell sees it: a message queue, repainting, message boxes, modal
// dialogs, the file dialog, the screen-saver inhibit and the single-instance check. Installed
// by the SDL back end for real use and by the headless back end for tests and headless runs.
#pragma once

#include <cstdint>
#include <string>

struct Dialog;
struct FileRequest;

enum class MessageKind : uint8_t {
  Quit,     // ends the message loop
  Close,    // the window is asked to close
  Destroy,  // the window is going away (destroyed from outside, display lost)
  KillFocus,
  Paint,
  KeyDown,      // Param = key code
  LButtonDown,  // X, Y = window-client coordinates in device pixels
  LButtonUp,
  Command,   // Param = command id
  DropFile,  // Path = the dropped file
};

struct Message {
  MessageKind Kind = MessageKind::Paint;
  uint32_t Param = 0;
  int32_t X = 0;
  int32_t Y = 0;
  std::string Path;
};

inline Message MakeMessage(MessageKind kind, uint32_t param = 0, int32_t x = 0, int32_t y = 0) {
  Message m;
  m.Kind = kind;
  m.Param = param;
  m.X = x;
  m.Y = y;
  return m;
}

struct PlatformOps {
  // Takes the next message without waiting; false when the queue is empty.
  bool (*PeekMessage)(Message* message);
  // Waits until a message may be pending, at most maxMs milliseconds.
  void (*WaitMessage)(uint32_t maxMs);
  // Shows the window as the shell last painted it (or display memory while a game runs).
  void (*Present)();
  void (*MessageBox)(const char* text);
  // Runs a modal dialog until its procedure ends it.
  void (*RunDialog)(Dialog& dialog);
  // The file-dialog kit: fills the request's file buffer and returns non-zero, or 0 on cancel.
  int32_t (*FileDialog)(int32_t save, FileRequest* request);
  void (*InhibitScreenSaver)(bool inhibit);
  // True when another instance's window was found and brought forward.
  bool (*ActivateOtherInstance)(const char* className, const char* title);
  // Makes the main window; false when it cannot be made.
  bool (*CreateMainWindow)();
};

void PlatformInstall(const PlatformOps* ops);
const PlatformOps& Platform();

// The posted-message queue both back ends share (PostMessage, SendMessage to self).
void PlatformPostMessage(const Message& message);
bool PlatformTakePosted(Message* message);
void PlatformClearPosted();
