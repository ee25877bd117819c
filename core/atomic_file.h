// The rules every output file follows. A regular file is replaced whole or not at all: written
// to a temporary file in its folder, flushed, then renamed over the old one. A symbolic link
// is followed, so the file it points to is the one replaced and the link stays. A character
// device or a FIFO named as an output (/dev/null, a pipe) is written straight into, and so is
// a descriptor named as one (/dev/stdout, /dev/fd/N), whatever it is open on; anything else that is not a regular file (a folder, a socket, a block device) is
// refused, and so is an existing file that is read-only (checked from its mode, since the
// superuser's writes ignore permission bits), never replaced.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class AtomicFile {
 public:
  // Opens the output for path; ok() tells whether that worked, Error() why not.
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();  // discards the temporary file unless Commit succeeded
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const { return file_ != nullptr && !failed_; }
  std::FILE* file() const { return file_; }
  // True when the output is a device or a FIFO written as it goes: it cannot seek, and what
  // was written before a failure stays written.
  bool Direct() const { return direct_; }
  bool Write(const void* data, size_t size);
  // Flushes, syncs and renames over the target. False leaves the old file as it was.
  bool Commit();
  // Why the output failed, in a few words ("read-only file", "No space left on device");
  // empty while nothing failed.
  const std::string& Error() const { return error_; }

 private:
  void Fail(const std::string& why);
  std::string target_;    // the file replaced: path, its symbolic links followed
  std::string tempPath_;  // empty for a direct output, or once renamed or removed
  int tempSlot_ = -1;     // its entry among the temporaries removed on a fatal signal
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool direct_ = false;
  std::string error_;
};

// Writes size bytes to path by the rules above; false on any failure (the old file survives),
// with the reason in *error when given.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error = nullptr);

// Removes every temporary file an AtomicFile has open at this moment, from any thread. Safe in a
// signal handler (only unlink is called), for a signal that ends the program in the middle of a
// save: the old file stays, and nothing is left beside it.
void AtomicFileRemoveTemporaries();
