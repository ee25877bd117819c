// Output files: atomic replacement (the old file survives every failure), links followed,
// devices and FIFOs written into, read-only files and other kinds refused, and the temporaries
// a fatal signal removes.
#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "common/test_files.h"

namespace fs = std::filesystem;

namespace {

// The tests write into a folder made fresh for each one, then check the target's contents, mode or
// kind; counting the folder's entries exposes a temporary left beside it.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TestFolderCreate("atomic"); }
  void TearDown() override { fs::remove_all(dir_); }
  size_t EntriesInDir() const {
    // Not recursive: a subfolder counts as one entry whatever it holds.
    return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  }
  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesContentsAndLeavesNoTemporary) {
  fs::path target = dir_ / "out.bin";
  ASSERT_TRUE(WriteFileAtomically(target, "old", 3));
  ASSERT_TRUE(WriteFileAtomically(target, "newer", 5));
  EXPECT_EQ(TestFileText(target), "newer");
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(AtomicFileTest, UncommittedWriteKeepsOldFile) {
  fs::path target = dir_ / "keep.bin";
  ASSERT_TRUE(WriteFileAtomically(target, "old", 3));
  {
    // The inner block destroys the object before the checks below look at the folder.
    AtomicFile out(target);
    ASSERT_TRUE(out.Write("partial", 7));
  }  // dropped without Commit, as after a failed save
  EXPECT_EQ(TestFileText(target), "old");
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(AtomicFileTest, NewFileGetsTheUsualModeAndReplacementKeepsTheOldOne) {
  fs::path fresh = dir_ / "fresh.bin";
  // The mask is process-wide; fixing it at 022 turns a requested 0666 into the 0644 expected
  // below.
  const mode_t mask = umask(022);
  ASSERT_TRUE(WriteFileAtomically(fresh, "x", 1));
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0644));
  // Differs from the new-file mode, so the next write must carry it over to pass.
  fs::permissions(fresh, fs::perms(0640));
  ASSERT_TRUE(WriteFileAtomically(fresh, "y", 1));
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0640));
  umask(mask);
}

TEST_F(AtomicFileTest, MissingFolderFails) {
  EXPECT_FALSE(WriteFileAtomically(dir_ / "no-such-dir" / "x.bin", "x", 1));
}

TEST_F(AtomicFileTest, RenameOntoDirectoryFailsAndCleansUp) {
  fs::path target = dir_ / "sub";
  fs::create_directories(target / "inner");
  EXPECT_FALSE(WriteFileAtomically(target, "x", 1));
  EXPECT_TRUE(fs::is_directory(target));
  // The one entry is "sub" itself; "inner" lies a level deeper.
  EXPECT_EQ(EntriesInDir(), 1u);
}


// What the path names decides how it is written. A link's target is replaced and the link
// stays (a chain of links, a relative one, a link to a file not made yet); a read-only file
// is refused by its mode even for the superuser; a folder or a socket is refused; nothing is
// left beside any of them.
class AtomicFileRulesTest : public AtomicFileTest {};

TEST_F(AtomicFileRulesTest, LinksAreFollowedToTheFileTheyName) {
  fs::create_directories(dir_ / "real");
  ASSERT_TRUE(WriteFileAtomically(dir_ / "real" / "game.srm", "old", 3));
  fs::create_symlink("real/game.srm", dir_ / "relative.srm");
  fs::create_symlink(dir_ / "relative.srm", dir_ / "chain.srm");
  fs::create_symlink("real/later.srm", dir_ / "dangling.srm");
  const struct {
    const char* link;
    const char* target;
  } cases[] = {
      {"relative.srm", "real/game.srm"},
      {"chain.srm", "real/game.srm"},
      {"dangling.srm", "real/later.srm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    ASSERT_TRUE(WriteFileAtomically(dir_ / c.link, c.link, std::strlen(c.link)));
    EXPECT_TRUE(fs::is_symlink(dir_ / c.link));
    EXPECT_EQ(TestFileText(dir_ / c.target), c.link);
  }
  EXPECT_EQ(EntriesInDir(), 4u);  // real/ and the three links
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 2);
}

