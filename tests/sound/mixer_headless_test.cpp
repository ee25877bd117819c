// The headless runner's sound: options, the per-frame buffer, the summary and the WAV file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "common/test_files.h"
#include "core/machine.h"
#include "core/speed_ups.h"
#include "frontend/headless.h"
#include "frontend/wav_writer.h"

namespace {

std::string TempPath(const std::string& name) {
  return TestTempPath("sound", name);
}

// The value of "key: value" in the summary.
std::string SummaryValue(const std::string& summary, const std::string& key) {
  const size_t at = summary.find(key + ": ");
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() + 2;
  return summary.substr(start, summary.find('\n', start) - start);
}

struct RunResult {
  int status;
  std::string summary;
};

RunResult RunHeadless(HeadlessOptions o) {
  std::FILE* out = std::tmpfile();
  const int status = HeadlessRun(o, out, stderr);
  std::rewind(out);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof(buf), out)) text += buf;
  std::fclose(out);
  return {status, text};
}

class HeadlessSound : public ::testing::Test {
 protected:
  void TearDown() override { SoundBuffer = nullptr; }
  HeadlessOptions Options(uint32_t frames) {
    HeadlessOptions o;
    o.rom = std::string(MORVEX_CART_DIR) + "/smoke.bin";
    o.frames = frames;
    return o;
  }
};

TEST_F(HeadlessSound, FramesOfTheRegionAtTheChosenRate) {
  struct Case {
    uint32_t rate;
    HeadlessRegion region;
    uint32_t samples;  // in 5 frames
  };
  // Each frame gives the samples its real length holds, the fraction carried on: 5 frames of
  // 262 lines at 53,693,175 Hz or of 313 lines at 53,203,424 Hz, 3,420 master cycles a line.
  const Case cases[] = {{0, HeadlessRegion::Ntsc, 667},        // the settings' 8000 Hz: 667.6
                        {22050, HeadlessRegion::Pal, 2218},    // 2218.2
                        {44100, HeadlessRegion::Ntsc, 3679}};  // 3679.7
  for (const Case& c : cases) {
    HeadlessOptions o = Options(5);
    o.rate = c.rate;
    o.region = c.region;
    RunResult r = RunHeadless(o);
    ASSERT_EQ(r.status, kHeadlessOk);
    EXPECT_EQ(SummaryValue(r.summary, "audio_frames"), std::to_string(c.samples));
    // The smoke cartridge never touches the sound chips: every sample is 0.
    std::vector<int16_t> silence(c.samples * 2, 0);
    char hash[17];
    std::snprintf(hash, sizeof(hash), "%016llx",
                  static_cast<unsigned long long>(SampleHash(silence.data(), silence.size())));
    EXPECT_EQ(SummaryValue(r.summary, "audio_hash"), hash) << c.rate;
  }
}

TEST_F(HeadlessSound, NoSoundBindsNoBuffer) {
  HeadlessOptions o = Options(3);
  o.noSound = true;
  RunResult r = RunHeadless(o);
  ASSERT_EQ(r.status, kHeadlessOk);
  EXPECT_EQ(SummaryValue(r.summary, "audio_frames"), "0");
  EXPECT_EQ(SummaryValue(r.summary, "audio_hash"), "cbf29ce484222325");
}

TEST_F(HeadlessSound, WavFileHoldsEveryFrame) {
  for (bool mono : {false, true}) {
    HeadlessOptions o = Options(4);
    o.region = HeadlessRegion::Ntsc;
    o.rate = 32000;
    o.mono = mono;
    o.wav = TempPath(mono ? "mono.wav" : "stereo.wav");
    RunResult r = RunHeadless(o);
    ASSERT_EQ(r.status, kHeadlessOk);
    const std::string wav = TestFileText(o.wav);
    const uint16_t channels = mono ? 1 : 2;
    // 4 NTSC frames at 32,000 Hz hold 2,136.1 samples.
    ASSERT_EQ(wav.size(), 44u + 2136 * 2 * channels);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(static_cast<uint8_t>(wav[22]), channels);
    EXPECT_EQ(static_cast<uint8_t>(wav[24]) | static_cast<uint8_t>(wav[25]) << 8, 32000);
    EXPECT_EQ(wav.substr(36, 4), "data");
    std::remove(o.wav.c_str());
  }
  // An output that cannot be written is status 3.
  HeadlessOptions o = Options(1);
  o.wav = "/nonexistent-dir/a.wav";
  EXPECT_EQ(RunHeadless(o).status, kHeadlessFileFailed);
}

