// A save state's bytes in memory: a writer that fills a buffer of known size front to back, and
// a reader that takes bytes front to back and never reads past the end of what it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class StateWriter {
 public:
  explicit StateWriter(std::span<uint8_t> out) : out_(out) {}

  // Appends the bytes. When they do not fit, nothing is written, the writer is failed and
  // every later write fails too, so a state never ends in a torn block.
  bool Write(const void* data, size_t length);
  bool WriteLe32(uint32_t value);

  size_t Size() const { return pos_; }  // bytes written so far
  bool Failed() const { return failed_; }

 private:
  std::span<uint8_t> out_;
  size_t pos_ = 0;
  bool failed_ = false;
};

class StateReader {
 public:
  explicit StateReader(std::span<const uint8_t> in) : in_(in) {}

  // Copies the next length bytes out. When fewer are left, nothing is copied, nothing is
  // consumed and the reader is failed.
  bool Read(void* data, size_t length);
  bool ReadLe32(uint32_t* value);
  bool Skip(size_t length);
  // A reader over the next length bytes, which this one steps over; an empty, failed reader
  // when they are not all there.
  StateReader Take(size_t length);

  size_t Left() const { return in_.size() - pos_; }
  size_t Position() const { return pos_; }
  bool Failed() const { return failed_; }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool failed_ = false;
};
