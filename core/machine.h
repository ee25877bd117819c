// The console's state: memories, register blocks, option bits and the core's operations.
// MiscState, VdpState and the memories are written raw into save states, so their byte
// layout is a file format and is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct MiscState {
  uint8_t ToggleCounter;  // bumped by status reads; bits 1 and 2 make status bits alternate
  uint8_t Z80Running;     // 1 while the Z80 may run, 0 while the 68000 holds its bus
  uint8_t PadPhase[2];    // 6-button read phase per pad
  int16_t ScanLine;       // accurate loop: its line (0 to the last); -100 in a fast frame
  uint8_t Reserved6;
  uint8_t HwVersion;      // version register at 0xA10001
  uint8_t Pal;            // 1 for a 50 Hz machine
  uint8_t BatteryRamReg;  // bit 0: battery RAM answers reads; bit 1: it ignores writes
  uint16_t Z80Bank;       // 9-bit bank of the Z80's window into 68000 space
  uint16_t Z80PollAddr;   // last Z80 RAM offset the 68000 read with the Z80 off
  uint16_t Z80PollCount;  // poll answer counter used with Z80PollAddr
  uint8_t PadTimeout[2];  // scan lines since the last write to each pad's data port
  uint8_t BatteryRamChanged;
  uint8_t Reserved19[8];
  uint8_t Z80ResetHeld;    // 1 while the 68000 holds the Z80 (and the YM2612) in reset
  uint8_t Reserved28[4];
};
static_assert(sizeof(MiscState) == 32);
static_assert(std::is_standard_layout_v<MiscState>);
static_assert(offsetof(MiscState, ToggleCounter) == 0);
static_assert(offsetof(MiscState, Z80Running) == 1);
static_assert(offsetof(MiscState, PadPhase) == 2);
static_assert(offsetof(MiscState, ScanLine) == 4);
static_assert(offsetof(MiscState, Reserved6) == 6);
static_assert(offsetof(MiscState, HwVersion) == 7);
static_assert(offsetof(MiscState, Pal) == 8);
static_assert(offsetof(MiscState, BatteryRamReg) == 9);
static_assert(offsetof(MiscState, Z80Bank) == 10);
static_assert(offsetof(MiscState, Z80PollAddr) == 12);
static_assert(offsetof(MiscState, Z80PollCount) == 14);
static_assert(offsetof(MiscState, PadTimeout) == 16);
static_assert(offsetof(MiscState, BatteryRamChanged) == 18);
static_assert(offsetof(MiscState, Reserved19) == 19);
static_assert(offsetof(MiscState, Z80ResetHeld) == 27);

struct VdpState {
  uint8_t Reg[32];         // registers 0-31 as last written
  uint32_t Command;        // first control word in bits 31-16, second in 15-0
  uint8_t CommandPending;  // 1 after the first word of a two-word command
  uint8_t Code;            // access target CD3-CD0
  uint16_t Addr;           // access address
  uint32_t Status;         // kept bits: 0 PAL, 3 vblank, 4 odd frame, 7 vertical interrupt
  uint8_t Reserved44[12];
  // Register 1 as the access slots of lines SlotLatchLine and SlotLatchLine + 1 took it, at
  // their V counter steps, while SlotLatched is 1 (a write after those steps leaves them as
  // they were); later lines take register 1 as it stands (vdp/fifo.cpp).
  int32_t SlotLatchLine;
  uint8_t SlotLatchReg1[2];
  uint8_t SlotLatched;
  uint8_t Reserved63;
};
static_assert(sizeof(VdpState) == 64);
static_assert(std::is_standard_layout_v<VdpState>);
static_assert(offsetof(VdpState, Reg) == 0);
static_assert(offsetof(VdpState, Command) == 32);
static_assert(offsetof(VdpState, CommandPending) == 36);
static_assert(offsetof(VdpState, Code) == 37);
static_assert(offsetof(VdpState, Addr) == 38);
static_assert(offsetof(VdpState, Status) == 40);
static_assert(offsetof(VdpState, Reserved44) == 44);
static_assert(offsetof(VdpState, SlotLatchLine) == 56);
static_assert(offsetof(VdpState, SlotLatched) == 62);

// The 68000's memories are 16-bit words in host order: 68000 byte a is host byte a ^ 1.
struct MachineState {
  uint16_t Ram[0x8000];
  uint16_t Vram[0x8000];
  uint8_t Zram[0x2000];
  uint8_t IoPorts[16];
  uint16_t HighPal[64];  // Cram converted to device pixels
  uint16_t Cram[64];
  uint16_t Vsram[64];
  uint16_t* Rom;     // cartridge image, owned by the front end
  uint32_t RomSize;  // bytes; 0 when no cartridge is attached
  MiscState Misc;
  VdpState Video;
};
static_assert(std::is_standard_layout_v<MachineState>);
static_assert(offsetof(MachineState, Ram) == 0);
static_assert(offsetof(MachineState, Vram) == 0x10000);
static_assert(offsetof(MachineState, Zram) == 0x20000);
static_assert(offsetof(MachineState, IoPorts) == 0x22000);
static_assert(offsetof(MachineState, HighPal) == 0x22010);
static_assert(offsetof(MachineState, Cram) == 0x22090);
static_assert(offsetof(MachineState, Vsram) == 0x22110);
static_assert(offsetof(MachineState, Rom) == 0x22190);
static_assert(offsetof(MachineState, RomSize) == 0x22198);
static_assert(offsetof(MachineState, Misc) == 0x2219C);
static_assert(offsetof(MachineState, Video) == 0x221BC);

