// The window mode's command line: morvex [--device PROFILE] [--scale N] [--config FILE]
// [--gdb PORT] [ROM].
#pragma once

#include <cstdint>
#include <string>

struct WindowOptions {
  std::string Device;  // empty: the settings file's choice
  uint32_t Scale = 0;  // 0: the settings file's choice
  std::string Config;  // empty: the default settings file
  std::string Rom;     // empty: start idle
  int32_t GdbPort = -1;  // a GDB session on 127.0.0.1:GdbPort; -1: none
};

extern const char* const kWindowUsage;

// 0 with *options filled; 2 with *error set for a bad command line.
int32_t WindowParseArgs(int argc, char** argv, WindowOptions* options, std::string* error);
// The whole window mode; the program's exit status.
int WindowMain(int argc, char** argv);
