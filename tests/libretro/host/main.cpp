// The test host on the command line: runs a cartridge through the core's retro_run and prints
// the headless summary's lines for it, or with --bench times the frames alone.
//   morvex-retro-host CORE ROM [--frames N] [--option KEY=VALUE]... [--frame-out FILE.ppm]
//                     [--bench]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libretro/retro_host.h"

namespace {

// FNV-1a 64 over the pixels as 16-bit little-endian values, row by row, as FrameHash does.
uint64_t PictureHash(const RetroHost& host) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const uint16_t p : host.pixels) {
    h = (h ^ (p & 0xFF)) * 0x100000001b3ull;
    h = (h ^ (p >> 8)) * 0x100000001b3ull;
  }
  return h;
}

// Binary P6, each 5-6-5 field widened to 8 bits by repeating its top bits, as WriteFramePpm.
bool WritePpm(const RetroHost& host, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%u %u\n255\n", host.width, host.height);
  std::vector<uint8_t> rgb;
  rgb.reserve(host.pixels.size() * 3);
  for (const uint16_t p : host.pixels) {
    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    rgb.push_back(uint8_t(r << 3 | r >> 2));
    rgb.push_back(uint8_t(g << 2 | g >> 4));
    rgb.push_back(uint8_t(b << 3 | b >> 2));
  }
  const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: morvex-retro-host CORE ROM [--frames N] [--option KEY=VALUE]... "
                 "[--frame-out FILE.ppm] [--bench]\n");
    return 2;
  }
  RetroHost host(argv[1]);
  if (!host.ok()) {
    std::fprintf(stderr, "morvex-retro-host: %s\n", host.error().c_str());
    return 1;
  }
  uint32_t frames = 600;
  std::string frameOut;
  bool bench = false;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) {
      frames = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--option" && i + 1 < argc) {
      const std::string kv = argv[++i];
      const size_t eq = kv.find('=');
      if (eq == std::string::npos) return 2;
      host.SetOption(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (arg == "--frame-out" && i + 1 < argc) {
      frameOut = argv[++i];
    } else if (arg == "--bench") {
      bench = true;
    } else {
      std::fprintf(stderr, "morvex-retro-host: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (!host.Load(argv[2])) {
    std::fprintf(stderr, "morvex-retro-host: the core refused %s\n", argv[2]);
    return 1;
  }
  host.keep = !bench;
  const auto start = std::chrono::steady_clock::now();
  host.Run(frames);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The picture as the core handed it, which a border can make wider than a native frame.
  if (!frameOut.empty() && !WritePpm(host, frameOut)) {
    std::fprintf(stderr, "morvex-retro-host: cannot write %s\n", frameOut.c_str());
    return 3;
  }
  std::printf("frames: %u\n", host.frames);
  std::printf("fps: %.1f\n", host.frames / (seconds > 1e-9 ? seconds : 1e-9));
  std::printf("frame_size: %ux%u\n", host.width, host.height);
  std::printf("frame_hash: %016llx\n", static_cast<unsigned long long>(PictureHash(host)));
  std::printf("audio_frames: %llu\n", static_cast<unsigned long long>(host.sampleFrames));
  std::printf("audio_hash: %016llx\n", static_cast<unsigned long long>(host.sampleHash));
  return 0;
}
