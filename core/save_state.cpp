// Save states: a 32-byte header and the machine's records as raw blocks in a fixed order,
// walked by one routine in both directions; and the battery-RAM file beside the cartridge.
#include "core/save_state.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/atomic_file.h"
#include "core/file_open.h"
#include "core/machine.h"
#include "cpu68k/m68k.h"
#include "sound/fm.h"
#include "sound/fm_registers.h"
#include "sound/psg.h"
#include "core/z80_bus.h"
#include "vdp/timing.h"
#include "video/palette.h"

static_assert(kStatePsgBlockSize == kPsgStateSize);
static_assert(kStateFmBlockSize == kFmStateSize);
static_assert(kStateZ80BlockSize == kZ80StateBlockSize);
static_assert(kStateClockBlockSize == kVdpClockStateSize);
static_assert(sizeof(MiscState) == 32 && sizeof(VdpState) == 64 && kM68kStateSize == 96);
static_assert(sizeof(Machine.Ram) == 65536 && sizeof(Machine.Vram) == 65536 &&
              sizeof(Machine.Zram) == 8192 && sizeof(Machine.Cram) == 128 &&
              sizeof(Machine.Vsram) == 128 && sizeof(Machine.HighPal) == 128);

StateBlockFn StateBlockHook;
std::FILE* StateFile;
uint32_t StateMode;

namespace {

int32_t Transfer(void* data, uint32_t length, const char* name) {
  if (StateBlockHook == nullptr) return 1;
  return StateBlockHook(StateBlock{data, length, name});
}

// The file hook: one block straight to or from StateFile.
int32_t FileHook(const StateBlock& block) {
  if (StateFile == nullptr) return 1;
  size_t done = 0;
  if ((StateMode & 3) == StateWrite) {
    done = std::fwrite(block.Data, 1, block.Length, StateFile);
  } else if ((StateMode & 3) == StateRead) {
    done = std::fread(block.Data, 1, block.Length, StateFile);
  }
  return done == block.Length ? 0 : 1;
}

// Counts the file hook's failures during a save, so that a save that lost bytes is reported.
int32_t writeFailures;

int32_t CountingFileHook(const StateBlock& block) {
  const int32_t rc = FileHook(block);
  if (rc != 0) ++writeFailures;
  return rc;
}

// A checked state held in memory, read block by block; its size decided which sound blocks
// it holds, so the scan follows the file rather than the options in force.
struct StateImage {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  StateLayout layout{};
};
StateImage image;
const StateLayout* fileLayout;  // set while a checked image is scanned

int32_t ImageHook(const StateBlock& block) {
  if (block.Length > image.size - image.pos) return 1;
  std::memcpy(block.Data, image.data + image.pos, block.Length);
  image.pos += block.Length;
  return 0;
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void BuildHeader(uint8_t* header) {
  std::memset(header, 0, kStateHeaderSize);
  std::memcpy(header, "Morv", 4);
  header[8] = kStateVersion;
  header[12] = 0x21;
}

// The whole rest of a stream, but never much more than the largest state: a longer file is
// refused anyway, so one byte past the limit is enough to know.
bool ReadRest(std::FILE* in, size_t limit, std::vector<uint8_t>* bytes) {
  bytes->resize(limit + 1);
  size_t total = 0;
  while (total < bytes->size()) {
    const size_t got = std::fread(bytes->data() + total, 1, bytes->size() - total, in);
    if (got == 0) break;
    total += got;
  }
  bytes->resize(total);
  return std::ferror(in) == 0;
}

// A libretro front end's state file wraps the core's state in tagged blocks: "RASTATE" and a
// version byte, then blocks of a four-letter tag, a little-endian 32-bit size and the data
// padded to a multiple of 8 bytes, up to an "END " block. The "MEM " block is the state the
// core wrote. Room is left for the front end's other blocks.
constexpr char kFrontEndMagic[] = "RASTATE";
constexpr size_t kFrontEndRoom = 0x10000;

// The "MEM " block replaces the container; false when the blocks do not hold one whole.
bool UnwrapFrontEndState(std::vector<uint8_t>* bytes) {
  const std::vector<uint8_t>& b = *bytes;
  size_t pos = 8;
  while (pos + 8 <= b.size()) {
    const uint32_t length = Le32(b.data() + pos + 4);
    const size_t start = pos + 8;
    if (length > b.size() - start) return false;
    if (std::memcmp(b.data() + pos, "END ", 4) == 0) return false;
    if (std::memcmp(b.data() + pos, "MEM ", 4) == 0) {
      *bytes = std::vector<uint8_t>(b.begin() + start, b.begin() + start + length);
      return true;
    }
    pos = start + ((static_cast<size_t>(length) + 7) & ~size_t{7});
  }
  return false;
}

StateResult ReadCheckedState() {
  std::vector<uint8_t> bytes;
  if (!ReadRest(StateFile, kStateMaxSize + kFrontEndRoom, &bytes)) return StateIoError;
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kFrontEndMagic, 7) == 0 &&
      !UnwrapFrontEndState(&bytes))
    return StateRefused;
  if (bytes.size() < kStateHeaderSize || std::memcmp(bytes.data(), "Morv", 4) != 0)
    return StateRefused;
  const uint32_t version = Le32(bytes.data() + 8);
  const StateLayout layout = StateLayoutForSize(version, bytes.size());
  if (!layout.valid) return StateRefused;

