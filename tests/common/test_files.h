// Files for tests: a fresh folder per test, paths in the temporary folder, and whole files read
// back. Names carry the process id (and the test's name), so test binaries running side by
// side never share a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// An empty folder of the current test's own, "morvex-<what>-<pid>-<test name>" in the
// temporary folder; whatever a run before left there is removed first.
inline std::filesystem::path TestFolderCreate(const std::string& what) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("morvex-" + what + "-" + std::to_string(getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// "morvex-<what>-<pid>-<name>" in the temporary folder.
inline std::string TestTempPath(const std::string& what, const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("morvex-" + what + "-" + std::to_string(getpid()) + "-" + name))
      .string();
}

// The whole file, empty when it cannot be read.
inline std::string TestFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline std::vector<uint8_t> TestFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// What was written to a temporary stream (std::tmpfile), read from its start; the stream is
// closed.
inline std::string TestStreamText(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buffer[512];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, got);
  std::fclose(f);
  return text;
}

// The length of a save state's header and fixed blocks: where its tagged blocks start when the
// header marks them ("Tags" at 16, the offset at 20), the whole length otherwise.
inline uint64_t StateFixedLength(const std::vector<uint8_t>& state) {
  if (state.size() < 24 || std::string(state.begin() + 16, state.begin() + 20) != "Tags")
    return state.size();
  return state[20] | (state[21] << 8) | (state[22] << 16) | (uint64_t{state[23]} << 24);
}
