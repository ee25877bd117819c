// The cycle-model YM2612's interface: queued writes against writes at the chip's cycle, runs
// split at any cycle, save states taken mid-sample, the chip type switch and the status ports.
// The chip's sound itself is checked against the reference vectors (tools/ym_vectors).
#include "sound/ym2612.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "core/speed_ups.h"

namespace {

constexpr uint64_t kSample = 24;

// Register writes of a busy patch: all six channels keyed with feedback, LFO AM/PM, an SSG-EG
// operator, channel 3 in CSM with timer A, timer B running and the DAC on channel 6 for a while.
struct Write {
  uint64_t cycle;
  uint32_t port;
  uint8_t value;
};

std::vector<Write> Patch() {
  std::vector<Write> w;
  uint64_t t = 10;
  auto reg = [&](int part, uint8_t r, uint8_t v) {
    w.push_back({t, static_cast<uint32_t>(2 * part), r});
    w.push_back({t + 1, static_cast<uint32_t>(2 * part + 1), v});
    t += 2 * kSample + 5;  // writes at varied cycles within their samples
  };
  reg(0, 0x22, 0x0C);  // LFO on, rate 4
  for (int ch = 0; ch < 6; ++ch) {
    const int part = ch / 3;
    const uint8_t c = static_cast<uint8_t>(ch % 3);
    for (uint8_t o = 0; o < 16; o += 4) {
      reg(part, 0x30 + o + c, static_cast<uint8_t>(0x11 + o / 4 + ch));
      reg(part, 0x40 + o + c, static_cast<uint8_t>(o == 12 ? 0x04 : 0x20 + ch));
      reg(part, 0x50 + o + c, 0x5C);
      reg(part, 0x60 + o + c, 0x88);  // AM on, D1R 8
      reg(part, 0x70 + o + c, 0x05);
      reg(part, 0x80 + o + c, 0x46);
    }
    reg(part, 0xB0 + c, static_cast<uint8_t>((ch << 3) | ch));
    reg(part, 0xB4 + c, static_cast<uint8_t>(0xC0 | 0x20 | (ch + 1)));
    reg(part, 0xA4 + c, static_cast<uint8_t>(0x20 + ch));
    reg(part, 0xA0 + c, static_cast<uint8_t>(0x40 + 0x21 * ch));
  }
  reg(0, 0x94, 0x0A);  // SSG-EG triangle on channel 1 S3
  reg(0, 0x24, 0xF0);
  reg(0, 0x26, 0xF8);
  reg(0, 0x27, 0x8F);  // CSM, both timers run with flags
  for (uint8_t ch : {0, 1, 2, 4, 5, 6}) reg(0, 0x28, static_cast<uint8_t>(0xF0 | ch));
  reg(0, 0x2A, 0xC0);
  reg(0, 0x2B, 0x80);
  reg(0, 0x2A, 0x30);
  reg(0, 0x2B, 0x00);
  return w;
}

// Runs the chip to `until` with every write of `writes` queued in good time.
std::vector<YmSample> Play(YmChip& chip, const std::vector<Write>& writes, uint64_t until) {
  std::vector<YmSample> out;
  std::vector<YmSample> buf(512);
  size_t i = 0;
  while (chip.State.Cycle < until) {
    // Queue up to 16 writes ahead, then run to the next unqueued one.
    for (int n = 0; n < 16 && i < writes.size() && writes[i].cycle < until; ++n, ++i)
      YmWrite(chip, writes[i].cycle, writes[i].port, writes[i].value);
    const uint64_t stop = i < writes.size() && writes[i].cycle < until ? writes[i].cycle : until;
    while (chip.State.Cycle < stop) {
      const size_t n = YmRun(chip, stop, buf.data(), buf.size());
      out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(n));
    }
  }
  return out;
}

YmChip Fresh(YmType type = YmType::Ym2612) {
  YmChip chip{};
  YmSetType(chip, type);
  YmReset(chip);
  return chip;
}

bool SameState(const YmChip& a, const YmChip& b) {
  return std::memcmp(&a.State, &b.State, sizeof a.State) == 0;
}

TEST(Ym2612, QueuedWritesMatchWritesAtTheChipsCycle) {
  const std::vector<Write> writes = Patch();
  const uint64_t end = writes.back().cycle + 3000 * kSample;
  YmChip queued = Fresh();
  const std::vector<YmSample> a = Play(queued, writes, end);

  // The same bytes written one at a time with the chip run up to each byte's cycle first.
  YmChip stepped = Fresh();
  std::vector<YmSample> b;
  YmSample buf[64];
  for (const Write& w : writes) {
    while (stepped.State.Cycle < w.cycle) {
      const size_t n = YmRun(stepped, w.cycle, buf, 64);
      b.insert(b.end(), buf, buf + n);
    }
    YmWrite(stepped, w.cycle, w.port, w.value);
  }
  while (stepped.State.Cycle < end) {
    const size_t n = YmRun(stepped, end, buf, 64);
    b.insert(b.end(), buf, buf + n);
  }
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]));
  EXPECT_TRUE(SameState(queued, stepped));
}

