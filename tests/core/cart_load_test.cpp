// Loading plain, SMD and MDX images: decoding, word order, sizes, the bank buffer and refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cart_files.h"
#include "core/cartridge.h"
#include "core/machine.h"

namespace {

struct Loaded {
  int32_t rc = -1;
  std::unique_ptr<uint16_t, decltype(&std::free)> image{nullptr, &std::free};
  int32_t size = -1;

  // The byte the 68000 sees at address a.
  uint8_t At(uint32_t a) const { return reinterpret_cast<const uint8_t*>(image.get())[a ^ 1]; }
  const uint8_t* Host() const { return reinterpret_cast<const uint8_t*>(image.get()); }
};

Loaded Load(const std::string& path) {
  Loaded l;
  uint16_t* image = nullptr;
  l.rc = CartLoad(path.c_str(), &image, &l.size);
  l.image.reset(image);
  return l;
}

// An SMD file of a plain image: a 512-byte header, then per 16 KiB the odd-addressed bytes
// followed by the even-addressed ones.
std::vector<uint8_t> ToSmd(const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> smd = Pattern(512, 99);
  for (size_t k = 0; k < plain.size(); k += 16384) {
    for (size_t i = 0; i < 8192; ++i) smd.push_back(plain[k + 2 * i + 1]);
    for (size_t i = 0; i < 8192; ++i) smd.push_back(plain[k + 2 * i]);
  }
  return smd;
}

class CartLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { CoreInit(); }
  void TearDown() override {
    CoreSetCartridge(nullptr, 0);
    CoreExit();
  }
  TempFolder dir_;
};

// The loaded bytes in 68000 order, and the zero padding after them that long reads at the
// end of the image rely on (under the sanitizer this also checks the allocation's size).
void ExpectImage(const Loaded& l, const std::vector<uint8_t>& plain) {
  ASSERT_EQ(l.rc, 0);
  ASSERT_EQ(l.size, static_cast<int32_t>(plain.size()));
  const size_t even = plain.size() & ~size_t{1};
  for (size_t a = 0; a < even; ++a) ASSERT_EQ(l.At(a), plain[a]) << "address " << a;
  const size_t padded = ((plain.size() + 3) & ~size_t{3}) + 4;
  for (size_t h = plain.size(); h < padded; ++h) ASSERT_EQ(l.Host()[h], 0) << "host byte " << h;
}

struct PlainCase {
  const char* name;
  size_t size;
};
void PrintTo(const PlainCase& c, std::ostream* os) {
  *os << c.name;
}

class CartPlainTest : public CartLoadTest, public ::testing::WithParamInterface<PlainCase> {};

