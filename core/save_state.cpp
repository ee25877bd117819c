// Save states: a 32-byte header, the machine's records as raw blocks in a fixed order walked
// by one routine in both directions over a byte buffer, then the tagged blocks; and the
// battery-RAM file beside the cartridge.
#include "core/save_state.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/atomic_file.h"
#include "core/cartridge.h"
#include "core/file_open.h"
#include "core/machine.h"
#include "core/peripherals.h"
#include "core/state_rzip.h"
#include "core/z80_bus.h"
#include "cpu68k/m68k.h"
#include "sound/fm.h"
#include "sound/fm_registers.h"
#include "sound/psg.h"
#include "sound/timed_mix.h"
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

namespace {

// See StateTaggedBlock for how one is added.
constexpr std::array<StateTaggedBlock, 3> kStateTaggedBlocks{{
    {"ports", PortsStateSize, PortsStateSave, PortsStateLoad, PortsStateMissing},
    {"sound", SoundStateSize, SoundStateSave, SoundStateLoad, SoundStateMissing},
    {kCartIdentityTag, CartIdentityStateSize, CartIdentityStateSave, CartIdentityStateLoad,
     CartIdentityStateMissing},
}};

}  // namespace

std::span<const StateTaggedBlock> StateTaggedBlocks = kStateTaggedBlocks;

namespace {

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One walk over the fixed blocks serves both directions: each block goes straight from its
// record into the writer, or from the reader into its record.
class BlockWalk {
 public:
  explicit BlockWalk(StateWriter* out) : out_(out) {}
  explicit BlockWalk(StateReader* in) : in_(in) {}
  bool Reading() const { return in_ != nullptr; }
  bool Block(void* data, size_t length) {
    return in_ != nullptr ? in_->Read(data, length) : out_->Write(data, length);
  }
  void Skip(size_t length) { in_->Skip(length); }