TEST(Ym2612, AWriteActsAtItsCycleNotBefore) {
  // Channel 1's carrier muted (TL 0x7F) 20 samples later than in the first run: the two runs
  // agree up to the later write's sample and differ after it.
  std::vector<Write> early = Patch();
  const uint64_t keyCycle = early.back().cycle + 100 * kSample;
  early.push_back({keyCycle, 0, 0x4C});
  early.push_back({keyCycle + 1, 1, 0x7F});
  std::vector<Write> late = early;
  late[late.size() - 2].cycle += 20 * kSample;
  late.back().cycle += 20 * kSample;
  const uint64_t end = keyCycle + 2000 * kSample;
  YmChip a = Fresh(), b = Fresh();
  const std::vector<YmSample> sa = Play(a, early, end);
  const std::vector<YmSample> sb = Play(b, late, end);
  const size_t keySample = keyCycle / kSample;
  ASSERT_EQ(sa.size(), sb.size());
  EXPECT_EQ(0, std::memcmp(sa.data(), sb.data(), keySample * sizeof sa[0]));
  auto same = [&](size_t i) { return sa[i].L == sb[i].L && sa[i].R == sb[i].R; };
  EXPECT_FALSE(same(keySample + 2));

}

TEST(Ym2612, RunsSplitAnywhereGiveTheSameSamples) {
  const std::vector<Write> writes = Patch();
  const uint64_t end = writes.back().cycle + 500 * kSample;
  YmChip whole = Fresh();
  const std::vector<YmSample> a = Play(whole, writes, end);
  // A one-sample buffer, and stops at odd cycles: no sample lost or doubled.
  YmChip pieces = Fresh();
  std::vector<YmSample> b;
  size_t i = 0;
  uint64_t stop = 0;
  while (pieces.State.Cycle < end) {
    while (i < writes.size() && writes[i].cycle < stop + 200) {
      YmWrite(pieces, writes[i].cycle, writes[i].port, writes[i].value);
      ++i;
    }
    stop = std::min<uint64_t>(end, stop + 37);
    YmSample s;
    while (pieces.State.Cycle < stop)
      if (YmRun(pieces, stop, &s, 1)) b.push_back(s);
  }
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]));
}

TEST(Ym2612, SaveStateMidSampleContinuesBitForBit) {
  const std::vector<Write> writes = Patch();
  const uint64_t end = writes.back().cycle + 4000 * kSample;
  // Stop in the middle of the key-on writes, at a cycle inside a sample, with bytes still
  // queued, the holding register full and busy set.
  const uint64_t cut = writes[writes.size() - 9].cycle + 5;
  YmChip a = Fresh();
  std::vector<Write> first, ahead, rest;
  for (const Write& w : writes) (w.cycle < cut ? first : w.cycle < cut + 200 ? ahead : rest).push_back(w);
  Play(a, first, cut);
  for (const Write& w : ahead) YmWrite(a, w.cycle, w.port, w.value);
  ASSERT_GT(a.State.QueueCount, 0);
  ASSERT_NE(a.State.Slot, 0);
  ASSERT_EQ(YmReadStatus(a, 0) & 0x80, 0x80);
  std::vector<uint8_t> block(kYmStateSize);
  YmPack(a, block.data());

  YmChip b = Fresh(YmType::Ym3438);  // a chip in another state altogether
  Play(b, writes, 3000);
  ASSERT_TRUE(YmUnpack(b, block.data()));
  EXPECT_TRUE(SameState(a, b));
  const std::vector<YmSample> sa = Play(a, rest, end);
  const std::vector<YmSample> sb = Play(b, rest, end);
  ASSERT_EQ(sa.size(), sb.size());
  EXPECT_EQ(0, std::memcmp(sa.data(), sb.data(), sa.size() * sizeof sa[0]));
  EXPECT_TRUE(SameState(a, b));
}

TEST(Ym2612, UnpackRefusesAnotherVersion) {
  YmChip a = Fresh();
  std::vector<uint8_t> block(kYmStateSize);
  YmPack(a, block.data());
  block[0] ^= 0xFF;  // the version word
  YmChip b = Fresh();
  Play(b, Patch(), 2000);
  const YmChip before = b;
  EXPECT_FALSE(YmUnpack(b, block.data()));
  EXPECT_TRUE(SameState(before, b));
}

TEST(Ym2612, ChipTypeChangesTheDacOnly) {
  // A reset chip: the YM2612's ladder offset on every channel, the YM3438's clean zero.
  for (const auto& [type, level] : {std::pair{YmType::Ym2612, 72}, std::pair{YmType::Ym3438, 0}}) {
    YmChip chip = Fresh(type);
    YmSample s[4];
    ASSERT_EQ(4u, YmRun(chip, 4 * kSample, s, 4));
    for (const YmSample& x : s) {
      EXPECT_EQ(level, x.L);
      EXPECT_EQ(level, x.R);
    }
  }
  // Switched at a sample boundary mid-song, the chip goes on exactly as one that was a YM3438
  // from the start; reset keeps the chosen type.
  const std::vector<Write> writes = Patch();
  const uint64_t end = writes.back().cycle + 1000 * kSample;
  const uint64_t at = (writes[writes.size() / 2].cycle / kSample) * kSample;
  std::vector<Write> before, after;
  for (const Write& w : writes) (w.cycle < at ? before : after).push_back(w);
  YmChip switched = Fresh(YmType::Ym2612);
  YmChip cmos = Fresh(YmType::Ym3438);
  Play(switched, before, at);
  Play(cmos, before, at);
  YmSetType(switched, YmType::Ym3438);
  const std::vector<YmSample> a = Play(switched, after, end);
  const std::vector<YmSample> b = Play(cmos, after, end);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]));
  YmReset(switched);
  EXPECT_EQ(static_cast<uint8_t>(YmType::Ym3438), switched.State.Type);
}