  image.data = bytes.data();
  image.size = bytes.size();
  image.pos = kStateHeaderSize;
  image.layout = layout;
  fileLayout = &image.layout;
  StateBlockHook = ImageHook;
  CoreStateScan(StateMode, version);
  StateBlockHook = nullptr;
  fileLayout = nullptr;
  image = StateImage{};
  return StateOk;
}

// The PSG's block is its raw record, and a file can hold any bytes at all. The step is this
// machine's own (it follows the sample rate, so a state written at another rate must not
// carry its step into every later tone write), and the registers and counters are held in the
// ranges the chip itself produces, so that no file drives the renderer's arithmetic out of
// range. A state of this machine at the same rate comes back unchanged.
void KeepPsgInRange(int32_t step) {
  PsgChipState& p = PsgChip;
  p.Step = step;
  for (int r = 0; r < 8; ++r) p.Regs[r] &= (r & 1) || r == 6 ? 0x0F : 0x3FF;
  p.LastReg &= 7;
  // The longest period the chip sets is twice the longest tone (noise following tone 2).
  const int64_t longest = std::max<int64_t>(int64_t{step} * 2 * 0x3FF, 1);
  for (int i = 0; i < 4; ++i) {
    if (p.Period[i] <= 0 || p.Period[i] > longest) p.Period[i] = std::max(step, 1);
    if (p.Count[i] <= 0) p.Count[i] = p.Period[i];
    p.Output[i] &= 1;
  }
}

void SwapZramPairs() {
  for (size_t i = 0; i < sizeof(Machine.Zram); i += 2) {
    const uint8_t t = Machine.Zram[i];
    Machine.Zram[i] = Machine.Zram[i + 1];
    Machine.Zram[i + 1] = t;
  }
}

}  // namespace

int32_t CoreStateScan(uint32_t mode, uint32_t version) {
  if ((mode & StateScan) == 0) return 0;
  const bool reading = (mode & 3) == StateRead;
  // Saving leaves the running machine as it is (the V counter line is written as it stands).
  if (reading) Machine.Misc.ScanLine = 0;
  Transfer(Machine.Ram, sizeof(Machine.Ram), "ram");
  Transfer(Machine.Vram, sizeof(Machine.Vram), "vram");
  Transfer(Machine.Zram, sizeof(Machine.Zram), "zram");
  Transfer(Machine.Cram, sizeof(Machine.Cram), "cram");
  Transfer(Machine.Vsram, sizeof(Machine.Vsram), "vsram");
  if (version >= kStateVersionSound) {
    Transfer(Machine.HighPal, sizeof(Machine.HighPal), "highpal");
  } else {
    for (int i = 0; i < 64; ++i) Machine.HighPal[i] = PixelConvertHook(Machine.Cram[i]);
  }
  uint8_t cpu[kM68kStateSize] = {};
  if (reading) {
    Transfer(cpu, sizeof(cpu), "cpu");
    M68kStateUnpack(cpu);
  } else {
    M68kStatePack(cpu);
    Transfer(cpu, sizeof(cpu), "cpu");
  }
  Transfer(&Machine.Misc, sizeof(Machine.Misc), "misc");
  Transfer(&Machine.Video, sizeof(Machine.Video), "video");
  if (version <= kStateVersionSwappedZram) {
    // These files kept Z80 RAM as 68000-order words.
    if (reading) SwapZramPairs();
    return 0;
  }
  if (version < kStateVersionSound) return 0;

  // Blocks 10-12 follow the sound options in force; a checked file says itself which of them
  // it holds, so a state written with other options is never read out of step, and what it
  // lacks keeps its current state.
  bool hasZ80 = (CoreOptions & (OptFm | OptPsg | OptZ80)) != 0;
  bool hasPsg = (CoreOptions & (OptFm | OptPsg)) != 0;
  bool hasFm = (CoreOptions & OptFm) != 0;
  if (reading && fileLayout != nullptr) {
    hasZ80 = fileLayout->hasZ80;
    hasPsg = fileLayout->hasPsg;
    hasFm = fileLayout->hasFm;
  }
  if (hasZ80) {
    uint8_t z80[kStateZ80BlockSize] = {};
    if (reading) {
      if (Transfer(z80, sizeof(z80), "cpu_z80") == 0) {
        Z80StateUnpack(z80);
      } else {
        Z80Reset();
      }
    } else {
      Z80StatePack(z80);
      Transfer(z80, sizeof(z80), "cpu_z80");
    }
  }
  // A chip that is off now is not set up and cannot be rebuilt: its block is stepped over.
  // Turning the sound on later sets the chip up afresh anyway.
  uint8_t skipped[kStateFmBlockSize];
  if (hasPsg) {
    if (!reading) {
      Transfer(&PsgChip, kStatePsgBlockSize, "SN76496state");
    } else if ((CoreOptions & (OptFm | OptPsg)) == 0) {
      Transfer(skipped, kStatePsgBlockSize, "SN76496state");
    } else {
      const int32_t step = PsgChip.Step;
      if (Transfer(&PsgChip, kStatePsgBlockSize, "SN76496state") == 0) KeepPsgInRange(step);
    }
  }
  if (hasFm) {
    if (reading && (CoreOptions & OptFm) == 0) {
      Transfer(skipped, sizeof(skipped), "YM2612state");
    } else {
      Transfer(&FmChip, kStateFmBlockSize, "YM2612state");
      if (reading) FmRestoreState();
    }
  }
  if (!reading) {
    Transfer(&VdpClock, kStateClockBlockSize, "vdp_clock");
  } else if (fileLayout == nullptr || fileLayout->hasClock) {
    VdpClockState clock;
    if (Transfer(&clock, sizeof(clock), "vdp_clock") == 0 && VdpClockValid(clock)) {
      VdpClock = clock;
    } else {
      VdpClockReset();
    }
  } else {
    VdpClockReset();
  }
  return 0;
}