 private:
  StateWriter* out_ = nullptr;
  StateReader* in_ = nullptr;
};

// The blocks a save writes: the sound blocks follow the options in force.
StateLayout LayoutForOptions() {
  return {true, (CoreOptions & (OptFm | OptPsg | OptZ80)) != 0,
          (CoreOptions & (OptFm | OptPsg)) != 0, (CoreOptions & OptFm) != 0, true};
}

uint64_t FixedSize(const StateLayout& layout) {
  return kStateBaseSize + (layout.hasZ80 ? kStateZ80BlockSize : 0) +
         (layout.hasPsg ? kStatePsgBlockSize : 0) + (layout.hasFm ? kStateFmBlockSize : 0) +
         (layout.hasClock ? kStateClockBlockSize : 0);
}

void BuildHeader(uint8_t* header, uint32_t taggedAt) {
  std::memset(header, 0, kStateHeaderSize);
  std::memcpy(header, "Morv", 4);
  header[8] = kStateVersion;
  header[12] = 0x21;
  if (taggedAt == 0) return;
  std::memcpy(header + kStateTagMarkAt, "Tags", 4);
  for (int i = 0; i < 4; ++i)
    header[kStateTaggedStartAt + i] = static_cast<uint8_t>(taggedAt >> (8 * i));
}

// A libretro front end's state file wraps the core's state in tagged blocks: "RASTATE" and a
// version byte, then blocks of a four-letter tag, a little-endian 32-bit size and the data
// padded to a multiple of 8 bytes, up to an "END " block. The "MEM " block is the state the
// core wrote.
constexpr char kFrontEndMagic[] = "RASTATE";
// A compressed container is unpacked whole before its blocks are read; its other blocks
// (thumbnails, achievements) may take this much beside the state before it is refused as a
// decompression that never ends.
constexpr size_t kCompressedRoom = 0x1000000;
// Room for the tagged blocks when a file is read: a longer file is refused.
constexpr size_t kTaggedRoom = 0x100000;

// The "MEM " block's bytes; false when the blocks do not hold one whole.
bool UnwrapFrontEndState(std::span<const uint8_t>* bytes) {
  const std::span<const uint8_t> b = *bytes;
  size_t pos = 8;
  while (pos + 8 <= b.size()) {
    const uint32_t length = Le32(b.data() + pos + 4);
    const size_t start = pos + 8;
    if (length > b.size() - start) return false;
    if (std::memcmp(b.data() + pos, "END ", 4) == 0) return false;
    if (std::memcmp(b.data() + pos, "MEM ", 4) == 0) {
      *bytes = b.subspan(start, length);
      return true;
    }
    pos = start + ((static_cast<size_t>(length) + 7) & ~size_t{7});
  }
  return false;
}

// The tagged blocks of a checked state, by entry of StateTaggedBlocks; an empty span for a
// block the file lacks.
struct TaggedFound {
  std::vector<std::span<const uint8_t>> bytes;
  std::vector<bool> present;
};

// Names and lengths of the tagged blocks from `at` to the end: each whole, none past the end,
// a known name at most once.
bool FindTaggedBlocks(std::span<const uint8_t> state, size_t at, TaggedFound* found) {
  found->bytes.assign(StateTaggedBlocks.size(), {});
  found->present.assign(StateTaggedBlocks.size(), false);
  StateReader in(state.subspan(at));
  while (in.Left() > 0) {
    char name[kStateTagNameSize];
    uint32_t length = 0;
    if (!in.Read(name, sizeof(name)) || !in.ReadLe32(&length)) return false;
    const size_t start = at + in.Position();
    if (!in.Skip(length)) return false;
    for (size_t i = 0; i < StateTaggedBlocks.size(); ++i) {
      if (std::strncmp(name, StateTaggedBlocks[i].Name, sizeof(name)) != 0) continue;
      if (found->present[i]) return false;
      found->present[i] = true;
      found->bytes[i] = state.subspan(start, length);
    }
  }
  return true;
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

// The fixed blocks in their order, in either direction. A save leaves the running machine as
// it is (the V counter line is written as it stands). A load follows the layout its size
// gave, so a state written with other sound options is read in step, and what it lacks
// keeps its current state.
void ScanBlocks(BlockWalk& io, uint32_t version, const StateLayout& layout) {
  const bool reading = io.Reading();
  io.Block(Machine.Ram, sizeof(Machine.Ram));
  io.Block(Machine.Vram, sizeof(Machine.Vram));
  io.Block(Machine.Zram, sizeof(Machine.Zram));
  io.Block(Machine.Cram, sizeof(Machine.Cram));
  io.Block(Machine.Vsram, sizeof(Machine.Vsram));
  if (version >= kStateVersionSound) {
    io.Block(Machine.HighPal, sizeof(Machine.HighPal));
  } else {
    for (int i = 0; i < 64; ++i) Machine.HighPal[i] = PixelConvertHook(Machine.Cram[i]);
  }
  uint8_t cpu[kM68kStateSize] = {};
  if (reading) {
    io.Block(cpu, sizeof(cpu));
    M68kStateUnpack(cpu);
  } else {
    M68kStatePack(cpu);
    io.Block(cpu, sizeof(cpu));
  }
  io.Block(&Machine.Misc, sizeof(Machine.Misc));
  io.Block(&Machine.Video, sizeof(Machine.Video));
  if (version <= kStateVersionSwappedZram) {
    // These files kept Z80 RAM as 68000-order words.
    if (reading) SwapZramPairs();
    return;
  }
  if (version < kStateVersionSound) return;

  if (layout.hasZ80) {
    uint8_t z80[kStateZ80BlockSize] = {};
    if (reading) {
      if (io.Block(z80, sizeof(z80))) {
        Z80StateUnpack(z80);
      } else {
        Z80Reset();
      }
    } else {
      Z80StatePack(z80);
      io.Block(z80, sizeof(z80));
    }
  }
  // A chip that is off now is not set up and cannot be rebuilt: its block is stepped over.
  // Turning the sound on later sets the chip up afresh anyway.
  if (layout.hasPsg) {
    if (!reading) {
      io.Block(&PsgChip, kStatePsgBlockSize);
    } else if ((CoreOptions & (OptFm | OptPsg)) == 0) {
      io.Skip(kStatePsgBlockSize);
    } else {
      const int32_t step = PsgChip.Step;
      if (io.Block(&PsgChip, kStatePsgBlockSize)) KeepPsgInRange(step);
    }
  }
  if (layout.hasFm) {
    if (reading && (CoreOptions & OptFm) == 0) {
      io.Skip(kStateFmBlockSize);
    } else {
      io.Block(&FmChip, kStateFmBlockSize);
      if (reading) FmRestoreState();
    }
  }
  if (!reading) {
    io.Block(&VdpClock, kStateClockBlockSize);
  } else if (layout.hasClock) {
    VdpClockState clock;
    if (io.Block(&clock, sizeof(clock)) && VdpClockValid(clock)) {
      VdpClock = clock;
    } else {
      VdpClockReset();
    }
  } else {
    VdpClockReset();
  }
}

// The whole rest of a stream, but never much more than the limit: a longer file is refused
// anyway, so one byte past it is enough to know. The buffer starts at the size of a state
// without tagged blocks and grows only for a longer file.
bool ReadRest(std::FILE* in, size_t limit, std::vector<uint8_t>* bytes) {
  bytes->resize(std::min<size_t>(kStateMaxSize, limit) + 1);
  size_t total = 0;
  while (true) {
    const size_t got = std::fread(bytes->data() + total, 1, bytes->size() - total, in);
    total += got;
    if (got == 0 || total > limit) break;
    if (total == bytes->size()) bytes->resize(std::min(bytes->size() * 2, limit + 1));
  }
  bytes->resize(total);
  return std::ferror(in) == 0;
}

}  // namespace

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

size_t StateSize() {
  size_t size = FixedSize(LayoutForOptions());
  for (const StateTaggedBlock& block : StateTaggedBlocks) {
    const uint32_t length = block.Size();
    if (length != 0) size += kStateTagHeaderSize + length;
  }
  return size;
}

size_t StateSave(std::span<uint8_t> out) {
  const StateLayout layout = LayoutForOptions();
  const size_t fixed = FixedSize(layout);
  const size_t size = StateSize();
  if (out.size() < size) return 0;
  StateWriter writer(out.first(size));
  uint8_t header[kStateHeaderSize];
  BuildHeader(header, size == fixed ? 0 : static_cast<uint32_t>(fixed));
  writer.Write(header, sizeof(header));
  BlockWalk io(&writer);
  ScanBlocks(io, kStateVersion, layout);
  for (const StateTaggedBlock& block : StateTaggedBlocks) {
    const uint32_t length = block.Size();
    if (length == 0) continue;
    char name[kStateTagNameSize] = {};
    std::memcpy(name, block.Name, std::min(std::strlen(block.Name), sizeof(name)));
    writer.Write(name, sizeof(name));
    writer.WriteLe32(length);
    const size_t start = writer.Size();
    block.Save(writer);
    // A block that wrote other than it said would put every later block out of step.
    if (writer.Size() - start != length) return 0;
  }
  return !writer.Failed() && writer.Size() == size ? size : 0;
}

std::vector<uint8_t> StateSaveBytes() {
  std::vector<uint8_t> bytes(StateSize());
  if (StateSave(bytes) != bytes.size()) bytes.clear();
  return bytes;
}

StateResult StateLoad(std::span<const uint8_t> bytes, bool anyCartridge) {
  // RetroArch's compressed container holds a state file like any other.
  std::vector<uint8_t> unpacked;
  if (RzipIs(bytes)) {
    if (!RzipUnpack(bytes, kStateMaxSize + kTaggedRoom + kCompressedRoom, &unpacked) ||
        RzipIs(unpacked))
      return StateRefused;
    bytes = unpacked;
  }
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kFrontEndMagic, 7) == 0 &&
      !UnwrapFrontEndState(&bytes))
    return StateRefused;
  if (bytes.size() < kStateHeaderSize || std::memcmp(bytes.data(), "Morv", 4) != 0)
    return StateRefused;
  const uint32_t version = Le32(bytes.data() + 8);
  const bool hasTagged = std::memcmp(bytes.data() + kStateTagMarkAt, "Tags", 4) == 0;
  const size_t fixed = hasTagged ? Le32(bytes.data() + kStateTaggedStartAt) : bytes.size();
  if (fixed > bytes.size()) return StateRefused;
  const StateLayout layout = StateLayoutForSize(version, fixed);
  if (!layout.valid) return StateRefused;
  TaggedFound tagged;
  if (!FindTaggedBlocks(bytes, fixed, &tagged)) return StateRefused;
  for (size_t i = 0; i < StateTaggedBlocks.size() && !anyCartridge; ++i) {
    if (tagged.present[i] && std::strcmp(StateTaggedBlocks[i].Name, kCartIdentityTag) == 0 &&
        !CartIdentityMatches(tagged.bytes[i]))
      return StateOtherCartridge;
  }

  // Everything is checked: from here on the machine changes.
  StateReader reader(bytes.first(fixed));
  reader.Skip(kStateHeaderSize);
  BlockWalk io(&reader);
  ScanBlocks(io, version, layout);
  for (size_t i = 0; i < StateTaggedBlocks.size(); ++i) {
    const StateTaggedBlock& block = StateTaggedBlocks[i];
    StateReader in(tagged.bytes[i]);
    if (!tagged.present[i] || !block.Load(in)) block.Missing();
  }
  return StateOk;
}