TEST(Ym2612, StatusPortsByChipType) {
  // Timer A at its shortest period with its flag on, and a data write just made: busy and the
  // flag together. The YM2612 shows busy on port 0 only; the YM3438 on all four.
  for (YmType type : {YmType::Ym2612, YmType::Ym3438}) {
    YmChip chip = Fresh(type);
    const std::vector<Write> w = {{0, 0, 0x24}, {1, 1, 0xFF}, {48, 0, 0x25}, {49, 1, 0x03},
                                  {96, 0, 0x27}, {97, 1, 0x05}, {200, 0, 0x30}, {201, 1, 0x01}};
    Play(chip, w, 205);
    for (uint32_t port = 0; port < 4; ++port) {
      const uint8_t want = (port == 0 || type == YmType::Ym3438) ? 0x81 : 0x01;
      EXPECT_EQ(want, YmReadStatus(chip, port)) << "port " << port;
    }
  }
}

// A status worked out ahead of the chip, from a sample's start with the bytes still queued, is
// the status the chip run to that cycle shows: busy after data bytes, both timers' flags as they
// rise and are reset, on the YM2612 and the YM3438; a queued byte for a timer register or the
// test register makes it decline instead.
TEST(Ym2612, StatusAheadIsTheStatusTheChipShows) {
  std::vector<Write> writes = Patch();
  uint64_t t = writes.back().cycle + 50 * kSample;
  // Timer A at its shortest period, flag resets at odd cycles, a test register byte.
  for (const auto& [r, v] : std::vector<std::pair<uint8_t, uint8_t>>{
           {0x25, 0x03}, {0x27, 0x35}, {0x27, 0x3F}, {0x2A, 0x80}, {0x21, 0x00}, {0x27, 0x0F}}) {
    writes.push_back({t, 0, r});
    writes.push_back({t + 1, 1, v});
    t += 3 * kSample + 7;
  }
  const uint64_t end = t + 40 * kSample;
  for (YmType type : {YmType::Ym2612, YmType::Ym3438}) {
    SCOPED_TRACE(static_cast<int>(type));
    YmChip ref = Fresh(type), ahead = Fresh(type);
    size_t queuedRef = 0, queuedAhead = 0;
    int answered = 0, declined = 0;
    for (uint64_t read = 5; read < end; read += 5) {
      // Bytes up to 40 cycles beyond the read wait in both queues.
      for (; queuedRef < writes.size() && writes[queuedRef].cycle < read + 40; ++queuedRef)
        YmWrite(ref, writes[queuedRef].cycle, writes[queuedRef].port, writes[queuedRef].value);
      YmRun(ref, read, nullptr, 0);
      const uint64_t start = read - (read % kSample);
      if (start > ahead.State.Cycle) YmRun(ahead, start, nullptr, 0);
      for (; queuedAhead < writes.size() && writes[queuedAhead].cycle < read + 40; ++queuedAhead)
        YmWrite(ahead, writes[queuedAhead].cycle, writes[queuedAhead].port,
                writes[queuedAhead].value);
      for (uint32_t port = 0; port < 4; ++port) {
        uint8_t status = 0xEE;
        if (YmStatusAhead(ahead, read, port, &status)) {
          ++answered;
          ASSERT_EQ(YmReadStatus(ref, port), status) << "cycle " << read << " port " << port;
        } else {
          ++declined;
          EXPECT_EQ(0xEE, status);
        }
      }
    }
    EXPECT_GT(declined, 0);
    EXPECT_GT(answered, 20 * declined);
  }
}

}  // namespace

namespace {

// The DAC streamed over a sounding patch, the way a sample player writes it: the level at every
// cycle of the sample (inside and outside the DAC's window), with the address sent again or not,
// bytes to registers no write reaches, a byte on its strobe's next cycle (lost) and two in one
// cycle, on both chip types: samples whose only bytes are these give the cycle path's samples
// and state with SpeedYmDacBytes on.
TEST(Ym2612, DacBytesInAQuietSampleGiveTheCyclePathsSamples) {
  struct Case {
    const char* name;
    uint64_t step;      // cycles from one level to the next
    bool resendAddress;
    uint8_t otherAddr;  // an address byte between levels, or 0
  };
  const Case cases[] = {{"every 7 cycles, address each time", 7, true, 0},
                        {"every 11 cycles, address once", 11, false, 0},
                        {"every 13 cycles via 0x29 and 0x05", 13, true, 0x29},
                        {"every 25 cycles, SSG address between", 25, true, 0x05},
                        {"adjacent bytes", 2, true, 0}};
  for (YmType type : {YmType::Ym2612, YmType::Ym3438}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " type " << static_cast<int>(type));
      std::vector<Write> writes = Patch();
      uint64_t t = writes.back().cycle + 30 * kSample;
      writes.push_back({t, 0, 0x2B});
      writes.push_back({t + 1, 1, 0x80});
      t += 40;
      for (int i = 0; i < 200; ++i) {
        if (c.resendAddress || i == 0) writes.push_back({t, 0, 0x2A});
        writes.push_back({t + 1, 1, static_cast<uint8_t>(i * 37)});
        if (c.otherAddr && i % 3 == 0) {
          writes.push_back({t + 3, 0, c.otherAddr});
          writes.push_back({t + 5, 1, 0x55});
          writes.push_back({t + 7, 0, 0x2A});
        }
        if (c.step == 2 && i % 5 == 0) writes.push_back({t + 2, 1, 0x10});  // same strobe, next cycle
        t += c.step + (c.otherAddr ? 8 : 0);
      }
      const uint64_t end = t + 10 * kSample;
      const uint64_t saved = SpeedUps;
      SpeedUps = ~uint64_t{0};
      YmChip on = Fresh(type);
      const std::vector<YmSample> a = Play(on, writes, end);
      SpeedUps = ~SpeedYmDacBytes;
      YmChip off = Fresh(type);
      const std::vector<YmSample> b = Play(off, writes, end);
      SpeedUps = saved;
      ASSERT_EQ(a.size(), b.size());
      size_t first = 0;
      while (first < a.size() && a[first].L == b[first].L && a[first].R == b[first].R) ++first;
      EXPECT_EQ(a.size(), first) << "first differing sample";
      EXPECT_TRUE(SameState(on, off));
    }
  }
}

