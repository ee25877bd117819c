// Z80 programs loaded and started by a 68000 program, on the whole machine: one reads the
// cartridge through the bank window, one plays an FM and a PSG tone that must be heard at
// their pitches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cartridge.h"
#include "core/machine.h"
#include "sound/fm.h"
#include "sound/psg.h"

namespace {

std::string Cart(const char* name) {
  return std::string(MORVEX_CART_DIR) + "/" + name;
}

TEST(Z80Cartridge, BankWindowReadsTheCartridge) {
  CoreInit();
  SampleRate = 44100;
  CoreOptions = OptFm | OptPsg | OptZ80;
  uint16_t* image = nullptr;
  int32_t size = 0;
  ASSERT_EQ(CartLoad(Cart("z80_bank.bin").c_str(), &image, &size), 0);
  ASSERT_EQ(CoreSetCartridge(image, size), 0);
  const uint8_t* rom = reinterpret_cast<const uint8_t*>(image);
  for (int frame = 0; frame < 5; ++frame) CoreFrame();
  EXPECT_EQ(Machine.Zram[0x1050], 0x5A) << "the Z80 program ran to its end";
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(Machine.Zram[0x1000 + i], (i * 7 + 3) & 0xFF) << "byte " << i << " of bank 3";
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Machine.Zram[0x1040 + i], 0xF8 + i);
    EXPECT_EQ(Machine.Zram[0x1040 + i], rom[(0x01FFF8 + i) ^ 1]);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Machine.Zram + 0x1048), 4), "SEGA");
  CoreSetCartridge(nullptr, 0);
  std::free(image);
  CoreExit();
  CoreOptions = 0xFFFFFFFFu;
}

// A default Wav has rate 0 and no samples, which is how a failed run or read shows up in the
// caller's asserts. The samples in mono stay in 16-bit units, not scaled to 1.0.
struct Wav {
  int rate = 0, channels = 0;
  std::vector<double> mono;
};

// Walks the RIFF chunks and returns true at the first data chunk that follows a fmt chunk. A
// missing file reads as an empty vector, so it fails the size check and gives false.
bool ReadWav(const std::string& path, Wav& w) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0) return false;
  auto u32 = [&](size_t o) {
    return d[o] | d[o + 1] << 8 | d[o + 2] << 16 | uint32_t(d[o + 3]) << 24;
  };
  for (size_t o = 12; o + 8 <= d.size();) {
    uint32_t len = u32(o + 4);
    if (std::memcmp(&d[o], "fmt ", 4) == 0) {
      // The chunk body starts at o + 8, so these are body offsets 2 and 4.
      w.channels = d[o + 10] | d[o + 11] << 8;
      w.rate = static_cast<int>(u32(o + 12));
    } else if (std::memcmp(&d[o], "data", 4) == 0 && w.channels > 0) {
      // The length is cut to the bytes really present, and the division drops a partial last
      // frame: stereo takes 4 bytes a frame, so 10 bytes give 2.
      size_t n = std::min<size_t>(len, d.size() - o - 8) / (2 * w.channels);
      for (size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int ch = 0; ch < w.channels; ++ch) {
          size_t at = o + 8 + (i * w.channels + ch) * 2;
          // The cast brings back the sign: bytes FF FF become -1, not 65535.
          sum += static_cast<int16_t>(d[at] | d[at + 1] << 8);
        }
        w.mono.push_back(sum / w.channels);
      }
      return true;
    }
    // RIFF pads odd chunks to an even length: a 5-byte body moves on by 8 + 5 + 1 = 14.
    o += 8 + len + (len & 1);
  }
  return false;
}

// Power of one frequency over the samples (Goertzel).
double Power(const std::vector<double>& s, size_t from, size_t count, double freq, int rate) {
  // Needs count above zero and from + count within s. Dividing by count squared makes the result
  // independent of length: a sine of amplitude A gives about A * A / 4 at its own frequency.
  double k = 2 * std::cos(2 * M_PI * freq / rate), a = 0, b = 0;
  for (size_t i = from; i < from + count; ++i) {
    double t = s[i] + k * a - b;
    b = a;
    a = t;
  }
  return (a * a + b * b - k * a * b) / (static_cast<double>(count) * count);
}

Wav RunTone(const std::string& name) {
  std::string wav = ::testing::TempDir() + name + ".wav";
  std::string cmd = std::string(MORVEX_BIN_DIR) +
                    "/morvex --headless --ntsc --frames 60 --rate 44100 " + "--wav " + wav + " " +
                    Cart("z80_tone.bin") + " > /dev/null 2>&1";
  Wav w;
  if (std::system(cmd.c_str()) == 0) ReadWav(wav, w);
  return w;
}

