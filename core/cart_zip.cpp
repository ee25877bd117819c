// Zip archives: the first member, read whole through minizip, which checks its CRC-32 when
// the member is closed after being read to the end.
#include <unzip.h>

#include <cstdlib>

#include "core/cart_archive.h"
#include "core/cartridge.h"

uint8_t* CartReadZip(const char* path, int32_t* size) {
  unzFile zip = unzOpen64(path);
  if (!zip) return nullptr;
  unz_file_info64 info;
  if (unzGoToFirstFile(zip) != UNZ_OK ||
      unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      info.uncompressed_size > static_cast<uint64_t>(kCartMaxFileSize) ||
      unzOpenCurrentFile(zip) != UNZ_OK) {
    unzClose(zip);
    return nullptr;
  }
  const uint32_t length = static_cast<uint32_t>(info.uncompressed_size);
  uint8_t* buffer = CartAllocImage(length);
  bool ok = buffer != nullptr;
  uint32_t got = 0;
  while (ok && got < length) {
    const int n = unzReadCurrentFile(zip, buffer + got, length - got);
    if (n <= 0) break;
    got += static_cast<uint32_t>(n);
  }
  ok = ok && got == length;
  // Closing reports a CRC mismatch of a member read to its end.
  ok = (unzCloseCurrentFile(zip) == UNZ_OK) && ok;
  ok = (unzClose(zip) == UNZ_OK) && ok;
  if (!ok) {
    std::free(buffer);
    return nullptr;
  }
  *size = static_cast<int32_t>((length + 3) & ~3u);
  return buffer;
}
