// Atomic file replacement: the old file survives every failure.
#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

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

}  // namespace
