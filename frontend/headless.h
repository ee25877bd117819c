// The headless mode: the command line of `morvex --headless`, the pad script, and the run
// from loading the cartridge to the summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The pads', the mouse's and the gun's input by frame: each pad's changes hold from their frame
// (counted from 1) until its next; a mouse line moves the mouse during its frame and holds its
// buttons; a gun line holds its aim and buttons.
struct PadScript {
  struct Change {
    uint32_t frame;
    uint32_t buttons;  // PadButtons bits
  };
  std::vector<Change> changes;       // pad 1; frames strictly increasing
  std::vector<Change> otherPads[7];  // pads 2-8
  struct Pointer {
    uint32_t frame;
    int32_t x;  // mouse: motion (right, down positive); gun: native pixel, negative off screen
    int32_t y;
    uint32_t buttons;  // Mouse* or Gun* bits (core/peripherals.h)
  };
  std::vector<Pointer> mouse;
  std::vector<Pointer> gun;
};

// Lines "FRAME BUTTONS" (pad 1) or "FRAME Pn:BUTTONS" (pad n, 2-8), BUTTONS being names of UP
// DOWN LEFT RIGHT A B C X Y Z START MODE joined by '+', or '-' for none; "FRAME MOUSE DX DY
// BUTTONS" with LEFT RIGHT MIDDLE START; "FRAME GUN X Y BUTTONS" with TRIGGER A B C START; '#'
// starts a comment. Returns false with a message naming the line when the text cannot be read.
bool PadScriptParse(const std::string& text, PadScript* script, std::string* error);
// The buttons pad 1 holds during the given frame.
uint32_t PadScriptButtons(const PadScript& script, uint32_t frame);
// The buttons pad (0-7) holds during the given frame.
uint32_t PadScriptPadButtons(const PadScript& script, int32_t pad, uint32_t frame);
// The mouse's motion during the frame (a line of that frame) and the buttons it holds.
PadScript::Pointer PadScriptMouse(const PadScript& script, uint32_t frame);
// The gun's aim and buttons during the frame (off screen before its first line).
PadScript::Pointer PadScriptGun(const PadScript& script, uint32_t frame);

// What --port1 / --port2 put in a port: a device, and for a pad its buttons (0 keeps the
// settings' choice).
struct HeadlessPort {
  uint8_t device = 0;      // PortDevice
  uint8_t padButtons = 0;  // 3 or 6 with pad3 / pad6
  bool given = false;
};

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
  bool forceState = false;  // load a state saved from another cartridge
  std::string srm;
  std::string config;
  HeadlessPort ports[2];
  std::vector<std::string> cheats;  // each a code or several joined by '+', checked at parsing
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
