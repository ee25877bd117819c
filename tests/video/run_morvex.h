// Runs the morvex program as a separate process and reads back what it printed and wrote.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace run {

struct Result {
  int status = -1;
  std::string out, err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh path in the temporary folder.
inline std::string TempPath(const std::string& name) {
  static int serial = 0;
  return (std::filesystem::temp_directory_path() /
          ("morvex-video-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + name))
      .string();
}

// build/morvex with the arguments (already quoted for the shell), without a display.
inline Result Morvex(const std::string& args) {
  const std::string base = TempPath("");
  const std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") + MORVEX_BIN_DIR +
                          "/morvex' " + args + " >'" + base + ".out' 2>'" + base +
                          ".err' </dev/null";
  Result r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp(base + ".out");
  r.err = Slurp(base + ".err");
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return r;
}

// The value of "key: value" in a summary, or "" when absent.
inline std::string Summary(const std::string& out, const std::string& key) {
  const std::string tag = key + ": ";
  size_t at = out.rfind("\n" + tag);
  at = at == std::string::npos ? (out.compare(0, tag.size(), tag) == 0 ? 0 : at) : at + 1;
  if (at == std::string::npos) return "";
  const size_t end = out.find('\n', at);
  return out.substr(at + tag.size(), end - at - tag.size());
}

inline std::string Cart(const std::string& name) {
  return std::string("'") + MORVEX_CART_DIR + "/" + name + ".bin'";
}

inline std::string Hex(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// frame_hash recomputed from a PPM: every widened field narrowed back to its 5-6-5 bits.
inline std::string HashOfPpm(const std::string& ppm, std::string* size) {
  int w = 0, h = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6\n%d %d\n255\n%n", &w, &h, &used) != 2 || used == 0) return "";
  *size = std::to_string(w) + "x" + std::to_string(h);
  if (ppm.size() != size_t(used) + size_t(3 * w * h)) return "";
  uint64_t hash = 0xcbf29ce484222325ull;
  for (int i = 0; i < w * h; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(ppm.data() + used + 3 * i);
    const uint16_t px = uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
    hash = (hash ^ (px & 0xFF)) * 0x100000001b3ull;
    hash = (hash ^ (px >> 8)) * 0x100000001b3ull;
  }
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace run