TEST_F(AtomicFileRulesTest, ReadOnlyFilesAndOtherKindsAreRefusedUntouched) {
  const fs::path readOnly = dir_ / "kept.srm";
  ASSERT_TRUE(WriteFileAtomically(readOnly, "old", 3));
  fs::permissions(readOnly, fs::perms(0444));
  fs::create_symlink("kept.srm", dir_ / "to-kept.srm");
  fs::create_directories(dir_ / "folder");
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"kept.srm", "read-only file"},
      {"to-kept.srm", "read-only file"},
      {"folder", "is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(WriteFileAtomically(dir_ / c.name, "new", 3, &why));
    EXPECT_EQ(why, c.why);
  }
  EXPECT_EQ(TestFileText(readOnly), "old");
  EXPECT_EQ(EntriesInDir(), 3u);
}

// A device or a FIFO is written straight into and stays what it was: /dev/null takes any
// bytes, a FIFO with a reader hands them over, one without a reader is refused at once.
TEST_F(AtomicFileRulesTest, DevicesAndFifosAreWrittenIntoNeverReplaced) {
  AtomicFile null("/dev/null");
  ASSERT_TRUE(null.ok());
  EXPECT_TRUE(null.Direct());
  EXPECT_TRUE(null.Write("bytes", 5));
  EXPECT_TRUE(null.Commit());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string why;
  EXPECT_FALSE(WriteFileAtomically(fifo, "x", 1, &why));
  EXPECT_EQ(why, "no reader on the FIFO");
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(WriteFileAtomically(fifo, "through", 7));
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof(got)), 7);
  EXPECT_STREQ(got, "through");
  close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(EntriesInDir(), 1u);
}

// A descriptor named as the output (/dev/stdout, /dev/fd/N) is written through itself: into the
// file it is open on, at its offset, and that file is not replaced by another.
TEST_F(AtomicFileRulesTest, NamedDescriptorsAreWrittenThroughThemselves) {
  const fs::path target = dir_ / "redirected.wav";
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "head:", 5), 5);
  struct stat before;
  ASSERT_EQ(fstat(fd, &before), 0);
  for (const std::string& name :
       {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)}) {
    SCOPED_TRACE(name);
    AtomicFile out(name);
    ASSERT_TRUE(out.ok()) << out.Error();
    EXPECT_TRUE(out.Direct());
    EXPECT_TRUE(out.Write("x", 1));
    EXPECT_TRUE(out.Commit());
  }
  close(fd);
  EXPECT_EQ(TestFileText(target), "head:xx");
  struct stat after;
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(EntriesInDir(), 1u);
  std::string why;
  EXPECT_FALSE(WriteFileAtomically("/dev/fd/999", "x", 1, &why));
  EXPECT_EQ(why, std::strerror(EBADF));
}

// A full file system, as a file-size limit makes it (SIGXFSZ ignored, so the write fails with
// EFBIG): refused with the system's reason, the old file kept and no temporary left.
TEST_F(AtomicFileRulesTest, AFullDiskKeepsTheOldFileAndSaysWhy) {
  const fs::path target = dir_ / "big.srm";
  ASSERT_TRUE(WriteFileAtomically(target, "old", 3));
  std::vector<char> big(1 << 16, 'x');
  std::string why;
  {
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_FALSE(WriteFileAtomically(target, big.data(), big.size(), &why));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, handler);
  }
  EXPECT_EQ(why, std::strerror(EFBIG));
  EXPECT_EQ(TestFileText(target), "old");
  EXPECT_EQ(EntriesInDir(), 1u);
}

// A signal that ends the program in the middle of a save: the handler's removal leaves the old
// file and nothing beside it, whichever thread's save was in flight.
TEST_F(AtomicFileRulesTest, TemporariesInFlightAreRemovedForAFatalSignal) {
  const fs::path target = dir_ / "game.srm";
  ASSERT_TRUE(WriteFileAtomically(target, "old", 3));
  AtomicFile here(target);
  ASSERT_TRUE(here.Write("half", 4));
  std::unique_ptr<AtomicFile> there;
  std::thread([&] { there = std::make_unique<AtomicFile>((dir_ / "other.mds").string()); }).join();
  ASSERT_TRUE(there->ok());
  EXPECT_EQ(EntriesInDir(), 3u);
  AtomicFileRemoveTemporaries();
  EXPECT_EQ(EntriesInDir(), 1u);
  EXPECT_EQ(TestFileText(target), "old");
}

}  // namespace
