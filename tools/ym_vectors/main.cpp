// Runs the YM2612 reference vectors (gzipped JSON lists of register-write sequences with the
// 24-cycle DAC sums of every sample and status reads at given cycles) through the cycle model,
// and reports each failing test with the first sample or read that differs. Files under a
// folder named ym3438 run as the YM3438; every other file as the YM2612.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sound/ym2612.h"
#include "tools/common/vector_file.h"

namespace {

using nlohmann::json;

// Runs one test; on a mismatch, why says where.
bool RunTest(const json& t, YmType type, std::string& why) {
  YmChip chip{};
  YmSetType(chip, type);
  YmReset(chip);
  const uint64_t samples = t.at("samples").get<uint64_t>();
  const json& writes = t.at("writes");
  const json& reads = t.at("reads");
  const json& out = t.at("out");
  if (out.size() != samples) {
    why = " out holds " + std::to_string(out.size()) + " samples, not " + std::to_string(samples);
    return false;
  }
  size_t w = 0, r = 0;
  std::vector<YmSample> buf(4096);
  uint64_t k = 0;
  char text[160];
  while (k < samples) {
    // The next sample holding a write or a read bounds this run of whole samples.
    uint64_t next = samples;
    if (w < writes.size()) next = std::min(next, writes[w][0].get<uint64_t>());
    if (r < reads.size()) next = std::min(next, reads[r][0].get<uint64_t>());
    if (next == k) {
      while (w < writes.size() && writes[w][0].get<uint64_t>() == k) {
        const uint32_t part = writes[w][1].get<uint32_t>();
        YmWrite(chip, 24 * k, 2 * part, writes[w][2].get<uint8_t>());
        YmWrite(chip, 24 * k + 1, 2 * part + 1, writes[w][3].get<uint8_t>());
        ++w;
      }
      while (r < reads.size() && reads[r][0].get<uint64_t>() == k) {
        const uint64_t cycle = 24 * k + reads[r][1].get<uint64_t>();
        YmRun(chip, cycle, nullptr, 0);
        const uint32_t got = YmReadStatus(chip, 0);
        const uint32_t want = reads[r][2].get<uint32_t>();
        if (got != want) {
          std::snprintf(text, sizeof text, " read at sample %llu cycle %llu: expected %u, got %u",
                        static_cast<unsigned long long>(k),
                        static_cast<unsigned long long>(cycle - 24 * k), want, got);
          why = text;
          return false;
        }
        ++r;
      }
      next = k + 1;
    }
    next = std::min(next, k + buf.size());
    const size_t made = YmRun(chip, 24 * next, buf.data(), buf.size());
    for (size_t i = 0; i < made; ++i, ++k) {
      const int want[2] = {out[k][0].get<int>(), out[k][1].get<int>()};
      if (buf[i].L != want[0] || buf[i].R != want[1]) {
        std::snprintf(text, sizeof text, " sample %llu: expected [%d, %d], got [%d, %d]",
                      static_cast<unsigned long long>(k), want[0], want[1], buf[i].L, buf[i].R);
        why = text;
        return false;
      }
    }
  }
  return true;
}

void Collect(const std::filesystem::path& p, std::vector<std::string>& files) {
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) {
    for (const auto& e : std::filesystem::directory_iterator(p)) {
      if (e.is_directory()) {
        Collect(e.path(), files);
      } else if (e.path().string().ends_with(".json.gz") || e.path().extension() == ".json") {
        files.push_back(e.path().string());
      }
    }
  } else {
    files.push_back(p.string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: morvex-ym-vectors PATH...\n");
    return 2;
  }
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) Collect(argv[i], files);
  std::sort(files.begin(), files.end());
  long passed = 0, failed = 0;
  for (const auto& file : files) {
    json tests;
    if (!VectorFileLoad(file, tests)) {
      std::printf("%s: cannot read\n", file.c_str());
      ++failed;
      continue;
    }
    const std::filesystem::path path(file);
    const YmType type =
        path.parent_path().filename() == "ym3438" ? YmType::Ym3438 : YmType::Ym2612;
    const std::string base = (type == YmType::Ym3438 ? "ym3438/" : "") + path.filename().string();
    for (const auto& t : tests) {
      std::string why;
      bool ok = false;
      try {
        ok = RunTest(t, type, why);
      } catch (const json::exception& e) {
        why = std::string(" malformed test: ") + e.what();
      }
      if (ok) {
        ++passed;
      } else {
        ++failed;
        std::printf("FAIL %s [%s]:%s\n", t.value("name", "?").c_str(), base.c_str(), why.c_str());
      }
    }
  }
  std::printf("%ld passed, %ld failed\n", passed, failed);
  // Paths that hold no test are a mistake in the call, not a pass.
  return (failed || passed == 0) ? 1 : 0;
}
