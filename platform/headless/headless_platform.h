// The headless window system: messages come from a queue the caller fills, the screen is
// display memory in RAM, and dialogs, file dialogs and message boxes answer from scripts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

struct Dialog;

struct HeadlessPlatformRecord {
  // Called for each modal dialog; it acts on the dialog as a user would. None: cancelled.
  std::function<void(Dialog&)> DialogScript;
  // Paths the file dialog answers with, in order; an empty string or an empty list cancels.
  std::vector<std::string> FileAnswers;
  std::vector<std::string> MessageBoxes;  // texts shown
  std::vector<int32_t> FileDialogsShown;  // the save flag of each file dialog shown
  std::string LastFileProposed;           // the last request's proposed name and folder
  std::string LastFileFolder;
  std::string LastFileTitle;
  bool ScreenSaverInhibited = false;
  bool OtherInstanceRunning = false;
  bool WindowFails = false;
  uint32_t Presents = 0;
  uint32_t Waits = 0;
};

extern HeadlessPlatformRecord HeadlessPlatform;
extern const PlatformOps HeadlessPlatformOps;

// Back to a fresh record and an empty queue.
void HeadlessPlatformReset();