// Plain images are byte swapped into host words; a final odd byte stays where it is.
TEST_P(CartPlainTest, SwapsWordsAndKeepsSize) {
  const std::vector<uint8_t> plain = Pattern(GetParam().size);
  const Loaded l = Load(dir_.Write("game.gen", plain));
  ExpectImage(l, plain);
  if (plain.size() & 1) {
    EXPECT_EQ(l.Host()[plain.size() - 1], plain.back());
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CartPlainTest,
                         ::testing::Values(PlainCase{"OneByte", 1}, PlainCase{"ThreeBytes", 3},
                                           PlainCase{"Odd", 16385}, PlainCase{"Even", 65536},
                                           PlainCase{"ShortOfSmd", 16384 + 510}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(CartLoadTest, ThreeByteFileSwapsFirstPairOnly) {
  const Loaded l = Load(dir_.Write("tiny.bin", {0x11, 0x22, 0x33}));
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(l.size, 3);
  EXPECT_EQ(l.Host()[0], 0x22);
  EXPECT_EQ(l.Host()[1], 0x11);
  EXPECT_EQ(l.Host()[2], 0x33);
  EXPECT_EQ(l.Host()[3], 0x00);
}

TEST_F(CartLoadTest, SmdIsDeinterleavedAndLosesItsHeader) {
  const std::vector<uint8_t> plain = Pattern(1048576, 7);
  const std::vector<uint8_t> smd = ToSmd(plain);
  ASSERT_EQ(smd.size(), 1049088u);
  const Loaded l = Load(dir_.Write("game.smd", smd));
  ExpectImage(l, plain);
}

TEST_F(CartLoadTest, MdxIsUnmaskedInPlaceAndKeepsItsSize) {
  const std::vector<uint8_t> plain = Pattern(32768, 3);
  std::vector<uint8_t> mdx = {'M', 'D', 'X', 0};
  for (uint8_t b : plain) mdx.push_back(b ^ 0x40);
  for (uint8_t b : {0x10, 0x20, 0x30, 0x40}) mdx.push_back(b);
  ASSERT_EQ(mdx.size() % 16384, 8u);
  const Loaded l = Load(dir_.Write("game.mdx", mdx));
  ASSERT_EQ(l.rc, 0);
  ASSERT_EQ(l.size, static_cast<int32_t>(mdx.size()));
  for (size_t a = 0; a < plain.size(); ++a) ASSERT_EQ(l.At(a), plain[a]) << "address " << a;
  // The four bytes after the data are unmasked too; the last four keep the file's values.
  const uint32_t end = plain.size();
  EXPECT_EQ(l.At(end + 0), 0x50);
  EXPECT_EQ(l.At(end + 3), 0x00);
  EXPECT_EQ(l.At(end + 4), 0x10);
  EXPECT_EQ(l.At(end + 7), 0x40);
}

// The packing is decided by content size alone, never by the name.
TEST_F(CartLoadTest, NameDoesNotChooseTheDecoding) {
  const std::vector<uint8_t> plain = Pattern(16384, 5);
  ExpectImage(Load(dir_.Write("looks-like.zip", ToSmd(plain))), plain);
  ExpectImage(Load(dir_.Write("looks-like.smd", plain)), plain);
}

TEST_F(CartLoadTest, LongUtf8PathIsNotTruncated) {
  // Each folder name is 100 bytes of two-byte characters: well past 260 bytes in all.
  std::string component;
  for (int i = 0; i < 50; ++i) component += "\xC3\xA9";
  std::filesystem::path p = dir_.Path("");
  for (int i = 0; i < 4; ++i) p /= component;
  std::filesystem::create_directories(p);
  const std::vector<uint8_t> plain = Pattern(4096, 11);
  const std::string path = (p / "j\xC3\xA9u.bin").string();
  ASSERT_GT(path.size(), 400u);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(plain.data(), 1, plain.size(), f);
  std::fclose(f);
  ExpectImage(Load(path), plain);
}

struct SizeCase {
  const char* name;
  size_t fileSize;
  bool smd;
  int32_t rc;
  int32_t imageSize;
  int bankEntries;  // -1: no bank buffer
};
void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.name;
}

class CartSizeTest : public CartLoadTest, public ::testing::WithParamInterface<SizeCase> {};

// Images over 4 MiB get the bank buffer and an identity bank map; images over the sixteen
// banks the map covers, and images that are empty after decoding, are refused.
TEST_P(CartSizeTest, BankBufferAndLimits) {
  const SizeCase& c = GetParam();
  std::vector<uint8_t> bytes = Pattern(c.fileSize - (c.smd ? 512 : 0), 13);
  if (c.smd) bytes = ToSmd(bytes);
  ASSERT_EQ(bytes.size(), c.fileSize);
  std::memset(BankMap, 0xEE, sizeof(BankMap));
  const Loaded l = Load(dir_.Write("big.bin", bytes));
  ASSERT_EQ(l.rc, c.rc);
  if (c.rc != 0) {
    EXPECT_EQ(l.image, nullptr);
    EXPECT_EQ(BankBuffer, nullptr);
    return;
  }
  EXPECT_EQ(l.size, c.imageSize);
  if (c.bankEntries < 0) {
    EXPECT_EQ(BankBuffer, nullptr);
    EXPECT_EQ(BankMap[0], 0xEE);
    return;
  }
  EXPECT_NE(BankBuffer, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(BankMap[i], i < c.bankEntries ? i : 0xEE) << i;
}

constexpr size_t kMiB = 1024 * 1024;
INSTANTIATE_TEST_SUITE_P(
    Sizes, CartSizeTest,
    ::testing::Values(SizeCase{"FourMiB", 4 * kMiB, false, 0, 4 * kMiB, -1},
                      SizeCase{"FiveMiB", 5 * kMiB, false, 0, 5 * kMiB, 10},
                      SizeCase{"FiveMiBAndABit", 5 * kMiB + 6, false, 0, 5 * kMiB + 6, 10},
                      SizeCase{"EightMiB", 8 * kMiB, false, 0, 8 * kMiB, 16},
                      SizeCase{"EightMiBSmd", 8 * kMiB + 512, true, 0, 8 * kMiB, 16},
                      SizeCase{"OverEightMiB", 8 * kMiB + 2, false, 2, 0, -1},
                      SizeCase{"OverEightMiBSmd", 8 * kMiB + 16384 + 512, true, 2, 0, -1},
                      SizeCase{"Empty", 0, false, 2, 0, -1},
                      SizeCase{"SmdHeaderOnly", 512, true, 2, 0, -1}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(CartLoadTest, RefusesWhatCannotBeRead) {
  uint16_t* image = reinterpret_cast<uint16_t*>(0x1);
  int32_t size = 77;
  EXPECT_EQ(CartLoad(nullptr, &image, &size), 1);
  EXPECT_EQ(CartLoad("", &image, &size), 1);
  EXPECT_EQ(CartLoad(dir_.Path("missing.bin").c_str(), &image, &size), 2);
  EXPECT_EQ(CartLoad(dir_.Path("").c_str(), &image, &size), 2);  // a folder
  // A FIFO with no writer: opening it must not wait for one.
  ASSERT_EQ(mkfifo(dir_.Path("pipe.bin").c_str(), 0600), 0);
  EXPECT_EQ(CartLoad(dir_.Path("pipe.bin").c_str(), &image, &size), 2);
  // Outputs are left alone on refusal.
  EXPECT_EQ(image, reinterpret_cast<uint16_t*>(0x1));
  EXPECT_EQ(size, 77);
  int32_t rawSize = 0;
  EXPECT_EQ(CartReadFile(dir_.Path("missing.bin").c_str(), &rawSize), nullptr);
}

TEST_F(CartLoadTest, ReadFileReturnsRawBytes) {
  const std::vector<uint8_t> raw = Pattern(1000, 17);
  int32_t size = 0;
  uint8_t* buffer = CartReadFile(dir_.Write("raw.bin", raw).c_str(), &size);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 1000);
  EXPECT_EQ(std::memcmp(buffer, raw.data(), raw.size()), 0);
  std::free(buffer);
}

TEST_F(CartLoadTest, SetCartridgeAttachesResetsAndDetaches) {
  std::vector<uint8_t> plain = Pattern(0x400, 23);
  std::memcpy(&plain[0x1F0], "E   ", 4);
  const Loaded l = Load(dir_.Write("game.bin", plain));
  ASSERT_EQ(l.rc, 0);
  Machine.Ram[5] = 0x1234;
  EXPECT_EQ(CoreSetCartridge(l.image.get(), l.size), 0);
  EXPECT_EQ(Machine.Rom, l.image.get());
  EXPECT_EQ(Machine.RomSize, 0x400u);
  EXPECT_EQ(Machine.Misc.HwVersion, 0xE0);
  EXPECT_EQ(Machine.Ram[5], 0);
  EXPECT_NE(BatteryRam.Data, nullptr);

  EXPECT_EQ(CoreSetCartridge(nullptr, 0), 0);
  EXPECT_EQ(Machine.Rom, nullptr);
  EXPECT_EQ(Machine.RomSize, 0u);
  EXPECT_EQ(CoreReset(1), 1);
}

}  // namespace
