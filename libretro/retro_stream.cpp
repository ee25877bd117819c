// Memory streams on the C library's cookie streams: no allocation beyond the stream itself,
// and a write past the buffer's end reported rather than grown into.
#include "libretro/retro_stream.h"

#include <cstring>
#include <new>

namespace {

// Backs a FILE* with a caller's buffer or with a bare byte counter. Each opener allocates one
// cookie, fills the fields its kind needs and passes it to Open, which installs the read callback
// if source is set and the write callback otherwise. The stream owns the cookie and CookieClose
// frees it, but the buffer, count and overflow flag belong to the caller and must outlive the
// stream. Since stdio buffers writes, the results are complete only after a flush or close.
struct MemoryCookie {
  uint8_t* data = nullptr;
  const uint8_t* source = nullptr;
  size_t size = 0;
  size_t pos = 0;
  uint64_t* count = nullptr;
  bool* overflow = nullptr;
};

ssize_t CookieWrite(void* cookie, const char* bytes, size_t length) {
  MemoryCookie& c = *static_cast<MemoryCookie*>(cookie);
  if (c.count) {
    *c.count += length;
    return static_cast<ssize_t>(length);
  }
  // pos never passes size, so the subtraction cannot wrap, whereas pos + length could. With size
  // 10 and pos 8, a length of 3 exceeds the 2 left and none of it is copied.
  if (length > c.size - c.pos) {
    *c.overflow = true;
    return -1;
  }
  std::memcpy(c.data + c.pos, bytes, length);
  c.pos += length;
  return static_cast<ssize_t>(length);
}

ssize_t CookieRead(void* cookie, char* bytes, size_t length) {
  MemoryCookie& c = *static_cast<MemoryCookie*>(cookie);
  const size_t left = c.size - c.pos;
  // Cut to what is left: with 2 bytes remaining, a request for 4 returns 2, and the next returns
  // 0, which stdio takes as end of file.
  if (length > left) length = left;
  std::memcpy(bytes, c.source + c.pos, length);
  c.pos += length;
  return static_cast<ssize_t>(length);
}

int CookieClose(void* cookie) {
  delete static_cast<MemoryCookie*>(cookie);
  return 0;
}

// Takes ownership of the cookie at once. A null one is accepted so that openers can pass on a
// failed allocation, and if fopencookie fails the cookie is deleted here because CookieClose will
// not run.
std::FILE* Open(MemoryCookie* cookie, const char* mode) {
  if (!cookie) return nullptr;
  cookie_io_functions_t io{};
  io.read = cookie->source ? CookieRead : nullptr;
  io.write = cookie->source ? nullptr : CookieWrite;
  io.close = CookieClose;
  std::FILE* f = fopencookie(cookie, mode, io);
  if (!f) delete cookie;
  return f;
}

}  // namespace

std::FILE* RetroStreamCount(uint64_t* count) {
  *count = 0;
  MemoryCookie* c = new (std::nothrow) MemoryCookie;
  if (c) c->count = count;
  return Open(c, "wb");
}

std::FILE* RetroStreamWrite(uint8_t* data, size_t size, bool* overflow) {
  *overflow = false;
  MemoryCookie* c = new (std::nothrow) MemoryCookie;
  if (c) {
    c->data = data;
    c->size = size;
    c->overflow = overflow;
  }
  return Open(c, "wb");
}

std::FILE* RetroStreamRead(const uint8_t* data, size_t size) {
  MemoryCookie* c = new (std::nothrow) MemoryCookie;
  if (c) {
    c->source = data;
    c->size = size;
  }
  return Open(c, "rb");
}