StateResult StateSaveFile(const std::string& path, std::string* error) {
  const std::vector<uint8_t> bytes = StateSaveBytes();
  if (bytes.empty()) {
    if (error != nullptr) *error = "no state to save";
    return StateIoError;
  }
  return WriteFileAtomically(path, bytes.data(), bytes.size(), error) ? StateOk : StateIoError;
}

StateResult StateLoadFile(const std::string& path, bool anyCartridge) {
  std::FILE* in = OpenRegularFileForReading(path.c_str());
  if (in == nullptr) return StateIoError;
  std::vector<uint8_t> bytes(8);
  const size_t magic = std::fread(bytes.data(), 1, bytes.size(), in);
  bool read = std::ferror(in) == 0;
  StateResult result = StateRefused;
  if (read && magic == bytes.size() && std::memcmp(bytes.data(), kFrontEndMagic, 7) == 0) {
    // A front end's container: its blocks are stepped over as their sizes say, however many
    // and however long, and only the "MEM " block is read.
    bool found = false;
    for (;;) {
      uint8_t head[8];
      if (std::fread(head, 1, sizeof(head), in) != sizeof(head)) break;
      const uint32_t length = Le32(head + 4);
      if (std::memcmp(head, "END ", 4) == 0) break;
      if (std::memcmp(head, "MEM ", 4) == 0) {
        if (length > kStateMaxSize + kTaggedRoom) break;
        bytes.resize(length);
        found = std::fread(bytes.data(), 1, length, in) == length;
        break;
      }
      if (std::fseek(in, static_cast<long>((static_cast<uint64_t>(length) + 7) & ~uint64_t{7}),
                     SEEK_CUR) != 0)
        break;
    }
    read = std::ferror(in) == 0;
    if (read && found) result = StateLoad(bytes, anyCartridge);
  } else if (read) {
    // A state, or a compressed container (which may hold large other blocks beside it).
    std::vector<uint8_t> rest;
    read = ReadRest(in, kStateMaxSize + kTaggedRoom + kCompressedRoom, &rest);
    bytes.resize(magic);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    if (read) result = StateLoad(bytes, anyCartridge);
  }
  std::fclose(in);
  return read ? result : StateIoError;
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

int32_t BatteryRamSave(const std::string& path, std::string* error) {
  if (BatteryRam.Data == nullptr) return 0;
  const size_t size = BatteryRam.End - BatteryRam.Start + 1;
  return WriteFileAtomically(path, BatteryRam.Data, size, error) ? 0 : 1;
}