TEST_F(HeadlessSound, HashCoversExactlyWhatTheWavHolds) {
  HeadlessOptions o = Options(20);
  o.rom = std::string(MORVEX_CART_DIR) + "/sound_tone.bin";  // FM and PSG tones
  o.rate = 22050;
  o.wav = TempPath("tone.wav");
  RunResult r = RunHeadless(o);
  ASSERT_EQ(r.status, kHeadlessOk);
  const std::string wav = TestFileText(o.wav);
  std::remove(o.wav.c_str());
  // The cartridge's header makes it a 50 Hz machine: 20 frames of 313 lines hold 8,872.9
  // samples at 22,050 Hz.
  ASSERT_EQ(wav.size(), 44u + 8872 * 4);
  std::vector<int16_t> samples((wav.size() - 44) / 2);
  bool sound = false;
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(wav[44 + 2 * i]) |
                                      static_cast<uint8_t>(wav[45 + 2 * i]) << 8);
    sound |= samples[i] != 0;
  }
  EXPECT_TRUE(sound);
  char hash[17];
  std::snprintf(hash, sizeof(hash), "%016llx",
                static_cast<unsigned long long>(SampleHash(samples.data(), samples.size())));
  EXPECT_EQ(SummaryValue(r.summary, "audio_hash"), hash);
  EXPECT_EQ(SummaryValue(r.summary, "audio_frames"), "8872");
}

TEST(WavWriter, HeaderAndLittleEndianSamples) {
  const int16_t samples[] = {1, -2, 0x1234, -32768};
  const std::vector<uint8_t> b = WavFileBytes(samples, 4, 44100, 2);
  ASSERT_EQ(b.size(), 52u);
  EXPECT_EQ(b[4], 36 + 8);
  EXPECT_EQ(b[32], 4);  // block align
  EXPECT_EQ(b[28] | b[29] << 8 | b[30] << 16, 44100 * 4);
  const uint8_t data[] = {0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[44 + i], data[i]) << i;
  // The hash reads the samples as the file holds them.
  uint64_t h = kSampleHashBasis;
  for (uint8_t byte : data) h = (h ^ byte) * 0x100000001b3ull;
  EXPECT_EQ(SampleHash(samples, 4), h);
}

// The hash over runs of zero samples, hashed at once (SpeedHashZeroRuns), is the byte-by-byte
// FNV-1a: silence of every length, zeros at the start, between and after other samples, lone
// zeros, a value whose low or high byte alone is 0, and a hash continued from another.
TEST(WavWriter, HashOfSilenceIsTheByteByByteHash) {
  struct Case {
    const char* name;
    std::vector<int16_t> samples;
    uint64_t from;
  };
  std::vector<Case> cases = {
      {"one zero", {0}, kSampleHashBasis},
      {"lone zeros", {5, 0, -7, 0, 0, 9}, kSampleHashBasis},
      {"bytes of 0 in a sample", {0x0100, 0x00FF, 0, -256}, kSampleHashBasis},
      {"zeros around a sample", {0, 0, 0, 0x1234, 0, 0}, 0x12345678ull},
  };
  for (const size_t n : {size_t{2}, size_t{3}, size_t{1470}, size_t{100000}}) {
    cases.push_back({"silence", std::vector<int16_t>(n, 0), kSampleHashBasis});
    std::vector<int16_t> framed(n, 0);
    framed.front() = 3;
    framed.back() = -3;
    cases.push_back({"silence between samples", framed, 0xFFFFFFFFFFFFFFFFull});
  }
  const uint64_t saved = SpeedUps;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << c.samples.size() << " samples");
    uint64_t h = c.from;
    for (const int16_t v : c.samples) {
      for (const uint8_t byte : {uint8_t(uint16_t(v) & 0xFF), uint8_t(uint16_t(v) >> 8)})
        h = (h ^ byte) * 0x100000001b3ull;
    }
    for (const uint64_t bits : {~uint64_t{0}, uint64_t{~SpeedHashZeroRuns}}) {
      SpeedUps = bits;
      EXPECT_EQ(h, SampleHash(c.samples.data(), c.samples.size(), c.from)) << std::hex << bits;
    }
  }
  SpeedUps = saved;
}

}  // namespace

