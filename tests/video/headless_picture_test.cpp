// The native picture of the headless mode: --frame-out, --frame-at, frame_size and frame_hash,
// for both renderers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run_morvex.h"

namespace {

// frame_hash recomputed from a PPM: every widened field narrowed back to its 5-6-5 bits.
std::string HashOfPpm(const std::string& ppm, std::string* size) {
  // The %n conversion is not counted in sscanf's return value, so a full header match returns 2.
  // The zero start value of used shows whether parsing got as far as the pixel data: a header that
  // stops short of 255 leaves it at 0.
  int w = 0, h = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6\n%d %d\n255\n%n", &w, &h, &used) != 2 || used == 0) return "";
  *size = std::to_string(w) + "x" + std::to_string(h);
  // Exactly three bytes per pixel must follow the header. This keeps the loop's reads inside the
  // string and rejects a truncated or overlong file with an empty hash, though size is already
  // filled in by then.
  if (ppm.size() != size_t(used) + size_t(3 * w * h)) return "";
  uint64_t hash = 0xcbf29ce484222325ull;
  for (int i = 0; i < w * h; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(ppm.data() + used + 3 * i);
    // For example, bytes 255, 130, 8 narrow to 31, 32, 1 and pack to 0xFC01. The hash then takes
    // the low byte 0x01 first and 0xFC second; swapping that order would change every result.
    const uint16_t px = uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
    hash = (hash ^ (px & 0xFF)) * 0x100000001b3ull;
    hash = (hash ^ (px >> 8)) * 0x100000001b3ull;
  }
  // Sixteen hex digits and the terminator. Zero padding keeps leading zeros, so the text has a
  // fixed length.
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The parameter is option text pasted into the command line; an empty string adds no option.
class HeadlessPicture : public ::testing::TestWithParam<const char*> {};

TEST_P(HeadlessPicture, FrameOutFrameAtAndTheSummaryAgree) {
  const std::string last = run::TempPath("last.ppm"), at = run::TempPath("at.ppm");
  const run::Result a = run::Morvex("--headless " + std::string(GetParam()) +
                                    " --frames 4 --frame-out '" + last + "' " + run::Cart("smoke"));
  ASSERT_EQ(a.status, 0) << a.err;
  // Running on to frame 9 shows that --frame-at keeps the picture of frame 4, not the last one.
  // Frames count from 1, so this must equal the final picture of the 4-frame run.
  const run::Result b = run::Morvex("--headless " + std::string(GetParam()) +
                                    " --frames 9 --frame-at 4 '" + at + "' " + run::Cart("smoke"));
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string ppm = run::Slurp(last);
  EXPECT_EQ(ppm, run::Slurp(at));
  std::string size;
  EXPECT_EQ(HashOfPpm(ppm, &size), run::Summary(a.out, "frame_hash")) << a.out;
  EXPECT_EQ(size, run::Summary(a.out, "frame_size"));
  // HashOfPpm returns an empty string on a bad file, which would equal an empty summary value; the
  // length check rules that match out.
  EXPECT_EQ(run::Summary(a.out, "frame_hash").size(), 16u);
  std::remove(last.c_str());
  std::remove(at.c_str());
}

INSTANTIATE_TEST_SUITE_P(Renderers, HeadlessPicture, ::testing::Values("", "--fast"));

TEST(HeadlessPictureFiles, UnwritablePictureExitsThreeAndBenchWritesNone) {
  const run::Result r =
      run::Morvex("--headless --frames 2 --frame-out /nonexistent-dir/x.ppm " + run::Cart("smoke"));
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("/nonexistent-dir/x.ppm"), std::string::npos) << r.err;
  const std::string path = run::TempPath("bench.ppm");
  // Bench mode must still succeed when given --frame-out, but leave no file behind.
  const run::Result bench =
      run::Morvex("--headless --bench --frames 2 --frame-out '" + path + "' " + run::Cart("smoke"));
  EXPECT_EQ(bench.status, 0) << bench.err;
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The summary's frame_hash is the hash the scene tests pin for the same picture.
TEST(HeadlessPictureFiles, SummaryHashMatchesTheSceneGolden) {
  // Both renderers are held to one golden value, so they must agree on this scene pixel for pixel.
  for (const char* mode : {"", "--fast"}) {
    const run::Result r = run::Morvex("--headless --ntsc --frames 5 " + std::string(mode) + " " +
                                      run::Cart("scene_planes"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run::Summary(r.out, "frame_hash"), "307e3074f1e9339d") << mode;
    EXPECT_EQ(run::Summary(r.out, "frame_size"), "320x224") << mode;
  }
}

// Taller pictures in the accurate mode: the summary, --frame-out and --frame-at at their native
// size, 320 x 240 in 30-row mode and 320 x 448 in double-resolution interlace.
TEST(HeadlessPictureFiles, TallerPicturesAtTheirNativeSize) {
  struct Case {
    const char* cart;
    const char* size;
    const char* hash;
  };
  for (const Case& c : {Case{"scene_v30", "320x240", "d201c9076cd7e0a5"},
                        Case{"scene_interlace", "320x448", "5027c06410786925"}}) {
    const std::string last = run::TempPath("tall.ppm"), at = run::TempPath("tall-at.ppm");
    // Frame 5 is also the last frame, so both options must write identical files in a single run.
    const run::Result r = run::Morvex("--headless --ntsc --frames 5 --frame-out '" + last +
                                      "' --frame-at 5 '" + at + "' " + run::Cart(c.cart));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run::Summary(r.out, "frame_size"), c.size) << c.cart;
    EXPECT_EQ(run::Summary(r.out, "frame_hash"), c.hash) << c.cart;
    const std::string ppm = run::Slurp(last);
    std::string size;
    EXPECT_EQ(HashOfPpm(ppm, &size), c.hash) << c.cart;
    EXPECT_EQ(size, c.size) << c.cart;
    EXPECT_EQ(ppm, run::Slurp(at)) << c.cart;
    std::remove(last.c_str());
    std::remove(at.c_str());
  }
}

}  // namespace