// A chip whose operators are all released to full attenuation: its phases keep running (with
// vibrato moving their increments), the timers count and flag, busy runs out after a write, and
// each sample is the six zero channels' ladder offsets (72 a side on the YM2612, 0 on the
// YM3438). Runs of such samples with SpeedYmIdleChip give the cycle path's samples and state,
// through bytes that keep it idle (a TL, a pan, a timer reload), channel 3's special mode, and up
// to a late key on that ends the run.
TEST(Ym2612, IdleChipSamplesGiveTheCyclePathsSamples) {
  struct Case {
    const char* name;
    uint8_t lfo;     // 0x22
    uint8_t timers;  // 0x27 (never CSM: timer A keys channel 3 on there)
    bool midBytes;   // register bytes during the idle run
  };
  const Case cases[] = {{"no LFO, timers stopped", 0x00, 0x00, false},
                        {"vibrato, both timers flagging", 0x0F, 0x1F, false},
                        {"vibrato, special mode, bytes in the run", 0x0B, 0x5F, true}};
  for (YmType type : {YmType::Ym2612, YmType::Ym3438}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " type " << static_cast<int>(type));
      std::vector<Write> w;
      uint64_t t = 10;
      auto reg = [&](int part, uint8_t r, uint8_t v) {
        w.push_back({t, static_cast<uint32_t>(2 * part), r});
        w.push_back({t + 1, static_cast<uint32_t>(2 * part + 1), v});
        t += kSample + 7;
      };
      reg(0, 0x22, c.lfo);
      for (int ch = 0; ch < 6; ++ch) {
        const int part = ch / 3;
        const uint8_t k = static_cast<uint8_t>(ch % 3);
        for (uint8_t o = 0; o < 16; o += 4) {
          reg(part, 0x30 + o + k, static_cast<uint8_t>(0x13 + 0x10 * (o / 4) + ch));  // DT, MUL
          reg(part, 0x50 + o + k, 0x1F);
          reg(part, 0x80 + o + k, 0x0F);  // release at the fastest rate
        }
        reg(part, 0xB4 + k, static_cast<uint8_t>(0x80 | 0x30 | (ch + 1)));  // PMS
        reg(part, 0xA4 + k, static_cast<uint8_t>(0x18 + ch));
        reg(part, 0xA0 + k, static_cast<uint8_t>(0x37 * ch + 0x11));
      }
      reg(0, 0x24, 0xE0);
      reg(0, 0x26, 0xF0);
      reg(0, 0x27, c.timers);
      for (uint8_t ch : {0, 1, 2, 4, 5, 6}) reg(0, 0x28, static_cast<uint8_t>(0xF0 | ch));
      t += 40 * kSample;
      for (uint8_t ch : {0, 1, 2, 4, 5, 6}) reg(0, 0x28, ch);
      const uint64_t idle = t + 400 * kSample;  // released to 0x3FF well before
      t += 3000 * kSample;
      if (c.midBytes) {
        reg(0, 0x42, 0x10);
        reg(1, 0xB5, 0x40);
        reg(0, 0x24, 0x80);
        reg(0, 0x27, c.timers);
        t += 2000 * kSample;
      }
      reg(0, 0x28, 0xF2);
      const uint64_t end = t + 200 * kSample;
      const uint64_t saved = SpeedUps;
      SpeedUps = ~uint64_t{0};
      YmChip on = Fresh(type);
      const std::vector<YmSample> a = Play(on, w, end);
      SpeedUps = ~SpeedYmIdleChip;
      YmChip off = Fresh(type);
      const std::vector<YmSample> b = Play(off, w, end);
      SpeedUps = saved;
      ASSERT_EQ(a.size(), b.size());
      size_t first = 0;
      while (first < a.size() && a[first].L == b[first].L && a[first].R == b[first].R) ++first;
      EXPECT_EQ(a.size(), first) << "first differing sample";
      EXPECT_TRUE(SameState(on, off));
      const int16_t offset = type == YmType::Ym2612 ? 72 : 0;
      const size_t at = static_cast<size_t>(idle / kSample);
      ASSERT_LT(at + 100, a.size());
      for (size_t i = at; i < at + 100; ++i) {
        EXPECT_EQ(offset, a[i].L) << i;
        EXPECT_EQ(offset, a[i].R) << i;
      }
      EXPECT_NE(0u, on.State.PgPhase[7]);  // the phases ran while silent
    }
  }
}

