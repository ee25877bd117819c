// Atomic replacement of files: temporary file, fsync, rename.
#include "core/atomic_file.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// mkstemp makes its file private; the finished file gets the mode the old one had, or the
// one a plain fopen would have given it.
mode_t TargetMode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
  std::string pattern = path + ".tmpXXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) return;
  tempPath_ = pattern;
  fchmod(fd, TargetMode(path));
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    close(fd);
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
}

bool AtomicFile::Write(const void* data, size_t size) {
  if (!ok()) return false;
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
  return !failed_;
}

bool AtomicFile::Commit() {
  if (!ok()) return false;
  bool good = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  good = (std::fclose(file_) == 0) && good;
  file_ = nullptr;
  if (!good || std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    failed_ = true;
    return false;
  }
  tempPath_.clear();
  return true;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  AtomicFile out(path);
  return out.Write(data, size) && out.Commit();
}
