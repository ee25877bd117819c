// The native picture of the headless mode: --frame-out, --frame-at, frame_size and frame_hash,
// for both renderers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run_morvex.h"
#include "scene_goldens.h"

namespace {

// Runs the program on test carts and checks that three accounts of one picture agree: the PPM
// files it writes, the frame_hash and frame_size in its printed summary, and the hashes pinned for
// the scenes. Each test builds a command line, checks the exit status first, and only then reads
// the output or the files. The parameter of this suite is an extra option placed in that command
// line.
class HeadlessPicture : public ::testing::TestWithParam<const char*> {};

// The first run ends at frame 4 and writes its last picture; the second goes on to frame 9 but
// writes frame 4. Equal files show that --frame-at counts frames from 1 and that later frames
// leave its picture alone.
TEST_P(HeadlessPicture, FrameOutFrameAtAndTheSummaryAgree) {
  const std::string last = run::TempPath("last.ppm"), at = run::TempPath("at.ppm");
  const run::Result a = run::Morvex("--headless " + std::string(GetParam()) +
                                    " --frames 4 --frame-out '" + last + "' " + run::Cart("smoke"));
  ASSERT_EQ(a.status, 0) << a.err;
  const run::Result b = run::Morvex("--headless " + std::string(GetParam()) +
                                    " --frames 9 --frame-at 4 '" + at + "' " + run::Cart("smoke"));
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string ppm = run::Slurp(last);
  EXPECT_EQ(ppm, run::Slurp(at));
  std::string size;
  // HashOfPpm also fills size, so this call must come before the size is compared.
  EXPECT_EQ(run::HashOfPpm(ppm, &size), run::Summary(a.out, "frame_hash")) << a.out;
  EXPECT_EQ(size, run::Summary(a.out, "frame_size"));
  // Two empty strings would pass the comparison above, so the length is checked as well.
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
  const run::Result bench =
      run::Morvex("--headless --bench --frames 2 --frame-out '" + path + "' " + run::Cart("smoke"));
  EXPECT_EQ(bench.status, 0) << bench.err;
  // This needs the path to be free before the run.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The summary's frame_hash is the hash the scene tests pin for the same picture.
TEST(HeadlessPictureFiles, SummaryHashMatchesTheSceneGolden) {
  for (const char* mode : {"", "--fast"}) {
    const run::Result r = run::Morvex("--headless --ntsc --frames 5 " + std::string(mode) + " " +
                                      run::Cart("scene_planes"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The second argument is true only for --fast, which has its own pinned hash.
    EXPECT_EQ(run::Summary(r.out, "frame_hash"), run::Hex(SceneGolden("scene_planes", *mode != 0)))
        << mode;
    EXPECT_EQ(run::Summary(r.out, "frame_size"), "320x224") << mode;
  }
}

// Taller pictures in the accurate mode: the summary, --frame-out and --frame-at at their native
// size, 320 x 240 in 30-row mode and 320 x 448 in double-resolution interlace.
TEST(HeadlessPictureFiles, TallerPicturesAtTheirNativeSize) {
  struct Case {
    const char* cart;
    const char* size;
  };
  for (const Case& c : {Case{"scene_v30", "320x240"}, Case{"scene_interlace", "320x448"}}) {
    const std::string hash = run::Hex(SceneGolden(c.cart, false));
    const std::string last = run::TempPath("tall.ppm"), at = run::TempPath("tall-at.ppm");
    // Frame 5 is also the last of the five, so both options must write the same bytes in one run.
    const run::Result r = run::Morvex("--headless --ntsc --frames 5 --frame-out '" + last +
                                      "' --frame-at 5 '" + at + "' " + run::Cart(c.cart));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run::Summary(r.out, "frame_size"), c.size) << c.cart;
    EXPECT_EQ(run::Summary(r.out, "frame_hash"), hash) << c.cart;
    const std::string ppm = run::Slurp(last);
    std::string size;
    EXPECT_EQ(run::HashOfPpm(ppm, &size), hash) << c.cart;
    EXPECT_EQ(size, c.size) << c.cart;
    EXPECT_EQ(ppm, run::Slurp(at)) << c.cart;
    std::remove(last.c_str());
    std::remove(at.c_str());
  }
}

}  // namespace
