// Loading images out of zip and rar archives: member choice, decoding after unpacking, CRC
// checks and refusals, with zip archives written by minizip, stored rar archives from the
// project's writer, and real archives made by the RAR program.
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cart_files.h"
#include "core/cartridge.h"
#include "core/machine.h"
#include "rar_writer.h"

namespace {

struct Member {
  std::string name;
  std::vector<uint8_t> data;
  bool deflate = true;
};

// A zip archive written by minizip.
std::vector<uint8_t> ZipArchive(const TempFolder& dir, const std::vector<Member>& members) {
  const std::string path = dir.Path("made.zip");
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zf, nullptr);
  for (const Member& m : members) {
    zip_fileinfo info = {};
    EXPECT_EQ(zipOpenNewFileInZip64(zf, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    m.deflate ? Z_DEFLATED : 0, m.deflate ? 6 : 0, 0),
              ZIP_OK);
    EXPECT_EQ(zipWriteInFileInZip(zf, m.data.data(), static_cast<unsigned>(m.data.size())), ZIP_OK);
    EXPECT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  EXPECT_EQ(zipClose(zf, nullptr), ZIP_OK);
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  for (int c; f && (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  if (f) std::fclose(f);
  std::remove(path.c_str());
  return bytes;
}

// The offset of the first occurrence of needle in hay (the test data is distinctive).
size_t Find(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? std::string::npos : static_cast<size_t>(it - hay.begin());
}

class CartArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { CoreInit(); }
  void TearDown() override { CoreExit(); }

  // Loads and returns the image in 68000 byte order, or the result code with no bytes.
  int32_t Load(const std::string& path, std::vector<uint8_t>* bytes = nullptr) {
    uint16_t* image = nullptr;
    int32_t size = 0;
    const int32_t rc = CartLoad(path.c_str(), &image, &size);
    if (rc == 0 && bytes) {
      const uint8_t* host = reinterpret_cast<const uint8_t*>(image);
      bytes->resize(size);
      for (int32_t a = 0; a < size; ++a) (*bytes)[a] = host[a ^ 1];
    }
    std::free(image);
    return rc;
  }
  int32_t LoadBytes(const std::vector<uint8_t>& archive, std::vector<uint8_t>* bytes = nullptr) {
    return Load(dir_.Write("archive.bin", archive), bytes);
  }

  TempFolder dir_;
};

TEST_F(CartArchiveTest, ZipFirstMemberLoadsDeflatedOrStored) {
  const std::vector<uint8_t> image = Pattern(300000, 2);
  for (bool deflate : {true, false}) {
    std::vector<uint8_t> got;
    ASSERT_EQ(
        LoadBytes(ZipArchive(dir_, {{"game.bin", image, deflate}, {"b.bin", Pattern(64)}}), &got),
        0)
        << deflate;
    EXPECT_EQ(got, image) << deflate;
  }
}

// The first member is taken whatever it is, and its size is rounded up to whole long words.
TEST_F(CartArchiveTest, ZipFirstMemberTextFileIsTheImage) {
  const std::string text = "Read me first, please.";  // 22 bytes
  std::vector<uint8_t> got;
  ASSERT_EQ(LoadBytes(ZipArchive(dir_, {{"readme.txt", {text.begin(), text.end()}},
                                        {"game.bin", Pattern(100000)}}),
                      &got),
            0);
  std::string expected = text + std::string(2, '\0');
  EXPECT_EQ(std::string(got.begin(), got.end()), expected);
}

TEST_F(CartArchiveTest, ZipMemberIsDecodedAsSmd) {
  const std::vector<uint8_t> plain = Pattern(32768, 4);
  std::vector<uint8_t> smd(512, 0);
  for (size_t k = 0; k < plain.size(); k += 16384) {
    for (size_t i = 0; i < 8192; ++i) smd.push_back(plain[k + 2 * i + 1]);
    for (size_t i = 0; i < 8192; ++i) smd.push_back(plain[k + 2 * i]);
  }
  std::vector<uint8_t> got;
  ASSERT_EQ(LoadBytes(ZipArchive(dir_, {{"game.smd", smd}}), &got), 0);
  EXPECT_EQ(got, plain);
}

TEST_F(CartArchiveTest, ZipFaultsAreRefused) {
  const std::vector<uint8_t> image = Pattern(40000, 8);
  const std::vector<uint8_t> stored = ZipArchive(dir_, {{"game.bin", image, false}});

  std::vector<uint8_t> corrupt = stored;  // a data byte changed: the CRC no longer matches
  corrupt[Find(stored, {image.begin(), image.begin() + 16}) + 1000] ^= 0x01;
  EXPECT_EQ(LoadBytes(corrupt), 2);

  std::vector<uint8_t> truncated(stored.begin(), stored.begin() + stored.size() / 2);
  EXPECT_EQ(LoadBytes(truncated), 2);

  EXPECT_EQ(LoadBytes(ZipArchive(dir_, {})), 2);  // no member at all

  // A member that declares 2 GiB: the size fields of both headers patched.
  std::vector<uint8_t> huge = stored;
  const uint8_t declared[4] = {0x00, 0x00, 0x00, 0x80};
  std::memcpy(&huge[22], declared, 4);  // local header's uncompressed size
  const size_t central = Find(stored, {0x50, 0x4B, 0x01, 0x02});
  ASSERT_NE(central, std::string::npos);
  std::memcpy(&huge[central + 24], declared, 4);
  EXPECT_EQ(LoadBytes(huge), 2);

  // Once the magic says zip, the file is not tried as a plain image.
  std::vector<uint8_t> fake = {'P', 'K'};
  const std::vector<uint8_t> rest = Pattern(20000, 9);
  fake.insert(fake.end(), rest.begin(), rest.end());
  EXPECT_EQ(LoadBytes(fake), 2);
}

using RarWriter = std::vector<uint8_t> (*)(const std::vector<RarEntry>&);

class CartRarTest : public CartArchiveTest, public ::testing::WithParamInterface<RarWriter> {
 protected:
  std::vector<uint8_t> Rar(const std::vector<RarEntry>& entries) { return GetParam()(entries); }
};

// Members of 512 KiB or less and folders are passed over; the first larger file is taken.
TEST_P(CartRarTest, FirstFileOverHalfAMegabyteIsTaken) {
  const std::vector<uint8_t> image = Pattern(524288 + 4, 21);
  std::vector<uint8_t> got;
  ASSERT_EQ(LoadBytes(Rar({{"readme.txt", Pattern(300, 1)},
                           {"exact.bin", Pattern(524288, 2)},
                           {"roms", {}, true},
                           {"roms/game.bin", image},
                           {"second.bin", Pattern(600000, 3)}}),
                      &got),
            0);
  EXPECT_EQ(got, image);
}

TEST_P(CartRarTest, FaultsAreRefused) {
  const std::vector<uint8_t> image = Pattern(600000, 31);
  const std::vector<uint8_t> good = Rar({{"game.bin", image}});
  ASSERT_EQ(LoadBytes(good), 0);

  EXPECT_EQ(LoadBytes(Rar({{"exact.bin", Pattern(524288)}, {"small.bin", Pattern(10)}})), 2);
  EXPECT_EQ(LoadBytes(Rar({})), 2);
  RarEntry wrongCrc{"game.bin", image};
  wrongCrc.wrongCrc = true;
  EXPECT_EQ(LoadBytes(Rar({wrongCrc})), 2);
  RarEntry huge{"game.bin", image};
  huge.declaredSize = 200u << 20;
  EXPECT_EQ(LoadBytes(Rar({huge})), 2);

  std::vector<uint8_t> corrupt = good;  // stored data changed under its CRC
  corrupt[Find(good, {image.begin(), image.begin() + 16}) + 5000] ^= 0x80;
  EXPECT_EQ(LoadBytes(corrupt), 2);

  std::vector<uint8_t> badHeader = good;  // the file header's check no longer matches
  badHeader[Find(good, {'g', 'a', 'm', 'e'})] = 'G';
  EXPECT_EQ(LoadBytes(badHeader), 2);

  for (size_t keep : {size_t{7}, size_t{40}, good.size() / 2, good.size() - 20}) {
    std::vector<uint8_t> truncated(good.begin(), good.begin() + keep);
    EXPECT_EQ(LoadBytes(truncated), 2) << keep;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CartRarTest, ::testing::Values(&RarWrite4, &RarWrite5),
                         [](const auto& tc) { return tc.index == 0 ? "Rar4" : "Rar5"; });

// Both archive readers take the path as it is: UTF-8, far longer than 260 bytes.
TEST_F(CartArchiveTest, LongUtf8PathsReachBothReaders) {
  std::filesystem::path folder = dir_.Path("");
  for (int i = 0; i < 5; ++i) folder /= std::string(40, 'x') + "\xE2\x82\xAC\xC3\xA9";
  std::filesystem::create_directories(folder);
  const std::vector<uint8_t> image = Pattern(600000, 41);
  const std::vector<uint8_t> archives[] = {ZipArchive(dir_, {{"game.bin", image}}),
                                           RarWrite5({{"game.bin", image}})};
  for (const std::vector<uint8_t>& archive : archives) {
    const std::string path = (folder / "gam\xC3\xA9-archive-with-a-long-name.bin").string();
    ASSERT_GT(path.size(), 260u);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(archive.data(), 1, archive.size(), f);
    std::fclose(f);
    std::vector<uint8_t> got;
    ASSERT_EQ(Load(path, &got), 0);
    EXPECT_EQ(got, image);
  }
}

struct RealRar {
  const char* file;
  bool loads;
};
void PrintTo(const RealRar& c, std::ostream* os) {
  *os << c.file;
}

class CartRealRarTest : public CartArchiveTest, public ::testing::WithParamInterface<RealRar> {};

TEST_P(CartRealRarTest, LoadsOrRefuses) {
  const std::string path = std::string(MORVEX_SHARED_DIR) + "/fixtures/archives/" + GetParam().file;
  ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
  std::vector<uint8_t> got;
  const int32_t rc = Load(path, &got);
  if (!GetParam().loads) {
    EXPECT_EQ(rc, 2);
    return;
  }
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(got.size(), 1048576u);
  EXPECT_EQ(crc32(0, got.data(), static_cast<uInt>(got.size())), 0xb5c45cbeu);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CartRealRarTest,
                         ::testing::Values(RealRar{"rar4-two-members.rar", true},
                                           RealRar{"rar4-declares-200mib.rar", false},
                                           RealRar{"rar5-small-compressed.rar", false},
                                           RealRar{"rar5-small-stored.rar", false}),
                         [](const auto& tc) {
                           std::string n = tc.param.file;
                           for (char& c : n)
                             if (c == '-' || c == '.') c = '_';
                           return n;
                         });

}  // namespace
