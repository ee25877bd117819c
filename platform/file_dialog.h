// The file-dialog request: what the open and save dialogs are asked to show and where the
// chosen path goes. Paths are UTF-8 of any length and are never truncated.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct FileRequest {
  void* Owner = nullptr;
  // Pairs of description and patterns ("*.bin;*.gen"), shown in order.
  std::vector<std::pair<std::string, std::string>> Filter;
  uint32_t FilterIndex = 0;
  std::string File;  // in: the proposed name; out: the chosen full path
  std::string InitialDir;
  std::string Title;       // empty: the dialog's own
  std::string DefaultExt;  // appended to a typed name without an extension
  uint32_t Flags = 0;
};

constexpr uint32_t kOfnExplorer = 0x80000;

// Whether name matches one of the ';'-separated patterns ("*" and "?" wildcards, letters
// compared without regard to case).
bool FileNameMatches(const std::string& name, const std::string& patterns);