// Two chips run in step over `w` up to `end`, one with every speed-up and one with `off` off:
// in chunks of 1009 cycles (ending mid-sample too) or up to the first byte not queued yet, up
// to 48 bytes queued ahead (runs end before them), into a buffer of `room` samples (0: the
// samples dropped). After each chunk: the same samples, the same state, the same status.
void ExpectInStep(const std::vector<Write>& w, uint64_t end, YmType type, uint64_t off,
                  size_t room) {
  const uint64_t saved = SpeedUps;
  YmChip a = Fresh(type), b = Fresh(type);
  std::vector<YmSample> bufA(37), bufB(37);
  size_t queued = 0;
  for (uint64_t chunk = 1009; a.State.Cycle < end;) {
    for (; queued < w.size() && w[queued].cycle < chunk + 500 && a.State.QueueCount < 48; ++queued) {
      YmWrite(a, w[queued].cycle, w[queued].port, w[queued].value);
      YmWrite(b, w[queued].cycle, w[queued].port, w[queued].value);
    }
    uint64_t stop = std::min(chunk, end);
    if (queued < w.size()) stop = std::min(stop, w[queued].cycle);
    if (stop == chunk) chunk += 1009;
    std::vector<YmSample> got[2];
    int i = 0;
    for (auto [chip, bits, buf] : {std::tuple{&a, ~uint64_t{0}, &bufA}, std::tuple{&b, ~off, &bufB}}) {
      SpeedUps = bits;
      while (chip->State.Cycle < stop) {
        const size_t n = YmRun(*chip, stop, room ? buf->data() : nullptr, room);
        got[i].insert(got[i].end(), buf->begin(), buf->begin() + static_cast<long>(n));
      }
      ++i;
    }
    SpeedUps = saved;
    ASSERT_EQ(got[0].size(), got[1].size()) << "cycle " << stop;
    ASSERT_TRUE(got[0].empty() ||
                std::memcmp(got[0].data(), got[1].data(), got[0].size() * sizeof got[0][0]) == 0)
        << "cycle " << stop;
    ASSERT_TRUE(SameState(a, b)) << "cycle " << stop;
    ASSERT_EQ(YmReadStatus(a, 0), YmReadStatus(b, 0)) << "cycle " << stop;
  }
}

// Idle runs worked out at once (SpeedYmIdleRuns) against the same runs sample by sample, run in
// step: over timer A's and B's overflows (flags enabled and not, periods of one sample, a flag
// reset and a stop between runs), CSM mode entered from idle, vibrato at the LFO's slowest and
// fastest rates with the rate raised past the LFO's quotient and the LFO switched off, channel
// 3's special mode, and the envelope clock's wrap (4095 steps of 3 samples). Runs end at queued
// bytes, at the buffer's end (37 samples) or with the samples dropped, and at each chunk's end,
// where the samples, the status and the whole state are compared.
TEST(Ym2612, IdleRunsGiveTheSampleBySampleRun) {
  using Bytes = std::vector<std::pair<uint16_t, uint8_t>>;  // register (0x100: part II), value
  struct Case {
    const char* name;
    Bytes setup, third, twoThirds;  // at the start, a third of the way, two thirds
  };
  const Case cases[] = {
      {"timer A every 24 samples with its flag, reset between runs",
       {{0x24, 0xFA}, {0x25, 0x00}, {0x27, 0x05}}, {{0x27, 0x15}}, {{0x25, 0x02}}},
      {"timer A every sample, flag off then on", {{0x24, 0xFF}, {0x25, 0x03}, {0x27, 0x01}},
       {{0x27, 0x05}}, {{0x27, 0x15}}},
      {"timer B with its flag, then every 16 samples", {{0x26, 0xC8}, {0x27, 0x0A}},
       {{0x26, 0xFF}, {0x27, 0x2A}}, {{0x27, 0x0A}}},
      {"both timers, B's flag off, stopped and restarted",
       {{0x24, 0x80}, {0x26, 0x10}, {0x27, 0x07}}, {{0x27, 0x00}}, {{0x27, 0x03}}},
      {"CSM mode entered from idle", {{0x24, 0xF0}, {0x27, 0x05}}, {{0x27, 0x85}}, {{0x27, 0x05}}},
      {"vibrato, slowest LFO rate raised to the fastest past its quotient",
       {{0x22, 0x08}}, {{0x22, 0x0F}}, {{0x22, 0x00}}},
      {"vibrato in special mode, LFO at rate 5, timers flagging",
       {{0x22, 0x0D}, {0x27, 0x4F}, {0xA8, 0x45}, {0xAE, 0x22}, {0xAA, 0x99}},
       {{0xB6, 0x00}, {0x1B6, 0x00}}, {{0x22, 0x0B}}},
      {"no LFO, no timers: the envelope clock wraps", {}, {}, {}},
  };
  constexpr uint64_t kLength = 40000 * kSample;
  for (YmType type : {YmType::Ym2612, YmType::Ym3438}) {
    for (const Case& c : cases) {
      for (const size_t room : {size_t{37}, size_t{0}}) {
        SCOPED_TRACE(testing::Message() << c.name << " type " << static_cast<int>(type)
                                        << " buffer " << room);
        std::vector<Write> w;
        uint64_t t = 10;
        auto put = [&](const Bytes& bytes) {
          for (const auto& [reg, v] : bytes) {
            const uint32_t part = reg >> 8;
            w.push_back({t, 2 * part, static_cast<uint8_t>(reg)});
            w.push_back({t + 1, 2 * part + 1, v});
            t += kSample + 7;
          }
        };
        // Every slot's phase running at its own pace, channel 3's operators ready to sound.
        Bytes voice;
        for (uint16_t ch = 0; ch < 6; ++ch) {
          const uint16_t base = static_cast<uint16_t>((ch / 3) * 0x100 + ch % 3);
          for (uint16_t op = 0; op < 16; op += 4) {
            voice.push_back({static_cast<uint16_t>(base + 0x30 + op),
                             static_cast<uint8_t>(0x11 * (op / 4) + ch + 1)});
            if (ch == 2) voice.push_back({static_cast<uint16_t>(base + 0x50 + op), 0x1F});
          }
          voice.push_back({static_cast<uint16_t>(base + 0xB4), static_cast<uint8_t>(0xC0 | (ch + 2))});
          voice.push_back({static_cast<uint16_t>(base + 0xA4), static_cast<uint8_t>(0x10 + 9 * ch)});
          voice.push_back({static_cast<uint16_t>(base + 0xA0), static_cast<uint8_t>(0x2B * ch + 7)});
        }
        put(voice);
        put(c.setup);
        t = kLength / 3;
        put(c.third);
        t = 2 * kLength / 3;
        put(c.twoThirds);
        ExpectInStep(w, kLength, type, SpeedYmIdleRuns, room);
      }
    }
  }
}

