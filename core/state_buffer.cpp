// A save state's bytes in memory, written and read with bounds checks.
#include "core/state_buffer.h"

#include <cstring>

// Both classes keep a position that moves only after a length check passes, so it never exceeds
// the span's size. A writer's failure blocks later writes; a reader's is only recorded, and a
// shorter read can still succeed.
bool StateWriter::Write(const void* data, size_t length) {
  // Compared with the room left because pos_ + length could wrap for a huge length.
  if (failed_ || length > out_.size() - pos_) {
    failed_ = true;
    return false;
  }
  // An empty span's pointer may be null, which memcpy does not allow even for zero bytes.
  if (length != 0) std::memcpy(out_.data() + pos_, data, length);
  pos_ += length;
  return true;
}

bool StateWriter::WriteLe32(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return Write(bytes, sizeof(bytes));
}

bool StateReader::Read(void* data, size_t length) {
  if (length > Left()) {
    failed_ = true;
    return false;
  }
  if (length != 0) std::memcpy(data, in_.data() + pos_, length);
  pos_ += length;
  return true;
}

bool StateReader::ReadLe32(uint32_t* value) {
  uint8_t b[4];
  if (!Read(b, sizeof(b))) return false;
  *value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool StateReader::Skip(size_t length) {
  if (length > Left()) {
    failed_ = true;
    return false;
  }
  pos_ += length;
  return true;
}

StateReader StateReader::Take(size_t length) {
  if (length > Left()) {
    failed_ = true;
    // Both readers end up failed, so checking either one reveals the short block.
    StateReader none{{}};
    none.failed_ = true;
    return none;
  }
  StateReader part(in_.subspan(pos_, length));
  pos_ += length;
  return part;
}
