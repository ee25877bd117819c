// The VGM walk: the header's fields, the commands of the two chips a Mega Drive has, waits, the
// YM2612's PCM data bank and its writes with waits, and the lengths of every other command so
// that a file for more chips is stepped through.
#include "sound/vgm_player.h"

#include <utility>

namespace {

uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
  if (at + 4 > v.size()) return 0;
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

// The length of a command the walk does not act on, by its first byte (VGM's reserved ranges).
size_t OtherLength(uint8_t c) {
  if (c >= 0x30 && c <= 0x3F) return 2;
  if (c >= 0x40 && c <= 0x4E) return 3;
  if (c == 0x4F || c == 0x50) return 2;
  if (c >= 0x51 && c <= 0x5F) return 3;
  if (c >= 0xA0 && c <= 0xBF) return 3;
  if (c >= 0xC0 && c <= 0xDF) return 4;
  if (c >= 0xE1) return 5;
  return 1;
}

}  // namespace

bool VgmParse(std::vector<uint8_t> bytes, VgmFile* file, std::string* why) {
  if (bytes.size() < 0x40 || bytes[0] != 'V' || bytes[1] != 'g' || bytes[2] != 'm' ||
      bytes[3] != ' ') {
    *why = "not a VGM file";
    return false;
  }
  VgmFile f;
  f.version = Le32(bytes, 0x08);
  f.psgClock = Le32(bytes, 0x0C) & 0x3FFFFFFF;
  f.totalSamples = Le32(bytes, 0x18);
  f.loopSamples = Le32(bytes, 0x20);
  f.ymClock = f.version >= 0x110 ? Le32(bytes, 0x2C) & 0x3FFFFFFF : Le32(bytes, 0x10);
  const uint32_t data = f.version >= 0x150 ? Le32(bytes, 0x34) : 0;
  f.dataStart = data ? 0x34 + data : 0x40;
  const uint32_t loop = Le32(bytes, 0x1C);
  f.loopStart = loop ? 0x1C + loop : 0;
  if (f.dataStart >= bytes.size() || f.loopStart >= bytes.size()) {
    *why = "its data lies past its end";
    return false;
  }
  f.bytes = std::move(bytes);
  *file = std::move(f);
  return true;
}

void VgmPlayStart(VgmPlayer& p, const VgmFile& file) {
  p = VgmPlayer{};
  p.file = &file;
  p.pos = file.dataStart;
}

void VgmPlayTo(VgmPlayer& p, uint64_t until, const VgmSink& sink) {
  const std::vector<uint8_t>& b = p.file->bytes;
  while (p.sample < until && !p.ended) {
    if (p.pos >= b.size()) {
      p.ended = true;
      break;
    }
    const uint8_t c = b[p.pos];
    const size_t left = b.size() - p.pos;
    auto arg = [&](size_t i) { return i < left ? b[p.pos + i] : uint8_t{0}; };
    if (c == 0x52 || c == 0x53) {
      const uint32_t part = c == 0x53 ? 2 : 0;
      sink.Fm(p.sample, part, arg(1));
      sink.Fm(p.sample, part + 1, arg(2));
      p.pos += 3;
    } else if (c == 0x50) {
      sink.Psg(p.sample, arg(1));
      p.pos += 2;
    } else if (c == 0x61) {
      p.sample += arg(1) | arg(2) << 8;
      p.pos += 3;
    } else if (c == 0x62 || c == 0x63) {
      p.sample += c == 0x62 ? 735 : 882;
      p.pos += 1;
    } else if (c >= 0x70 && c <= 0x7F) {
      p.sample += c - 0x6F;
      p.pos += 1;
    } else if (c >= 0x80 && c <= 0x8F) {
      // A byte of the PCM bank to the DAC, then a wait of 0-15 samples.
      const uint8_t v = p.pcmPos < p.pcm.size() ? p.pcm[p.pcmPos] : 0x80;
      ++p.pcmPos;
      sink.Fm(p.sample, 0, 0x2A);
      sink.Fm(p.sample, 1, v);
      p.sample += c & 15;
      p.pos += 1;
    } else if (c == 0x67) {
      // A data block: 0x67 0x66 type size32 data; type 0 is the YM2612's PCM.
      const uint32_t size = Le32(b, p.pos + 3);
      const size_t start = p.pos + 7;
      if (start + size > b.size()) {
        p.ended = true;
        break;
      }
      if (arg(2) == 0) p.pcm.insert(p.pcm.end(), b.begin() + start, b.begin() + start + size);
      p.pos = start + size;
    } else if (c == 0xE0) {
      p.pcmPos = Le32(b, p.pos + 1);
      p.pos += 5;
    } else if (c == 0x66) {
      if (p.file->loopStart == 0) {
        p.ended = true;
        break;
      }
      p.pos = p.file->loopStart;
    } else {
      p.pos += OtherLength(c);
    }
  }
  if (p.ended && p.sample < until) p.sample = until;
}
