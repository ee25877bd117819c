// Rar archives (RAR 4 and RAR 5) through libarchive: the first file member over 512 KiB.
// libarchive does not check the CRC-32 of stored members, so the loader reads the file headers
// itself and checks every member it extracts against the CRC-32 its header records.
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cart_archive.h"
#include "core/cartridge.h"

namespace {

constexpr int64_t kMinMemberSize = 524288;

struct RarMember {
  uint64_t size;
  uint32_t crc;
  bool hasCrc;
};

// A bounded view of the archive's bytes near one header.
struct Reader {
  const uint8_t* p;
  size_t n;
  size_t pos = 0;
  bool ok = true;

  uint64_t Le(int bytes) {
    if (pos + bytes > n) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t{p[pos + i]} << (8 * i);
    pos += bytes;
    return v;
  }
  void Skip(size_t bytes) {
    if (pos + bytes > n) ok = false;
    pos += bytes;
  }
  // RAR 5 variable-length integer: 7 bits a byte, low first, high bit = more follows.
  uint64_t Vint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos >= n) break;
      const uint8_t b = p[pos++];
      v |= uint64_t{b & 0x7Fu} << shift;
      if (!(b & 0x80)) return v;
    }
    ok = false;
    return 0;
  }
};

bool ReadAt(std::FILE* f, uint64_t offset, uint8_t* out, size_t want, size_t* got) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  *got = std::fread(out, 1, want, f);
  return !std::ferror(f);
}

// Moves to the next header; sizes that would wrap around or stand still are corrupt.
bool Advance(uint64_t* offset, uint64_t headSize, uint64_t dataSize) {
  const uint64_t next = *offset + headSize + dataSize;
  if (dataSize > (uint64_t{1} << 62) || next <= *offset) return false;
  *offset = next;
  return true;
}

// The file headers of a RAR 4 archive, in order; false when they cannot be walked.
bool WalkRar4(std::FILE* f, std::vector<RarMember>* members) {
  uint8_t h[64];
  uint64_t offset = 7;
  for (;;) {
    size_t got = 0;
    if (!ReadAt(f, offset, h, sizeof(h), &got)) return false;
    if (got == 0) return true;
    Reader r{h, got};
    r.Le(2);
    const uint8_t type = static_cast<uint8_t>(r.Le(1));
    const uint16_t flags = static_cast<uint16_t>(r.Le(2));
    const uint16_t headSize = static_cast<uint16_t>(r.Le(2));
    if (!r.ok || headSize < 7) return false;
    if (type == 0x7B) return true;                     // end of archive
    if (type == 0x73 && (flags & 0x80)) return false;  // encrypted headers
    uint64_t dataSize = 0;
    if (type == 0x74) {
      const uint64_t packSize = r.Le(4);
      uint64_t unpSize = r.Le(4);
      r.Le(1);  // host OS
      const uint32_t crc = static_cast<uint32_t>(r.Le(4));
      r.Skip(4 + 1 + 1 + 2 + 4);  // time, version, method, name size, attributes
      uint64_t highPack = 0;
      if (flags & 0x100) {
        highPack = r.Le(4);
        unpSize |= r.Le(4) << 32;
      }
      if (!r.ok) return false;
      dataSize = packSize | (highPack << 32);
      members->push_back({unpSize, crc, true});
    } else if ((flags & 0x8000) || type == 0x7A) {
      dataSize = r.Le(4);
      if (!r.ok) return false;
    }
    if (!Advance(&offset, headSize, dataSize)) return false;
  }
}

// The file headers of a RAR 5 archive, in order; false when they cannot be walked.
bool WalkRar5(std::FILE* f, std::vector<RarMember>* members) {
  uint8_t h[64];
  uint64_t offset = 8;
  for (;;) {
    size_t got = 0;
    if (!ReadAt(f, offset, h, sizeof(h), &got)) return false;
    if (got == 0) return true;
    Reader r{h, got};
    r.Le(4);  // header CRC-32
    const uint64_t headSize = r.Vint();
    const size_t headStart = r.pos;
    const uint64_t type = r.Vint();
    const uint64_t headFlags = r.Vint();
    if (headFlags & 1) r.Vint();  // extra area size
    const uint64_t dataSize = (headFlags & 2) ? r.Vint() : 0;
    if (!r.ok || headSize == 0 || headSize > 0x200000) return false;
    if (type == 5) return true;   // end of archive
    if (type == 4) return false;  // encrypted headers
    if (type == 2) {
      const uint64_t fileFlags = r.Vint();
      const uint64_t unpSize = r.Vint();
      r.Vint();                    // attributes
      if (fileFlags & 2) r.Le(4);  // modification time
      uint32_t crc = 0;
      if (fileFlags & 4) crc = static_cast<uint32_t>(r.Le(4));
      if (!r.ok) return false;
      members->push_back({unpSize, crc, (fileFlags & 4) != 0});
    }
    if (!Advance(&offset, headStart + headSize, dataSize)) return false;
  }
}

bool WalkRar(const char* path, std::vector<RarMember>* members) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t sig[8] = {};
  bool ok = std::fread(sig, 1, sizeof(sig), f) == sizeof(sig);
  if (ok && std::memcmp(sig, "Rar!\x1A\x07\x01\x00", 8) == 0) {
    ok = WalkRar5(f, members);
  } else if (ok && std::memcmp(sig, "Rar!\x1A\x07\x00", 7) == 0) {
    ok = WalkRar4(f, members);
  } else {
    ok = false;
  }
  std::fclose(f);
  return ok;
}

// Reads exactly length bytes of the current member; more or fewer, or an error the reader
// reports at the end of the data (a failed CRC of a compressed member), is a failure.
bool Extract(struct archive* a, uint8_t* buffer, int64_t length) {
  int64_t got = 0;
  while (got < length) {
    const la_ssize_t n = archive_read_data(a, buffer + got, static_cast<size_t>(length - got));
    if (n <= 0) return false;
    got += n;
  }
  uint8_t extra[16];
  return archive_read_data(a, extra, sizeof(extra)) == 0;
}

}  // namespace

uint8_t* CartReadRar(const char* path, int32_t* size) {
  struct archive* a = archive_read_new();
  if (!a) return nullptr;
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  uint8_t* buffer = nullptr;
  int64_t length = 0;
  int index = 0;
  int chosen = -1;
  if (archive_read_open_filename(a, path, 16384) == ARCHIVE_OK) {
    struct archive_entry* entry;
    for (;; ++index) {
      const int r = archive_read_next_header(a, &entry);
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) break;
      if (archive_entry_filetype(entry) != AE_IFREG || !archive_entry_size_is_set(entry)) continue;
      length = archive_entry_size(entry);
      if (length <= kMinMemberSize) continue;
      // A header may declare any size; nothing is allocated for more than an image can be.
      if (length > kCartMaxFileSize) break;
      buffer = CartAllocImage(static_cast<uint32_t>(length));
      if (buffer && Extract(a, buffer, length)) chosen = index;
      break;
    }
  }
  archive_read_free(a);

  std::vector<RarMember> members;
  bool ok = chosen >= 0 && WalkRar(path, &members) && chosen < static_cast<int>(members.size());
  if (ok) {
    const RarMember& m = members[chosen];
    ok = m.size == static_cast<uint64_t>(length) &&
         (!m.hasCrc || crc32(0, buffer, static_cast<uInt>(length)) == m.crc);
  }
  if (!ok) {
    std::free(buffer);
    return nullptr;
  }
  *size = static_cast<int32_t>((length + 3) & ~int64_t{3});
  return buffer;
}
