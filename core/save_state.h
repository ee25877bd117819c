// Save states (the whole machine as bytes: a 32-byte header, the machine's records as raw
// blocks in a fixed order, then tagged blocks) and the battery-RAM file beside the cartridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/state_buffer.h"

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
// The longest header and fixed blocks; tagged blocks may follow.
constexpr uint32_t kStateMaxSize = kStateBaseSize + kStateZ80BlockSize + kStatePsgBlockSize +
                                   kStateFmBlockSize + kStateClockBlockSize;
static_assert(kStateBaseSize == 139872 && kStateMaxSize == 140660);

// A tagged block: a part of the machine kept after the fixed blocks under a name and a
// length of its own, so that a part can be added to the file without moving anything else.
//
// In the file, a header with "Tags" at offset 16 has tagged blocks, starting at the offset
// held at 20 (little-endian 32 bits: the size of the header and the fixed blocks). Without
// the mark (zeros in every file from before tagged blocks, and never examined by the readers
// of then) there are none. Each tagged block is its name (8 bytes of ASCII padded with zeros),
// its length (little-endian 32 bits) and that many bytes; they follow one another up to the
// end of the file. A file whose tagged blocks do not end exactly there is refused.
//
// Adding one: write the four functions beside the part it keeps and add an entry to
// kStateTaggedBlocks in core/save_state.cpp (the name must never be reused for other bytes).
// A reader that does not know a name steps over its block; a file that lacks a block (every
// file written before the block was added) calls Missing instead of Load. Blocks are saved
// and loaded in the table's order, after every fixed block.
struct StateTaggedBlock {
  const char* Name;  // 1 to 8 characters
  // The block's length for the machine as it stands, found without saving it; 0 leaves the
  // block out of the file.
  uint32_t (*Size)();
  // Writes exactly Size() bytes.
  void (*Save)(StateWriter& out);
  // Reads the block: in holds exactly the file's bytes for it, whatever their length (a block
  // written by a later version may be longer). Damaged bytes (too short, out of range) are
  // false, and Missing is then called, so read into a local record and apply it whole.
  bool (*Load)(StateReader& in);
  // The file has no such block, or its bytes were damaged: the part goes to its reset state.
  void (*Missing)();
};
constexpr size_t kStateTagNameSize = 8;
constexpr size_t kStateTagHeaderSize = kStateTagNameSize + 4;
constexpr size_t kStateTagMarkAt = 16;  // header offsets of "Tags" and of the blocks' start
constexpr size_t kStateTaggedStartAt = 20;
// The blocks in force; a span so that a test can put blocks of its own in.
extern std::span<const StateTaggedBlock> StateTaggedBlocks;

// StateOtherCartridge: the state names another cartridge than the one attached (its "cart"
// block); it is a whole state, loaded only when asked to load any cartridge's.
enum StateResult : int32_t {
  StateOk = 0,
  StateIoError = 1,
  StateRefused = 2,
  StateOtherCartridge = 3
};

// Which fixed blocks a state holds: the sound blocks follow the options it was written with,
// the chip's timing block the program that wrote it. valid is false when no set of blocks
// adds up to the size.
struct StateLayout {
  bool valid;
  bool hasZ80;
  bool hasPsg;
  bool hasFm;
  bool hasClock;
};
// The fixed blocks of a file of this size (its header and fixed blocks only), for its version.
StateLayout StateLayoutForSize(uint32_t version, uint64_t size);

// The length of a state of the machine as it stands (its options choose the sound blocks,
// the tagged blocks say their own lengths), computed without saving.
size_t StateSize();
// Writes the state into out: the StateSize() bytes written, or 0 when out is shorter (what
// was written into it then is no state).
size_t StateSave(std::span<uint8_t> out);
std::vector<uint8_t> StateSaveBytes();
// Loads a state, or the "MEM " block of a libretro front end's state container, either as it
// is or packed in RetroArch's compressed container (core/state_rzip.h). The whole
// buffer is checked first (magic, a size that fits the blocks of its version, the tagged
// blocks' names and lengths, the cartridge it was saved from unless anyCartridge): a buffer
// that fails is refused and the machine is left exactly as it was. Nothing is read past the
// buffer's end.
StateResult StateLoad(std::span<const uint8_t> bytes, bool anyCartridge = false);

// The state commands on files. Saving follows the output rules of core/atomic_file.h (a
// temporary file beside path replaces the old file only once every byte is written, so a
// failed save keeps what was there); the reason of a failure goes to *error when given.
// Loading reads the file (of a front end's container, only its "MEM " block), then loads it
// as StateLoad does; StateIoError when it cannot be read.
StateResult StateSaveFile(const std::string& path, std::string* error = nullptr);
StateResult StateLoadFile(const std::string& path, bool anyCartridge = false);

// The battery-RAM file of a cartridge: what follows the last '.' of the file name replaced by
// "srm"; ".srm" appended when the file name itself has no '.'.
std::string BatteryRamFileName(const std::string& cartridgePath);
// Reads up to End - Start + 1 bytes from path into the buffer; 0 when the file was read, 1
// when there is no buffer or the file cannot be opened (the buffer is then left as it was).
int32_t BatteryRamLoad(const std::string& path);
// Writes the buffer to path by the output rules of core/atomic_file.h; 0 success, 1 failure
// (the old file survives, the reason in *error when given). Without a buffer (no cartridge
// attached since CoreInit) the file is left alone and 0 is returned.
int32_t BatteryRamSave(const std::string& path, std::string* error = nullptr);
