// Stored RAR archives, byte by byte: RAR 4 blocks with a 16-bit header check (the low half of
// the header's CRC-32) and RAR 5 headers with variable-length integers and a CRC-32 each.
#include "rar_writer.h"

#include <zlib.h>

namespace {

uint32_t Crc(const std::vector<uint8_t>& v, size_t from = 0) {
  return static_cast<uint32_t>(crc32(0, v.data() + from, static_cast<uInt>(v.size() - from)));
}

void Le(std::vector<uint8_t>* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Vint(std::vector<uint8_t>* out, uint64_t v) {
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out->push_back(b);
  } while (v);
}

uint32_t DataCrc(const RarEntry& e) {
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
  return e.wrongCrc ? crc ^ 0x5A5A5A5A : crc;
}

// A RAR 4 block: the header check over everything after itself.
void Block4(std::vector<uint8_t>* out, std::vector<uint8_t> body) {
  const uint32_t crc = Crc(body);
  Le(out, crc & 0xFFFF, 2);
  out->insert(out->end(), body.begin(), body.end());
}

// A RAR 5 header: CRC-32, then the size of what follows it, then the header itself.
void Header5(std::vector<uint8_t>* out, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> sized;
  Vint(&sized, body.size());
  sized.insert(sized.end(), body.begin(), body.end());
  Le(out, Crc(sized), 4);
  out->insert(out->end(), sized.begin(), sized.end());
}

}  // namespace

std::vector<uint8_t> RarWrite4(const std::vector<RarEntry>& entries) {
  std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  Block4(&out, {0x73, 0x00, 0x00, 13, 0, 0, 0, 0, 0, 0, 0});  // main header, no flags
  for (const RarEntry& e : entries) {
    const uint16_t flags = 0x8000 | (e.directory ? 0x00E0 : 0);
    const uint64_t unpSize = e.declaredSize ? e.declaredSize : e.data.size();
    std::vector<uint8_t> h = {0x74};
    Le(&h, flags, 2);
    Le(&h, 32 + e.name.size(), 2);
    Le(&h, e.data.size(), 4);  // packed size
    Le(&h, unpSize, 4);        // unpacked size
    h.push_back(3);            // host OS: Unix
    Le(&h, e.directory ? 0 : DataCrc(e), 4);
    Le(&h, 0x5A8E3100, 4);  // DOS time, 2025-04-14 06:08:00
    h.push_back(29);        // version needed to extract
    h.push_back(0x30);      // method: stored
    Le(&h, e.name.size(), 2);
    Le(&h, e.directory ? 040755 : 0100644, 4);
    h.insert(h.end(), e.name.begin(), e.name.end());
    Block4(&out, h);
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  Block4(&out, {0x7B, 0x00, 0x40, 7, 0});
  return out;
}

std::vector<uint8_t> RarWrite5(const std::vector<RarEntry>& entries) {
  std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  Header5(&out, {1, 0, 0});  // main header: no flags
  for (const RarEntry& e : entries) {
    std::vector<uint8_t> h;
    Vint(&h, 2);  // file header
    Vint(&h, 2);  // a data area follows
    Vint(&h, e.data.size());
    Vint(&h, (e.directory ? 1 : 0) | 4);  // directory; CRC-32 present
    Vint(&h, e.declaredSize ? e.declaredSize : e.data.size());
    Vint(&h, e.directory ? 040755 : 0100644);
    Le(&h, e.directory ? 0 : DataCrc(e), 4);
    Vint(&h, 0);  // compression: version 0, stored
    Vint(&h, 1);  // host OS: Unix
    Vint(&h, e.name.size());
    h.insert(h.end(), e.name.begin(), e.name.end());
    Header5(&out, h);
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  Header5(&out, {5, 0, 0});  // end of archive
  return out;
}