TEST(Z80Cartridge, FmAndPsgTonesSoundAtTheirPitches) {
  Wav w = RunTone("z80_tone");
  ASSERT_EQ(w.rate, 44100);
  // 60 frames of 735 samples make 44100. The measured run ends at 14700 + 22050 = 36750, so this
  // assert also keeps Power inside the vector.
  ASSERT_GE(w.mono.size(), 44100u);
  // Half a second from frame 20 on, long after the Z80 has set both tones going.
  const size_t from = 20 * 735, count = 22050;
  // FM: block 4, F-number 1083 on a 7.67 MHz chip; PSG: 3.58 MHz / (32 * 112).
  const double fm = 1083 * 7670442.0 / (144.0 * (1 << 17)), psg = 3579540.0 / (32 * 112);
  double pFm = Power(w.mono, from, count, fm, w.rate);
  double pPsg = Power(w.mono, from, count, psg, w.rate);
  // The tones are near 440 and 999 Hz. Over 22050 samples the resolution is 2 Hz, so 30 Hz away
  // lies 15 bins off the peak, where a steady tone leaves little power.
  for (double off : {-60.0, -30.0, 30.0, 60.0}) {
    EXPECT_GT(pFm, 50 * Power(w.mono, from, count, fm + off, w.rate))
        << "FM tone at " << fm << " Hz";
    EXPECT_GT(pPsg, 50 * Power(w.mono, from, count, psg + off, w.rate))
        << "PSG tone at " << psg << " Hz";
  }
}

// The tones are the Z80's doing: on the machine with the Z80 switched off, neither chip is
// programmed.
TEST(Z80Cartridge, ToneRegistersAreWrittenOnlyByTheZ80) {
  for (bool z80 : {true, false}) {
    CoreInit();
    SampleRate = 44100;
    CoreOptions = OptFm | OptPsg | (z80 ? uint32_t{OptZ80} : 0u);
    uint16_t* image = nullptr;
    int32_t size = 0;
    ASSERT_EQ(CartLoad(Cart("z80_tone.bin").c_str(), &image, &size), 0);
    ASSERT_EQ(CoreSetCartridge(image, size), 0);
    for (int frame = 0; frame < 5; ++frame) CoreFrame();
    // Comparing with z80 tests both ways: the values must be there with it on and absent with it
    // off.
    EXPECT_EQ(PsgChip.Regs[0] == 112, z80) << "PSG tone 0 period";
    // 0x24 holds block 4 and the upper F-number bits 4; with 0x3B below them that is 0x43B = 1083.
    EXPECT_EQ(FmChip.FmRegs[0xA0] == 0x3B && FmChip.FmRegs[0xA4] == 0x24, z80) << "FM frequency";
    CoreSetCartridge(nullptr, 0);
    std::free(image);
    CoreExit();
  }
  CoreOptions = 0xFFFFFFFFu;
}

}  // namespace

namespace {

// The window's waits take the Z80's time in both frame loops: a loop that reads through the
// window makes as many passes a frame in the fast loop as in the accurate one, where without the
// waits the fast loop's Z80 ran 9 % faster (a sample stream that much fast). Each line's last
// instruction counts too, and the Z80 gets the frame's lines and no more, whether the 68000 idles
// (the fast loop's idle exit) or never does (all its chunks run), on either console (a line is
// 228 T-states of the Z80 in both), with the FM chip or without it.
TEST(Z80WindowPace, TheFastLoopKeepsTheZ80sPace) {
  auto passes = [](const char* cart, uint32_t options, uint8_t pal) {
    CoreInit();
    CoreOptions = OptZ80 | OptPsg | options;
    SampleRate = 22050;
    SoundBuffer = nullptr;
    uint16_t* image = nullptr;
    int32_t size = 0;
    EXPECT_EQ(CartLoad(Cart(cart).c_str(), &image, &size), 0);
    CoreSetCartridge(image, size);
    Machine.Misc.Pal = pal;
    for (int f = 0; f < 10; ++f) CoreFrame();
    auto count = [] { return Machine.Zram[0x1100] | Machine.Zram[0x1101] << 8; };
    const int before = count();
    for (int f = 0; f < 20; ++f) CoreFrame();
    const int made = (count() - before) & 0xFFFF;
    CoreSetCartridge(nullptr, 0);
    std::free(image);
    CoreExit();
    return made;
  };
  // A PAL frame is 313 lines in the accurate loop and 312 in the fast one.
  for (const uint32_t fm : {uint32_t{OptFm}, 0u}) {
    for (const uint8_t pal : {0, 1}) {
      for (const char* cart : {"z80_window_pace.bin", "z80_window_pace_busy.bin"}) {
        SCOPED_TRACE(testing::Message()
                     << cart << (pal ? " PAL" : " NTSC") << (fm ? "" : " without FM"));
        const int accurate = passes(cart, fm, pal), fast = passes(cart, fm | OptFastRender, pal);
        ASSERT_GT(accurate, 1000);
        const double lines = pal ? 312.0 / 313 : 1.0;
        EXPECT_NEAR(fast / (accurate * lines), 1.0, 0.002) << fast << " / " << accurate;
      }
    }
  }
}

}  // namespace