namespace {

// --vgm-out logs the cartridge's chip writes with their times: the sound_tone cartridge's four
// PSG bytes and its key on and key off, over exactly the run's time.
TEST(HeadlessVgm, LogsEveryWriteOverTheRunsTime) {
  HeadlessOptions o;
  o.rom = std::string(MORVEX_CART_DIR) + "/sound_tone.bin";
  o.frames = 70;
  o.rate = 44100;
  o.vgmOut = TempPath("tone.vgm");
  RunResult r = RunHeadless(o);
  ASSERT_EQ(r.status, kHeadlessOk);
  const std::string vgm = TestFileText(o.vgmOut);
  std::remove(o.vgmOut.c_str());
  ASSERT_GT(vgm.size(), 0x100u);
  auto le32 = [&](size_t at) {
    return static_cast<uint8_t>(vgm[at]) | static_cast<uint8_t>(vgm[at + 1]) << 8 |
           static_cast<uint8_t>(vgm[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(vgm[at + 3])) << 24;
  };
  EXPECT_EQ(vgm.substr(0, 4), "Vgm ");
  EXPECT_EQ(le32(0x0C), 53203424u / 15) << "a PAL cartridge";
  // The log's time is the run's: 70 frames of 313 lines, as many samples as the WAV holds.
  EXPECT_EQ(std::to_string(le32(0x18)), SummaryValue(r.summary, "audio_frames"));
  int psg = 0, keys = 0;
  for (size_t i = 0x100; i < vgm.size();) {
    const uint8_t c = static_cast<uint8_t>(vgm[i]);
    if (c == 0x66) break;
    if (c == 0x50) {
      ++psg;
      i += 2;
    } else if (c == 0x52 || c == 0x53 || c == 0x61) {
      keys += c == 0x52 && static_cast<uint8_t>(vgm[i + 1]) == 0x28;
      i += 3;
    } else {
      i += 1;
    }
  }
  EXPECT_EQ(psg, 4);
  EXPECT_EQ(keys, 2);
  // A log that cannot be written is status 3.
  o.vgmOut = "/nonexistent-dir/a.vgm";
  EXPECT_EQ(RunHeadless(o).status, kHeadlessFileFailed);
}

}  // namespace

namespace {

// A cartridge's sound logged to a VGM file and played back through the same chips: the Z80
// driver's tones come back sample for sample, from the plain file and from its gzip-compressed
// form, the file's own length deciding the frames.
TEST(HeadlessVgm, PlaybackGivesTheLoggedSound) {
  HeadlessOptions o;
  o.rom = std::string(MORVEX_CART_DIR) + "/z80_tone.bin";
  o.frames = 120;
  o.rate = 22050;
  o.region = HeadlessRegion::Ntsc;
  o.vgmOut = TempPath("z80_tone.vgm");
  const RunResult logged = RunHeadless(o);
  ASSERT_EQ(logged.status, kHeadlessOk);
  const std::string vgm = TestFileText(o.vgmOut);

  const std::string vgz = TempPath("z80_tone.vgz");
  gzFile gz = gzopen(vgz.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, vgm.data(), static_cast<unsigned>(vgm.size())), int(vgm.size()));
  gzclose(gz);
  for (const std::string& path : {o.vgmOut, vgz}) {
    SCOPED_TRACE(path);
    HeadlessOptions p;
    p.rom = path;
    p.rate = 22050;
    p.given = {};  // no --frames: the file's length
    const RunResult played = RunHeadless(p);
    ASSERT_EQ(played.status, kHeadlessOk);
    EXPECT_EQ(SummaryValue(played.summary, "frames"), "120");
    EXPECT_EQ(SummaryValue(played.summary, "frame_size"), "0x0");
    EXPECT_EQ(SummaryValue(played.summary, "audio_frames"),
              SummaryValue(logged.summary, "audio_frames"));
    EXPECT_EQ(SummaryValue(played.summary, "audio_hash"),
              SummaryValue(logged.summary, "audio_hash"));
  }
  // --frames counts frames past the file's end: the rest is silence after its last write.
  HeadlessOptions longer;
  longer.rom = o.vgmOut;
  longer.frames = 130;
  longer.given = {"--frames"};
  EXPECT_EQ(SummaryValue(RunHeadless(longer).summary, "frames"), "130");
  std::remove(o.vgmOut.c_str());
  std::remove(vgz.c_str());

  // A file that is no VGM fails to load.
  const std::string bad = TempPath("bad.vgm");
  std::ofstream(bad) << "not a vgm file at all, but long enough to have a header's room...";
  HeadlessOptions b;
  b.rom = bad;
  EXPECT_EQ(RunHeadless(b).status, kHeadlessLoadFailed);
  std::remove(bad.c_str());
}

}  // namespace
