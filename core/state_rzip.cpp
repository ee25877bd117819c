// Unpacking the compressed container, each chunk checked against the sizes the header gives.
#include "core/state_rzip.h"

#include <zlib.h>

#include <cstring>

namespace {

// Sizes the output from the header, then inflates chunk after chunk straight into it; RzipUnpack
// wraps this so that a failure leaves no partial data.
constexpr char kMagic[] = "#RZIPv";
constexpr size_t kHeaderSize = 20;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p) {
  return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

bool Unpack(std::span<const uint8_t> bytes, size_t limit, std::vector<uint8_t>* out) {
  if (bytes.size() < kHeaderSize || !RzipIs(bytes) || bytes[6] != 1 || bytes[7] != '#')
    return false;
  const uint32_t chunkSize = Le32(bytes.data() + 8);
  const uint64_t total = Le64(bytes.data() + 12);
  // Comes before the resize, so a header cannot claim memory beyond the limit.
  if (chunkSize == 0 || total > limit) return false;
  out->resize(static_cast<size_t>(total));
  size_t at = kHeaderSize, done = 0;
  while (done < total) {
    // at never passes the end, so the subtraction cannot wrap.
    if (bytes.size() - at < 4) return false;
    const uint32_t packed = Le32(bytes.data() + at);
    at += 4;
    if (packed > bytes.size() - at) return false;
    // A total of 250 in chunks of 100 gives 100, 100, 50.
    const size_t want = std::min<uint64_t>(chunkSize, total - done);
    uLongf got = static_cast<uLongf>(want);
    // got goes in as the room allowed and comes back as the length produced, which exposes a short
    // chunk.
    if (uncompress(out->data() + done, &got, bytes.data() + at, packed) != Z_OK || got != want)
      return false;
    at += packed;
    done += want;
  }
  // With a total of 0, only a bare 20-byte header passes.
  return at == bytes.size();
}

}  // namespace

bool RzipIs(std::span<const uint8_t> bytes) {
  return bytes.size() >= 6 && std::memcmp(bytes.data(), kMagic, 6) == 0;
}

bool RzipUnpack(std::span<const uint8_t> bytes, size_t limit, std::vector<uint8_t>* out) {
  if (Unpack(bytes, limit, out)) return true;
  out->clear();
  return false;
}
