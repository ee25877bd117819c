// Files that are replaced whole or not at all: written to a temporary file in the same
// folder, flushed, then renamed over the old one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class AtomicFile {
 public:
  // Creates "<path>.tmpXXXXXX" beside path; ok() tells whether that worked.
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();  // discards the temporary file unless Commit succeeded
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const { return file_ != nullptr && !failed_; }
  std::FILE* file() const { return file_; }
  bool Write(const void* data, size_t size);
  // Flushes, syncs and renames over the target. False leaves the old file as it was.
  bool Commit();

 private:
  std::string path_;
  std::string tempPath_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// Writes size bytes to path atomically; false on any failure (the old file survives).
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