// An idle run's first and last samples on the counters' edges, from states the chip reaches:
// the envelope clock locking bit 11 or wrapping past 0xFFF in the run's first sample, the LFO's
// quotient past its period, timer A and B overflowing in the first sample, each run 1 to 7
// samples and 400 long, with SpeedYmIdleRuns against sample by sample.
TEST(Ym2612, IdleRunsFromTheCountersEdges) {
  struct Case {
    const char* name;
    void (*set)(YmState&);
  };
  const Case cases[] = {
      {"envelope clock at 0x800, locking at once",
       [](YmState& s) { s.EgTimer = 0x800, s.EgQuotient = 2, s.EgCycleStop = 1, s.EgShift = 0; }},
      {"envelope clock at 0xFFF, stepping at once",
       [](YmState& s) { s.EgTimer = 0xFFF, s.EgQuotient = 1, s.EgCycleStop = 0, s.EgShift = 0; }},
      {"LFO quotient past its period",
       [](YmState& s) { s.RegLfoMask = 0x7F, s.RegLfoRate = 7, s.LfoQuotient = 200, s.LfoCnt = 3; }},
      {"timers A and B overflowing at once", [](YmState& s) {
         s.RegTimerCtl = 0x0F, s.TmALoadLock = s.TmBLoadLock = 1, s.TmACnt = 1023, s.TmBCnt = 255;
         s.TmBSub = 15, s.RegTimerA = 1020, s.RegTimerB = 254;
       }}};
  for (const Case& c : cases) {
    for (uint64_t samples : {1, 2, 3, 4, 5, 6, 7, 400}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << samples << " samples");
      YmChip on = Fresh();
      on.State.EgCycle = 10;   // where every sample leaves the envelope clock's bit search
      on.State.RegPms[1] = 7;  // vibrato on channel 2
      on.State.RegFnum[1] = 0x3FF;
      on.State.RegBlock[1] = 7;
      c.set(on.State);
      YmChip off = on;
      std::vector<YmSample> a(samples), b(samples);
      const uint64_t saved = SpeedUps;
      SpeedUps = ~uint64_t{0};
      ASSERT_EQ(samples, YmRun(on, samples * kSample, a.data(), a.size()));
      SpeedUps = ~SpeedYmIdleRuns;
      ASSERT_EQ(samples, YmRun(off, samples * kSample, b.data(), b.size()));
      SpeedUps = saved;
      EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]));
      EXPECT_TRUE(SameState(on, off));
    }
  }
}

// An idle chip with the DAC on (SpeedYmIdleDac): a held level over long runs, levels streamed
// the way a sample player writes them (every 7 to 25 cycles, the address sent again or once,
// bytes to registers no write reaches between), the DAC switched off and on between levels, and
// the LFO and both timers running under it, on both chip types: the samples and state of the
// chip with each idle speed-up off.
TEST(Ym2612, IdleChipWithTheDacGivesTheCyclePathsSamples) {
  struct Case {
    const char* name;
    uint64_t step;      // cycles from one level to the next; 0: one level held
    bool resendAddress;
    uint8_t otherAddr;  // an address byte (and a data byte) between levels, or 0
    bool toggle;        // the DAC switched off and on every few levels
  };
  const Case cases[] = {{"one level held", 0, false, 0, false},
                        {"every 7 cycles, address each time", 7, true, 0, false},
                        {"every 11 cycles, address once", 11, false, 0, false},
                        {"every 25 cycles via 0x29", 25, true, 0x29, false},
                        {"every 40 cycles, the DAC switched off and on", 40, true, 0, true}};
  for (YmType type : {YmType::Ym2612, YmType::Ym3438}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " type " << static_cast<int>(type));
      std::vector<Write> w;
      uint64_t t = 10;
      auto reg = [&](uint8_t r, uint8_t v) {
        w.push_back({t, 0, r});
        w.push_back({t + 1, 1, v});
        t += kSample + 5;
      };
      reg(0x22, 0x0E);  // vibrato at LFO rate 6
      reg(0xB6, 0x07);
      reg(0x24, 0xF0);
      reg(0x26, 0xF8);
      reg(0x27, 0x3F);
      reg(0x2A, 0xC0);
      reg(0x2B, 0x80);
      t += 500 * kSample;
      for (int i = 0; c.step && i < 300; ++i) {
        if (c.resendAddress || i == 0) w.push_back({t, 0, 0x2A});
        w.push_back({t + 1, 1, static_cast<uint8_t>(i * 37)});
        if (c.otherAddr && i % 3 == 0) {
          w.push_back({t + 3, 0, c.otherAddr});
          w.push_back({t + 5, 1, 0x55});
          w.push_back({t + 7, 0, 0x2A});
        }
        if (c.toggle && i % 4 == 1) {
          w.push_back({t + 9, 0, 0x2B});
          w.push_back({t + 11, 1, static_cast<uint8_t>(i % 8 == 1 ? 0x00 : 0x80)});
          w.push_back({t + 13, 0, 0x2A});
        }
        t += c.step + (c.otherAddr ? 8 : 0);
      }
      const uint64_t end = t + 3000 * kSample;
      for (const uint64_t bit : {SpeedYmIdleDac, SpeedYmIdleRuns, SpeedYmIdleChip}) {
        SCOPED_TRACE(testing::Message() << "off: " << std::hex << bit);
        ExpectInStep(w, end, type, bit, 37);
      }
      YmChip on = Fresh(type);
      const std::vector<YmSample> a = Play(on, w, end);
      // The DAC is heard: its level moves the samples, or holds them off the six zero channels'.
      const int16_t rest = type == YmType::Ym2612 ? 72 : 0;
      size_t heard = 0;
      for (const YmSample& y : a) heard += y.L != rest;
      EXPECT_GT(heard, a.size() / 10);
    }
  }
}