StateResult StateFileScan() {
  if (StateFile == nullptr) return StateIoError;
  if ((StateMode & 3) == StateRead) {
    // Header and blocks are read and checked together before any block is applied.
    return (StateMode & StateScan) ? ReadCheckedState() : StateOk;
  }
  if ((StateMode & 3) != StateWrite) return StateOk;
  uint8_t header[kStateHeaderSize];
  BuildHeader(header);
  writeFailures = 0;
  if (std::fwrite(header, 1, sizeof(header), StateFile) != sizeof(header)) ++writeFailures;
  StateBlockHook = CountingFileHook;
  CoreStateScan(StateMode, kStateVersion);
  StateBlockHook = nullptr;
  if (std::fflush(StateFile) != 0) ++writeFailures;
  return writeFailures == 0 ? StateOk : StateIoError;
}

void StateFileClose() {
  if (StateFile != nullptr) std::fclose(StateFile);
  StateFile = nullptr;
}

StateLayout StateLayoutForSize(uint32_t version, uint64_t size) {
  if (version < kStateVersionSound) return {size == kStateOldSize, false, false, false, false};
  const uint64_t withZ80 = kStateBaseSize + kStateZ80BlockSize;
  const uint64_t withPsg = withZ80 + kStatePsgBlockSize;
  const uint64_t withFm = withPsg + kStateFmBlockSize;
  for (const bool clock : {false, true}) {
    const uint64_t s = size - (clock ? kStateClockBlockSize : 0);
    if (s == kStateBaseSize) return {true, false, false, false, clock};
    if (s == withZ80) return {true, true, false, false, clock};
    if (s == withPsg) return {true, true, true, false, clock};
    if (s == withFm) return {true, true, true, true, clock};
  }
  return {false, false, false, false, false};
}

StateResult StateSaveFile(const std::string& path) {
  StateFileClose();  // a new state command ends the previous one
  AtomicFile out(path);
  if (!out.ok()) return StateIoError;
  StateFile = out.file();
  StateMode = StateWrite | StateScan;
  const StateResult scanned = StateFileScan();
  StateFile = nullptr;  // the atomic file closes it
  if (scanned != StateOk || !out.Commit()) return StateIoError;
  return StateOk;
}

StateResult StateLoadFile(const std::string& path) {
  StateFileClose();
  StateFile = OpenRegularFileForReading(path.c_str());
  if (StateFile == nullptr) return StateIoError;
  StateMode = StateRead | StateScan;
  const StateResult result = StateFileScan();
  StateFileClose();
  return result;
}

std::string BatteryRamFileName(const std::string& cartridgePath) {
  const size_t slash = cartridgePath.find_last_of('/');
  const size_t dot = cartridgePath.find_last_of('.');
  const bool dotInName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (dotInName) return cartridgePath.substr(0, dot + 1) + "srm";
  return cartridgePath + ".srm";
}

int32_t BatteryRamLoad(const std::string& path) {
  if (BatteryRam.Data == nullptr) return 1;
  std::FILE* in = OpenRegularFileForReading(path.c_str());
  if (in == nullptr) return 1;
  // Read aside first, so a read error never leaves the buffer half replaced. A shorter file
  // fills what it holds; the rest keeps what the reset left (zero).
  std::vector<uint8_t> bytes(BatteryRam.End - BatteryRam.Start + 1);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) return 1;
  // The bytes an 8-bit chip does not have stay zero, whatever an older file holds there.
  for (size_t i = 0; i < got; ++i) {
    if (!BatteryLaneUsed(BatteryRam.Start + static_cast<uint32_t>(i))) bytes[i] = 0;
  }
  std::memcpy(BatteryRam.Data, bytes.data(), got);
  return 0;
}

int32_t BatteryRamSave(const std::string& path) {
  if (BatteryRam.Data == nullptr) return 0;
  const size_t size = BatteryRam.End - BatteryRam.Start + 1;
  return WriteFileAtomically(path, BatteryRam.Data, size) ? 0 : 1;
}
