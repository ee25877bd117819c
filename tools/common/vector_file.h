// Reference-vector files: JSON lists of single-instruction tests, gzipped or plain.
#pragma once

#include <zlib.h>

#include <nlohmann/json.hpp>
#include <string>

// Reads the whole file, inflating it when it is gzipped (zlib passes a plain file through);
// false when it cannot be opened or its compressed data is broken.
inline bool VectorFileRead(const std::string& path, std::string& out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return n == 0;
}

// The file's list of tests; false when it cannot be read or does not hold a JSON list.
inline bool VectorFileLoad(const std::string& path, nlohmann::json& tests) {
  std::string text;
  if (!VectorFileRead(path, text)) return false;
  tests = nlohmann::json::parse(text, nullptr, false);
  return tests.is_array();
}