// Each of the chip's speed-ups off in turn, and all of them: the same samples and the same chip
// state as with all on, over the busy patch (CSM re-keying, the DAC, SSG-EG, LFO steps) and a long
// quiet tail in which channels decay to silence.
TEST(Ym2612, SpeedUpsGiveTheFullChipsSamples) {
  std::vector<Write> writes = Patch();
  uint64_t t = writes.back().cycle + 3000 * kSample;
  for (uint8_t ch : {0, 1, 2, 4, 5, 6}) {  // release everything, then one late key on
    writes.push_back({t, 0, 0x28});
    writes.push_back({t + 1, 1, ch});
    t += 7 * kSample + 3;
  }
  writes.push_back({t + 20000 * kSample, 0, 0x28});
  writes.push_back({t + 20000 * kSample + 1, 1, 0xF1});
  const uint64_t end = t + 26000 * kSample;
  const uint64_t saved = SpeedUps;
  SpeedUps = ~uint64_t{0};
  YmChip on = Fresh();
  const std::vector<YmSample> a = Play(on, writes, end);
  const uint64_t bits[] = {SpeedYmQuietSamples, SpeedYmSilentOperators, SpeedYmIncrementCache,
                           SpeedYmEnvelopeIdle, SpeedYmInertHold, SpeedYmSilentChannels, SpeedYmDacBytes,
                           SpeedYmIdleChip, SpeedYmIdleRuns, SpeedYmChannelOrder,
                           SpeedYmEnvelopeRuns, SpeedYmReleasedFloor, SpeedYmIdleDac,
                           SpeedYmQuietSamples | SpeedYmSilentOperators | SpeedYmIncrementCache |
                               SpeedYmEnvelopeIdle | SpeedYmInertHold | SpeedYmSilentChannels |
                               SpeedYmDacBytes | SpeedYmIdleChip | SpeedYmIdleRuns |
                               SpeedYmChannelOrder | SpeedYmEnvelopeRuns | SpeedYmReleasedFloor |
                               SpeedYmIdleDac};
  for (const uint64_t bit : bits) {
    SCOPED_TRACE(testing::Message() << "off: " << std::hex << bit);
    SpeedUps = ~bit;
    YmChip off = Fresh();
    const std::vector<YmSample> b = Play(off, writes, end);
    ASSERT_EQ(a.size(), b.size());
    size_t first = 0;
    while (first < a.size() && a[first].L == b[first].L && a[first].R == b[first].R) ++first;
    EXPECT_EQ(a.size(), first) << "first differing sample";
    EXPECT_TRUE(SameState(on, off));
  }
  SpeedUps = saved;
}

}  // namespace

