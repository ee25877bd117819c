// RetroArch's compressed state container: unpacked chunk by chunk whatever the chunk size,
// refused when any part of it is damaged, and loaded as the state (or front-end container) it
// holds, through the buffer and the file paths alike.
#include "core/state_rzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "common/test_machine.h"
#include "core/cartridge.h"
#include "core/machine.h"
#include "core/save_state.h"

namespace {

// Appends the low bytes of v, least significant first: 4096 in 4 bytes goes out as 00 10 00 00.
// Bits above the given count are dropped.
void PutLe(std::vector<uint8_t>* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A container as RetroArch writes one: header, then each chunk's length and zlib stream.
std::vector<uint8_t> Rzip(const std::vector<uint8_t>& data, uint32_t chunk) {
  // The header is 20 bytes: 8 of magic, 4 of chunk size, 8 of unpacked length. So the first
  // chunk's length sits at offset 20 and its stream starts at 24, offsets the damage tests below
  // rely on. The chunk size must not be 0 when there is data, or the loop would never advance.
  std::vector<uint8_t> out = {'#', 'R', 'Z', 'I', 'P', 'v', 1, '#'};
  PutLe(&out, chunk, 4);
  PutLe(&out, data.size(), 8);
  for (size_t at = 0; at < data.size(); at += chunk) {
    const size_t n = std::min<size_t>(chunk, data.size() - at);
    // compress2 takes the buffer's capacity in packed and leaves the stream's real size there, so
    // only that many bytes of z are appended.
    uLongf packed = compressBound(static_cast<uLong>(n));
    std::vector<uint8_t> z(packed);
    EXPECT_EQ(compress2(z.data(), &packed, data.data() + at, static_cast<uLong>(n), 6), Z_OK);
    PutLe(&out, packed, 4);
    out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(packed));
  }
  return out;
}

// The i / 300 term shifts the 256-byte cycle of i * 7 as it goes on, so chunks that are misplaced
// or repeated show up in a comparison.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 300);
  return v;
}

TEST(Rzip, UnpacksEveryChunkSize) {
  const std::vector<uint8_t> data = Pattern(140688);
  // 140688 bytes split as one full chunk and a short one, exactly one, one that is not full, 34
  // full and one of 1424, and exactly three.
  for (uint32_t chunk : {131072u, 140688u, 1u << 20, 4096u, 46896u}) {
    SCOPED_TRACE(chunk);
    std::vector<uint8_t> out;
    ASSERT_TRUE(RzipUnpack(Rzip(data, chunk), 1u << 20, &out));
    EXPECT_EQ(out, data);
  }
  // Starts with bytes in it, so the test also shows that unpacking nothing empties the output.
  std::vector<uint8_t> out{1, 2};
  EXPECT_TRUE(RzipUnpack(Rzip({}, 131072), 16, &out)) << "an empty container";
  EXPECT_TRUE(out.empty());
}

TEST(Rzip, RefusesDamage) {
  const std::vector<uint8_t> data = Pattern(10000);
  const std::vector<uint8_t> good = Rzip(data, 4096);
  // Each edit works on a fresh copy of the good container, so a case carries its own damage alone.
  auto edited = [&](auto edit) {
    std::vector<uint8_t> b = good;
    edit(b);
    return b;
  };
  // The 10000 bytes make chunks of 4096, 4096 and 1808. Changing the whole length by one still
  // calls for three chunks, so only the byte total disagrees.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t limit;
  } cases[] = {
      {"version 2", edited([](auto& b) { b[6] = 2; }), 1u << 20},
      {"no '#' after the version", edited([](auto& b) { b[7] = ' '; }), 1u << 20},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 19), 1u << 20},
      {"chunk size 0", edited([](auto& b) { b[8] = b[9] = b[10] = b[11] = 0; }), 1u << 20},
      {"longer than the limit", good, 9999},
      {"last chunk cut", std::vector<uint8_t>(good.begin(), good.end() - 1), 1u << 20},
      {"a byte after the last chunk", edited([](auto& b) { b.push_back(0); }), 1u << 20},
      {"a chunk's stream damaged", edited([](auto& b) { b[20 + 4 + 5] ^= 0xFF; }), 1u << 20},
      {"the whole length one more", edited([](auto& b) { ++b[12]; }), 1u << 20},
      {"the whole length one less", edited([](auto& b) { --b[12]; }), 1u << 20},
      {"a chunk's length past the end", edited([](auto& b) { b[21] = 0x7F; }), 1u << 20},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out{1};
    EXPECT_FALSE(RzipUnpack(c.bytes, c.limit, &out)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

class RzipStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = TestLoopImage(0x1000);
    TestCoreStart(image_, 0xFFFFFFFFu & ~OptFastRender);
  }
  void TearDown() override {
    TestCoreStop();
  }
  // Two different seeds differ in every word of both memories, so a load that restores nothing or
  // only a part can't pass for a full one.
  void Fill(uint16_t seed) {
    for (uint32_t i = 0; i < 0x8000; ++i) {
      Machine.Ram[i] = static_cast<uint16_t>(i * 3 + seed);
      Machine.Vram[i] = static_cast<uint16_t>(i * 5 + seed);
    }
  }
  std::vector<uint16_t> image_;
};

// The compressed state loads as the state it holds, in a buffer and from a file, and so does
// a compressed front-end container; a damaged one is refused and changes nothing.
TEST_F(RzipStateTest, LoadsTheStateItHolds) {
  Fill(1);
  const std::vector<uint8_t> state = StateSaveBytes();
  std::vector<uint8_t> container{'R', 'A', 'S', 'T', 'A', 'T', 'E', 1, 'M', 'E', 'M', ' '};
  PutLe(&container, state.size(), 4);
  container.insert(container.end(), state.begin(), state.end());
  while (container.size() % 8) container.push_back(0);
  container.insert(container.end(), {'E', 'N', 'D', ' ', 0, 0, 0, 0});

  const auto dir = TestFolderCreate("rzip");
  for (const std::vector<uint8_t>* held : {&state, static_cast<const std::vector<uint8_t>*>(&container)}) {
    const std::vector<uint8_t> packed = Rzip(*held, 131072);
    Fill(2);
    ASSERT_EQ(StateLoad(packed), StateOk);
    EXPECT_EQ(StateSaveBytes(), state);
    Fill(3);
    const std::string path = (dir / "packed.state").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before StateLoadFile opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()),
               static_cast<std::streamsize>(packed.size()));
    ASSERT_EQ(StateLoadFile(path), StateOk);
    EXPECT_EQ(StateSaveBytes(), state);
  }

  Fill(4);
  const std::vector<uint8_t> before = StateSaveBytes();
  std::vector<uint8_t> cut(state.begin(), state.end() - 1);
  std::vector<uint8_t> damaged = Rzip(state, 131072);
  damaged[30] ^= 0x55;
  // The first unpacks cleanly but holds a state one byte short, the second is damaged inside its
  // first stream, and the third holds another compressed container, since only one layer is
  // accepted.
  for (const std::vector<uint8_t>& bad : {Rzip(cut, 131072), damaged, Rzip(Rzip(state, 4096), 4096)}) {
    EXPECT_EQ(StateLoad(bad), StateRefused);
    EXPECT_EQ(StateSaveBytes(), before);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
