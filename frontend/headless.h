// The headless mode: the command line of `morvex --headless`, the pad script, and the run
// from loading the cartridge to the summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Pad 1's buttons by frame: each change holds from its frame (counted from 1) until the next.
struct PadScript {
  struct Change {
    uint32_t frame;
    uint32_t buttons;  // PadButtons bits
  };
  std::vector<Change> changes;  // frames strictly increasing
};

// Lines "FRAME BUTTONS", BUTTONS being names of UP DOWN LEFT RIGHT A B C X Y Z START MODE
// joined by '+', or '-' for none; '#' starts a comment. Returns false with a message naming
// the line when the text cannot be read.
bool PadScriptParse(const std::string& text, PadScript* script, std::string* error);
// The buttons held during the given frame.
uint32_t PadScriptButtons(const PadScript& script, uint32_t frame);

enum class HeadlessRegion : uint8_t { Header, Ntsc, Pal };

struct HeadlessFrameAt {
  uint32_t frame;
  std::string path;
};

// Everything the command line can ask for. Values not given keep the settings' defaults.
struct HeadlessOptions {
  uint32_t frames = 600;
  bool fast = false;
  uint32_t rate = 0;  // 0: the settings' rate
  bool mono = false;
  bool noSound = false;
  bool noZ80 = false;
  bool threeButton = false;
  HeadlessRegion region = HeadlessRegion::Header;
  std::string device = "pocketpc";
  std::string inputPath;
  PadScript input;
  std::string frameOut;
  std::vector<HeadlessFrameAt> frameAt;
  std::string screenshot;
  std::string wav;
  std::string vgmOut;
  std::string saveState;
  std::string loadState;
  std::string srm;
  std::string config;
  bool bench = false;
  int32_t gdbPort = -1;  // -1: no GDB session
  std::string rom;
  std::vector<std::string> given;  // the options named on the command line, in order
};

// Exit status of the headless mode.
enum : int {
  kHeadlessOk = 0,
  kHeadlessLoadFailed = 1,
  kHeadlessBadArguments = 2,
  kHeadlessFileFailed = 3,
};

// The usage lines of the headless mode.
const char* HeadlessUsage();

// Parses the whole command line (argv[0] is the program; "--headless" may appear anywhere).
// Returns kHeadlessOk, or kHeadlessBadArguments with a message in *error.
int HeadlessParse(int argc, char** argv, HeadlessOptions* options, std::string* error);

// What one run holds between its stages.
struct HeadlessSession {
  const HeadlessOptions& options;
  std::FILE* out;
  std::FILE* err;
  uint16_t* image = nullptr;
  int32_t imageSize = 0;
  uint32_t framesRun = 0;
  double seconds = 0;  // spent in the frame loop only
};

// The stages of a run, in order. Each returns an exit status; the run stops at the first
// that is not kHeadlessOk, and the unload stage always ends it once the load succeeded.
// Load: the core and the settings' defaults changed by the options, then the cartridge.
int HeadlessLoad(HeadlessSession* s);
// Attach: the image goes into the machine, which resets; then the region override.
int HeadlessAttach(HeadlessSession* s);
// One frame (counted from 1): pad 1 from the script, then the core's frame.
void HeadlessFrame(HeadlessSession* s, uint32_t frame);
// All frames, timed.
int HeadlessFrames(HeadlessSession* s);
// The files asked for.
int HeadlessOutputs(HeadlessSession* s);
// The summary lines, "key: value" each.
void HeadlessSummary(HeadlessSession* s);
// Unload: the cartridge is detached, its battery RAM saved (with --srm), the core ended.
int HeadlessUnload(HeadlessSession* s);

// Loads the cartridge, runs the frames and prints the summary to out; messages go to err.
int HeadlessRun(const HeadlessOptions& options, std::FILE* out, std::FILE* err);

// The headless program: parse, check, run. Returns the exit status.
int HeadlessMain(int argc, char** argv);
