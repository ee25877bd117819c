// Output files: what the path names decides how it is written (replaced through a temporary
// file, written straight into, or refused), and the temporaries in flight are listed where a
// signal handler can remove them.
#include "core/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporaries open at this moment (a save on the run loop's thread and one in the
// background at most, a few to spare). A slot is Free, Filling while its path is copied in, or
// Ready; the handler only reads Ready slots, so it never sees half a path.
enum SlotState : int { SlotFree, SlotFilling, SlotReady };
struct TempSlot {
  std::atomic<int> State{SlotFree};
  char Path[PATH_MAX];
};
constexpr int kTempSlots = 8;
TempSlot TempSlots[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free);

int ListTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = SlotFree;
    if (!TempSlots[i].State.compare_exchange_strong(expected, SlotFilling)) continue;
    std::memcpy(TempSlots[i].Path, path.c_str(), path.size() + 1);
    TempSlots[i].State.store(SlotReady);
    return i;
  }
  return -1;
}

void UnlistTemporary(int slot) {
  if (slot >= 0) TempSlots[slot].State.store(SlotFree);
}

// mkstemp makes its file private; the finished file gets the mode the old one had, or the
// one a plain fopen would have given it.
mode_t TargetMode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The file a path ends at once every symbolic link of its last part is followed (the folders
// on the way are resolved by the system itself). A link to a file not made yet ends at the
// file it names, which the save then creates.
bool FollowLinks(const std::string& path, std::string* target, std::string* error) {
  std::string p = path;
  // The system's own limit on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = p;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t length = readlink(p.c_str(), link, sizeof(link) - 1);
    if (length < 0) {
      *error = std::strerror(errno);
      return false;
    }
    link[length] = 0;
    const size_t slash = p.find_last_of('/');
    if (link[0] == '/' || slash == std::string::npos)
      p = link;
    else
      p = p.substr(0, slash + 1) + link;
  }
  *error = std::strerror(ELOOP);
  return false;
}

// The descriptor a path names itself (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N),
// or -1. Such an output is that descriptor, whatever it is open on: `--wav /dev/stdout > f`
// writes into the file the shell opened, never a new file renamed over it.
int NamedDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 9) continue;
    int fd = 0;
    for (size_t i = n; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

}  // namespace

void AtomicFileRemoveTemporaries() {
  for (TempSlot& slot : TempSlots) {
    if (slot.State.load() == SlotReady) unlink(slot.Path);
  }
}

void AtomicFile::Fail(const std::string& why) {
  failed_ = true;
  if (error_.empty()) error_ = why;
}

AtomicFile::AtomicFile(const std::string& path) {
  const int named = NamedDescriptor(path);
  if (named >= 0) {
    const int fd = fcntl(named, F_DUPFD_CLOEXEC, 0);
    file_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file_ == nullptr) {
      Fail(std::strerror(errno));
      if (fd >= 0) close(fd);
      return;
    }
    direct_ = true;
    return;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      // Written as it goes. The open does not wait for a FIFO's reader: with none, the
      // output is refused instead of hanging the program.
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        Fail(errno == ENXIO ? "no reader on the FIFO" : std::strerror(errno));
        return;
      }
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      file_ = fdopen(fd, "wb");
      if (file_ == nullptr) {
        Fail(std::strerror(errno));
        close(fd);
        return;
      }
      direct_ = true;
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      Fail("is a folder");
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      Fail("not a regular file, device or FIFO");
      return;
    }
    // The mode is read as well as asked about: the superuser may write a file whose mode
    // says nobody may, but a file made read-only is one the user wants kept.
    if ((st.st_mode & 0222) == 0) {
      Fail("read-only file");
      return;
    }
    // One this user may not write, or on a read-only file system.
    if (access(path.c_str(), W_OK) != 0) {
      Fail(std::strerror(errno));
      return;
    }
  } else if (errno != ENOENT) {
    Fail(std::strerror(errno));
    return;
  }
  std::string why;
  if (!FollowLinks(path, &target_, &why)) {
    Fail(why);
    return;
  }
  std::string pattern = target_ + ".tmpXXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    Fail(std::strerror(errno));
    return;
  }
  tempPath_ = pattern;
  tempSlot_ = ListTemporary(tempPath_);
  fchmod(fd, TargetMode(target_));
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    Fail(std::strerror(errno));
    close(fd);
    unlink(tempPath_.c_str());
    UnlistTemporary(tempSlot_);
    tempPath_.clear();
  }
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    UnlistTemporary(tempSlot_);
  }
}

bool AtomicFile::Write(const void* data, size_t size) {
  if (!ok()) return false;
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) Fail(std::strerror(errno));
  return !failed_;
}

bool AtomicFile::Commit() {
  if (!ok()) return false;
  bool good = std::fflush(file_) == 0;
  // A device or a FIFO has nothing to sync (the call fails on them with EINVAL).
  if (good && !direct_ && fsync(fileno(file_)) != 0) good = false;
  if (!good) Fail(std::strerror(errno));
  if (std::fclose(file_) != 0 && good) {
    Fail(std::strerror(errno));
    good = false;
  }
  file_ = nullptr;
  if (!good) return false;
  if (direct_) return true;
  if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    Fail(std::strerror(errno));
    return false;
  }
  // Unlisted only once renamed: a signal in between removes a name that is already gone.
  UnlistTemporary(tempSlot_);
  tempPath_.clear();
  return true;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error) {
  AtomicFile out(path);
  const bool done = out.Write(data, size) && out.Commit();
  if (!done && error != nullptr) *error = out.Error();
  return done;
}