extern MachineState Machine;

enum : uint32_t {
  OptFm = 0x01,
  OptPsg = 0x02,
  OptZ80 = 0x04,
  OptStereo = 0x08,
  OptFastRender = 0x10,
  OptSixButton = 0x20,      // pad 1 is a 6-button pad
  OptShadow = 0x40,
  OptSixButtonPad2 = 0x80,  // pad 2 is a 6-button pad
  OptModel1LowPass = 0x100,  // the Model 1's low-pass filter on the accurate loop's sound
  OptYm3438 = 0x200,         // the accurate loop's FM chip is the CMOS YM3438, not the YM2612
};
// The 6-button bit of pad 0 or 1.
constexpr uint32_t OptSixButtonFor(int32_t pad) {
  return pad ? OptSixButtonPad2 : OptSixButton;
}
extern uint32_t CoreOptions;  // 0xFFFFFFFF at program start

// Pad bits, set = pressed.
enum : uint32_t {
  PadUp = 1u << 0,
  PadDown = 1u << 1,
  PadLeft = 1u << 2,
  PadRight = 1u << 3,
  PadB = 1u << 4,
  PadC = 1u << 5,
  PadA = 1u << 6,
  PadStart = 1u << 7,
  PadZ = 1u << 8,
  PadY = 1u << 9,
  PadX = 1u << 10,
  PadMode = 1u << 11,
};
// Pads 1-8 in the host's numbering (core/peripherals.h): port 1's and port 2's pads, or the
// pads of a multitap.
constexpr int32_t kMaxPads = 8;
extern uint32_t PadButtons[kMaxPads];

struct BatteryRamInfo {
  uint8_t* Data;   // End - Start + 1 bytes in 68000 address order; none when absent
  uint32_t Start;  // inclusive 68000 addresses
  uint32_t End;
  uint8_t Redetect;  // take the range from the header at the next CoreReset
  // An 8-bit chip sits on one half of the data bus: the addresses of the other parity in the
  // range are not battery RAM (their bytes in Data stay zero). 0 for a 16-bit one.
  uint8_t UnusedLane;
  // Bumped by every write that changes a byte (not saved in states): the front end keeps the
  // battery-RAM file up to date by watching it.
  uint32_t Changes;
};
enum : uint8_t {
  BatteryLaneEven = 1,  // even addresses unused: the chip is on D7-D0 (odd bytes only)
  BatteryLaneOdd = 2,   // odd addresses unused: the chip is on D15-D8 (even bytes only)
};
extern BatteryRamInfo BatteryRam;
// Whether battery-RAM address a has a byte of the chip behind it (the range aside).
inline bool BatteryLaneUsed(uint32_t a) {
  return (((a & 1) + 1) & BatteryRam.UnusedLane) == 0;
}

// Images over 4 MiB are bank switched through a 512 KiB scratch buffer.
constexpr uint32_t kBankBufferSize = 0x80000;
extern uint8_t* BankBuffer;
extern uint8_t BankMap[16];

// Sound and scheduler variables shared by the frame loops, the mixer and the front end.
using SoundLineFn = void (*)(int32_t line);
extern uint32_t SampleRate;
extern uint32_t SamplesPerFrame;  // output samples of the frame that runs (or last ran)
// The fraction of a sample the frames so far have left over, in master-clock ticks times the
// rate: each frame gives exactly the samples its real length holds.
extern uint64_t SampleCarry;
extern uint32_t LinesPerFrame;
extern int16_t* SoundBuffer;
extern SoundLineFn SoundLineHook;
extern uint32_t SkipRender;
extern int32_t CyclesDone68k;
extern int32_t CyclesDoneZ80;

int32_t CoreInit();
void CoreExit();
int32_t CoreReset(int32_t clearMemory);
// The console's reset button. The reset line restarts the 68000 from the cartridge's vectors,
// puts the Z80's bus request and reset lines as at power-on (the Z80 and the YM2612 held in
// reset, the Z80's bank register cleared)// and returns the I/O chip to its power-on registers. The VDP is not on that line: it keeps its
// registers, VRAM, CRAM, VSRAM, its status and its place in the frame, and the PSG inside it
// keeps sounding. Work RAM, Z80 RAM, battery RAM and the cartridge's bank registers keep their
// contents, and the version register its region. Returns 1 without a cartridge.
int32_t CoreResetButton();
// The region bits of the header's country field at 0x1F0 (read through the bus): 'J' bit 0
// (Japan, 60 Hz), 'U' bit 2 (America), 'E' bit 3 (Europe), or hexadecimal digits of the bits
// themselves (bit 1: Japan, 50 Hz).
uint32_t CartRegionFlags();
void CoreSoundSetup(uint32_t options);
// The output samples a frame of `lines` lines holds after the carried fraction, at SampleRate
// and the loaded region's master clock; `advance` carries the new fraction on.
uint32_t SoundFrameSamples(uint32_t lines, bool advance);
// The most samples any frame gives at a rate: the buffer a frame is rendered into.
uint32_t SoundFrameRoom(uint32_t rate);
// Lines a frame has for these options and the loaded region (LinesPerFrame).
uint32_t FrameLines(uint32_t options);
int32_t CoreFrame();
