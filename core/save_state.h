// Save states (the whole machine in one file: a 32-byte header, then the machine's records as
// raw blocks in a fixed order) and the battery-RAM file beside the cartridge.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// One block of a state: data, length in bytes, name. Names are not stored in the file.
struct StateBlock {
  void* Data;
  uint32_t Length;
  const char* Name;
};
using StateBlockFn = int32_t (*)(const StateBlock& block);  // 0 success, non-zero failure

// StateMode bits; the state commands use StateWrite | StateScan (5) and StateRead | StateScan (6).
enum : uint32_t { StateWrite = 1, StateRead = 2, StateScan = 4 };

constexpr uint32_t kStateHeaderSize = 32;
constexpr uint32_t kStateVersion = 0x51;
// The first version with "highpal" and the sound blocks; up to 0x43 Z80 RAM was byte-swapped.
constexpr uint32_t kStateVersionSound = 0x45;
constexpr uint32_t kStateVersionSwappedZram = 0x43;
constexpr uint32_t kStateZ80BlockSize = 96;
constexpr uint32_t kStatePsgBlockSize = 112;
constexpr uint32_t kStateFmBlockSize = 516;
// Header and blocks 1-9 of a current file; the sound blocks follow as the options say.
constexpr uint32_t kStateBaseSize =
    kStateHeaderSize + 65536 + 65536 + 8192 + 128 * 3 + 96 + 32 + 64;
// Files before version 0x45 have no "highpal" block and end after "video".
constexpr uint32_t kStateOldSize = kStateBaseSize - 128;
// The chip's timing ("vdp_clock": FIFO, DMA, line counter, pending interrupts, the 68000's
// overshoot) follows the last block in files written since; files without it load idle.
constexpr uint32_t kStateClockBlockSize = 64;
constexpr uint32_t kStateMaxSize = kStateBaseSize + kStateZ80BlockSize + kStatePsgBlockSize +
                                   kStateFmBlockSize + kStateClockBlockSize;
static_assert(kStateBaseSize == 139872 && kStateMaxSize == 140660);

// The block routine bound during a scan (none outside one), the open state file, and the mode.
extern StateBlockFn StateBlockHook;
extern std::FILE* StateFile;
extern uint32_t StateMode;

// Walks the blocks in their fixed order through StateBlockHook; nothing unless StateScan is set.
// Returns 0.
int32_t CoreStateScan(uint32_t mode, uint32_t version);

enum StateResult : int32_t { StateOk = 0, StateIoError = 1, StateRefused = 2 };

// The file procedure on StateFile in the direction of StateMode. Writing: header and blocks,
// StateIoError when any byte could not be written. Reading: the rest of the file is read and
// checked first; a file without the magic, or whose size fits no set of blocks for its
// version, is StateRefused and changes nothing. StateFile stays open.
StateResult StateFileScan();
// Closes StateFile if one is open.
void StateFileClose();

// Which sound blocks a file of this size holds, for its version; valid is false when no set
// of blocks adds up to the size.
struct StateLayout {
  bool valid;
  bool hasZ80;
  bool hasPsg;
  bool hasFm;
  bool hasClock;
};
StateLayout StateLayoutForSize(uint32_t version, uint64_t size);

// The state commands. Saving goes to a temporary file beside path that replaces the old file
// only once every byte is written, so a failed save keeps what was there. Loading reads and
// checks the whole file before anything in the machine changes.
StateResult StateSaveFile(const std::string& path);
StateResult StateLoadFile(const std::string& path);

// The battery-RAM file of a cartridge: what follows the last '.' of the file name replaced by
// "srm"; ".srm" appended when the file name itself has no '.'.
std::string BatteryRamFileName(const std::string& cartridgePath);
// Reads up to End - Start + 1 bytes from path into the buffer; 0 when the file was read, 1
// when there is no buffer or the file cannot be opened (the buffer is then left as it was).
int32_t BatteryRamLoad(const std::string& path);
// Writes the buffer to path atomically; 0 success, 1 failure (the old file survives). Without
// a buffer (no cartridge attached since CoreInit) the file is left alone and 0 is returned.
int32_t BatteryRamSave(const std::string& path);
