// Cartridge loading: raw file reading with archive detection by magic, SMD and MDX decoding,
// the byte swap into host-order words, the bank buffer for large images, and attaching.
#include "core/cartridge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "core/cart_archive.h"
#include "core/file_open.h"
#include "core/machine.h"
#include "core/state_buffer.h"

CartIdentityRecord CartIdentity;

namespace {

constexpr int32_t kSmdBlock = 16384;
constexpr int32_t kSmdHeader = 512;
constexpr int32_t kMdxHeader = 4;
constexpr int32_t kBankSize = 524288;

uint8_t* ReadPlain(std::FILE* f, int32_t* size) {
  if (std::fseek(f, 0, SEEK_END) != 0) return nullptr;
  const long length = std::ftell(f);
  if (length < 0 || length > kCartMaxFileSize) return nullptr;
  if (std::fseek(f, 0, SEEK_SET) != 0) return nullptr;
  const uint32_t rounded = (static_cast<uint32_t>(length) + 3) & ~3u;
  uint8_t* buffer = CartAllocImage(static_cast<uint32_t>(length));
  if (!buffer) return nullptr;
  // The file may have changed since its length was taken; the allocation holds the rounded
  // length plus 4, so reading up to the rounded length stays inside it.
  const size_t got = std::fread(buffer, 1, rounded, f);
  if (std::ferror(f)) {
    std::free(buffer);
    return nullptr;
  }
  *size = static_cast<int32_t>(got);
  return buffer;
}

void SwapWords(uint8_t* buffer, int32_t size) {
  for (int32_t i = 0; i + 1 < size; i += 2) {
    const uint8_t t = buffer[i];
    buffer[i] = buffer[i + 1];
    buffer[i + 1] = t;
  }
}

// MDX: a 4-byte header, then the image with every byte XORed with 0x40. The size is kept, so
// the last four bytes keep their undecoded values.
void DecodeMdx(uint8_t* buffer, int32_t size) {
  for (int32_t i = 0; i + kMdxHeader < size; ++i) buffer[i] = buffer[i + kMdxHeader] ^ 0x40;
}

}  // namespace

uint8_t* CartAllocImage(uint32_t size) {
  const size_t rounded = (static_cast<size_t>(size) + 3) & ~size_t{3};
  return static_cast<uint8_t*>(std::calloc(rounded + 4, 1));
}

uint8_t* CartReadFile(const char* path, int32_t* size) {
  // Only regular files: a directory opens on Linux but cannot be read, and a FIFO would wait
  // for a writer forever.
  std::FILE* f = OpenRegularFileForReading(path);
  if (!f) return nullptr;
  char magic[3] = {};
  const size_t got = std::fread(magic, 1, sizeof(magic), f);
  if (got >= 2 && magic[0] == 'P' && magic[1] == 'K') {
    std::fclose(f);
    return CartReadZip(path, size);
  }
  if (got >= 3 && std::memcmp(magic, "Rar", 3) == 0) {
    std::fclose(f);
    return CartReadRar(path, size);
  }
  uint8_t* buffer = ReadPlain(f, size);
  std::fclose(f);
  return buffer;
}

int32_t CartDecodeSmd(uint8_t* buffer, int32_t size) {
  uint8_t* scratch = static_cast<uint8_t*>(std::malloc(kSmdBlock));
  if (!scratch) return 2;
  // Each block holds the odd-addressed bytes of 16 KiB of cartridge, then the even-addressed
  // ones; host byte 2i is the 68000's byte 2i + 1, so the result is already in host order.
  for (int32_t k = 0; kSmdHeader + kSmdBlock * (k + 1) <= size; ++k) {
    const uint8_t* block = buffer + kSmdHeader + kSmdBlock * k;
    for (int32_t i = 0; i < kSmdBlock / 2; ++i) {
      scratch[2 * i] = block[i];
      scratch[2 * i + 1] = block[kSmdBlock / 2 + i];
    }
    std::memcpy(buffer + kSmdBlock * k, scratch, kSmdBlock);
  }
  std::free(scratch);
  return 0;
}

int32_t CartLoad(const char* path, uint16_t** image, int32_t* size) {
  if (!path || !*path) return 1;
  int32_t length = 0;
  uint8_t* buffer = CartReadFile(path, &length);
  if (!buffer) return 2;

  switch (length % kSmdBlock) {
    case kSmdHeader:
      if (CartDecodeSmd(buffer, length) != 0) {
        std::free(buffer);
        return 2;
      }
      length -= kSmdHeader;
      // The blocks moved down over the header; the bytes they left behind are not image.
      std::memset(buffer + length, 0, kSmdHeader);
      break;
    case 8:
      DecodeMdx(buffer, length);
      SwapWords(buffer, length);
      break;
    default:
      SwapWords(buffer, length);
      break;
  }
  // An empty image would be attached as no cartridge at all, and one beyond sixteen banks
  // cannot be bank switched.
  if (length == 0 || length > kCartMaxImageSize) {
    std::free(buffer);
    return 2;
  }

  *image = reinterpret_cast<uint16_t*>(buffer);
  *size = length;

  std::free(BankBuffer);
  BankBuffer = nullptr;
  if (length > 4 * 1024 * 1024) {
    BankBuffer = static_cast<uint8_t*>(std::malloc(kBankBufferSize));
    if (!BankBuffer) return 3;
    for (int32_t i = 0; i < length / kBankSize; ++i) BankMap[i] = static_cast<uint8_t>(i);
  }
  return 0;
}

uint32_t CartImageCrc(const uint16_t* image, uint32_t size) {
  // Host-order words swapped back a slice at a time, so the sum is that of the image file.
  uint8_t slice[4096];
  uLong crc = crc32(0, nullptr, 0);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image);
  for (uint32_t at = 0; at < size; at += sizeof(slice)) {
    const uint32_t n = std::min<uint32_t>(sizeof(slice), size - at);
    for (uint32_t i = 0; i < n; ++i) slice[i] = bytes[(at + i) ^ 1];
    crc = crc32(crc, slice, n);
  }
  return static_cast<uint32_t>(crc);
}

uint32_t CartIdentityStateSize() {
  return Machine.RomSize != 0 ? kCartIdentityBlockSize : 0;
}

void CartIdentityStateSave(StateWriter& out) {
  out.WriteLe32(CartIdentity.Crc);
  out.WriteLe32(CartIdentity.Size);
}

bool CartIdentityStateLoad(StateReader&) {
  return true;
}

void CartIdentityStateMissing() {}

bool CartIdentityMatches(std::span<const uint8_t> block) {
  StateReader in(block);
  CartIdentityRecord saved{};
  if (Machine.RomSize == 0 || !in.ReadLe32(&saved.Crc) || !in.ReadLe32(&saved.Size)) return true;
  return saved.Crc == CartIdentity.Crc && saved.Size == CartIdentity.Size;
}

int32_t CoreSetCartridge(uint16_t* image, int32_t size) {
  Machine.Rom = image;
  Machine.RomSize = image ? static_cast<uint32_t>(size) : 0;
  CartIdentity = {Machine.RomSize ? CartImageCrc(image, Machine.RomSize) : 0, Machine.RomSize};
  CoreReset(1);
  return 0;
}