namespace {

// Sounding programs run as runs of quiet samples: each of the quiet path's speed-ups off in
// turn, and the whole quiet path off (the cycle path), give the same samples and chip state as
// all on, on both chip types. The programs reach the runs' edges: all eight algorithms with
// feedback, vibrato and tremolo (held envelopes re-levelled by AM, increments by vibrato); an
// algorithm and a TL changed mid-run and DAC levels streamed into it (runs cut and continued by
// queued bytes); SSG-EG shapes on every operator; CSM re-keying channel 3; the test register
// 0x21 set and cleared; releases to the floor at every rate, a retrigger after; and channel 3's
// special mode.
TEST(Ym2612, QuietRunsGiveTheCyclePathsSamples) {
  struct Case {
    const char* name;
    uint8_t algBase;  // channel n gets algorithm (algBase + n) & 7
    uint8_t lfo;      // 0x22
    uint8_t ssg;      // 0x90 for every operator, 0 for none
    uint8_t mode27;   // 0x27 after the key ons
    uint8_t test21;   // 0x21 for a while mid-run, 0 for never
    bool bytesInRun;  // TL, algorithm and DAC bytes during the run
    bool release;     // everything released mid-run, channel 1 keyed again later
  };
  const Case cases[] = {
      {"algorithms 0-5, vibrato and tremolo", 0, 0x0F, 0, 0x00, 0, false, false},
      {"algorithms 6, 7, 0-3, slow LFO", 6, 0x08, 0, 0x00, 0, false, false},
      {"bytes cutting the runs", 2, 0x0B, 0, 0x00, 0, true, false},
      {"SSG-EG on every operator", 4, 0x00, 0x0B, 0x00, 0, false, false},
      {"CSM keying channel 3", 1, 0x0C, 0, 0x85, 0, false, false},
      {"test register mid-run", 3, 0x0D, 0, 0x00, 0x08, false, false},
      {"releases to the floor and a retrigger", 5, 0x0E, 0, 0x00, 0, false, true},
      {"channel 3 special mode", 7, 0x0A, 0, 0x45, 0, true, true},
  };
  for (YmType type : {YmType::Ym2612, YmType::Ym3438}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " type " << static_cast<int>(type));
      std::vector<Write> w;
      uint64_t t = 10;
      auto reg = [&](int part, uint8_t r, uint8_t v) {
        w.push_back({t, static_cast<uint32_t>(2 * part), r});
        w.push_back({t + 1, static_cast<uint32_t>(2 * part + 1), v});
        t += kSample + 3;
      };
      reg(0, 0x22, c.lfo);
      for (int ch = 0; ch < 6; ++ch) {
        const int part = ch / 3;
        const uint8_t k = static_cast<uint8_t>(ch % 3);
        for (uint8_t o = 0; o < 16; o += 4) {
          const uint8_t op = o / 4;
          reg(part, 0x30 + o + k, static_cast<uint8_t>(0x10 * (op + ch % 4) + 1 + op * 3));
          reg(part, 0x40 + o + k, static_cast<uint8_t>(o == 12 ? 0x02 : 0x14 + 6 * op));
          reg(part, 0x50 + o + k, static_cast<uint8_t>(0x40 * (op & 3) | (0x16 + ch)));
          reg(part, 0x60 + o + k, static_cast<uint8_t>(0x80 * (op & 1) | (4 + ch)));  // AM
          reg(part, 0x70 + o + k, static_cast<uint8_t>(op == 2 ? 0 : 2 + op));  // S2 held
          reg(part, 0x80 + o + k, static_cast<uint8_t>(0x10 * (2 + op) | (3 + 3 * op)));
          if (c.ssg) reg(part, 0x90 + o + k, static_cast<uint8_t>(c.ssg + ((op + ch) & 4)));
        }
        reg(part, 0xB0 + k, static_cast<uint8_t>(((ch + 1) % 8) << 3 | ((c.algBase + ch) & 7)));
        reg(part, 0xB4 + k, static_cast<uint8_t>((0xC0 - 0x40 * (ch == 4)) | (ch % 4) << 4 | (7 - ch)));
        reg(part, 0xA4 + k, static_cast<uint8_t>(0x10 + 8 * (ch & 1) + ch / 2));
        reg(part, 0xA0 + k, static_cast<uint8_t>(0x29 * ch + 0x35));
      }
      if (c.mode27 & 0x40) {  // channel 3's other operators' frequencies
        reg(0, 0xAD, 0x1A);
        reg(0, 0xA9, 0x77);
        reg(0, 0xAE, 0x23);
        reg(0, 0xAA, 0x10);
      }
      reg(0, 0x24, 0xFC);
      reg(0, 0x25, 0x01);
      for (uint8_t ch : {0, 1, 2, 4, 5, 6}) reg(0, 0x28, static_cast<uint8_t>(0xF0 | ch));
      reg(0, 0x27, c.mode27);
      t += 300 * kSample;
      if (c.bytesInRun) {
        reg(0, 0x2B, 0x80);
        for (int i = 0; i < 60; ++i) {
          w.push_back({t, 0, 0x2A});
          w.push_back({t + 1, 1, static_cast<uint8_t>(0x80 + 29 * i)});
          t += (i % 7) * kSample + 11;
          if (i % 13 == 0) reg(0, 0x44, static_cast<uint8_t>(0x10 + i));
          if (i % 17 == 0) reg(1, 0xB1, static_cast<uint8_t>(0x20 | (i & 7)));
        }
        reg(0, 0x2B, 0x00);
      }
      if (c.test21) {
        reg(0, 0x21, c.test21);
        t += 40 * kSample;
        reg(0, 0x21, 0);
      }
      t += 600 * kSample;
      if (c.release) {
        for (uint8_t ch : {0, 1, 2, 4, 5, 6}) reg(0, 0x28, ch);
        t += 1500 * kSample;
        reg(0, 0x28, 0xF0);
      }
      const uint64_t end = t + 800 * kSample;
      const uint64_t saved = SpeedUps;
      SpeedUps = ~uint64_t{0};
      YmChip on = Fresh(type);
      const std::vector<YmSample> a = Play(on, w, end);
      for (const uint64_t bit : {SpeedYmChannelOrder, SpeedYmEnvelopeRuns, SpeedYmReleasedFloor,
                                 SpeedYmQuietSamples}) {
        SCOPED_TRACE(testing::Message() << "off: " << std::hex << bit);
        SpeedUps = ~bit;
        YmChip off = Fresh(type);
        const std::vector<YmSample> b = Play(off, w, end);
        ASSERT_EQ(a.size(), b.size());
        size_t first = 0;
        while (first < a.size() && a[first].L == b[first].L && a[first].R == b[first].R) ++first;
        EXPECT_EQ(a.size(), first) << "first differing sample";
        EXPECT_TRUE(SameState(on, off));
      }
      SpeedUps = saved;
      // The program sounds: it is what the runs are checked on.
      size_t loud = 0;
      for (const YmSample& x : a) loud += x.L > 300 || x.L < -300;
      EXPECT_GT(loud, a.size() / 4);
    }
  }
}

}  // namespace
