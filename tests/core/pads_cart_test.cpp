// Controller-port cartridges run through the frame loops: each reads its device the way the
// device's games do and leaves the answers in work RAM, with 0x600DC0DE at 0xFF00FC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cart_files.h"
#include "core/bus.h"
#include "core/cartridge.h"
#include "core/machine.h"

namespace {

std::vector<uint8_t> ReadCart(const std::string& name) {
  std::ifstream f(std::string(MORVEX_CART_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class PadsCart : public testing::Test {
 protected:
  void SetUp() override {
    CoreInit();
    CoreOptions = 0xFFFFFFFFu;
  }
  void TearDown() override {
    CoreSetCartridge(nullptr, 0);
    std::free(image_);
    image_ = nullptr;
    CoreExit();
    CoreOptions = 0xFFFFFFFFu;
  }

  void Attach(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadCart(name);
    ASSERT_FALSE(bytes.empty()) << name;
    const std::string path = folder_.Write("cart.bin", bytes);
    int32_t size = 0;
    ASSERT_EQ(CartLoad(path.c_str(), &image_, &size), 0);
    CoreSetCartridge(image_, size);
  }

  // Whole frames until the program marks its end.
  void RunToEnd(int maxFrames = 20) {
    for (int f = 0; f < maxFrames && BusRead32(0xFF00FC) != 0x600DC0DEu; ++f) CoreFrame();
    ASSERT_EQ(BusRead32(0xFF00FC), 0x600DC0DEu) << "the program did not finish";
  }

  static std::vector<uint8_t> Bytes(uint32_t at, size_t n) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(BusRead8(0xFF0000 + at + i)));
    return v;
  }

  TempFolder folder_;
  uint16_t* image_ = nullptr;
};

// Pad 1 holds Up A X Mode, pad 2 Right C Start Z Y. A 6-button pad answers its ID (0000) at the
// third TH = 0 and Mode X Y Z at the fourth TH = 1; a 3-button pad never does.
const std::vector<uint8_t> kPad1Six = {0x7E, 0x22, 0x7E, 0x22, 0x7E, 0x20, 0x73, 0x2F, 0x7E};
const std::vector<uint8_t> kPad2Six = {0x57, 0x13, 0x57, 0x13, 0x57, 0x10, 0x5C, 0x1F, 0x57};
const std::vector<uint8_t> kPad2Three = {0x57, 0x13, 0x57, 0x13, 0x57, 0x13, 0x57, 0x13, 0x57};

struct SixCase {
  const char* name;
  uint32_t options;
  const std::vector<uint8_t>* pad2;
};

class PadsSixButton : public PadsCart, public testing::WithParamInterface<SixCase> {};

// Frame 1 reads port 1 by words and port 2 by bytes, frame 2 the other way round: both ways step
// each port's sequence, and each port's sequence times out on its own between the frames.
TEST_P(PadsSixButton, BothPortsByWordAndByByte) {
  CoreOptions = GetParam().options;
  Attach("pads_six.bin");
  PadButtons[0] = PadUp | PadA | PadX | PadMode;
  PadButtons[1] = PadRight | PadC | PadStart | PadZ | PadY;
  RunToEnd();
  const std::vector<uint8_t>& pad2 = *GetParam().pad2;
  EXPECT_EQ(Bytes(0, 9), kPad1Six);
  EXPECT_EQ(Bytes(9, 9), pad2);
  EXPECT_EQ(Bytes(18, 9), kPad1Six);
  EXPECT_EQ(Bytes(27, 9), pad2);
}

constexpr uint32_t kAll = 0xFFFFFFFFu;
INSTANTIATE_TEST_SUITE_P(
    PadsCart, PadsSixButton,
    testing::Values(SixCase{"Accurate", kAll & ~OptFastRender, &kPad2Six},
                    SixCase{"Fast", kAll, &kPad2Six},
                    SixCase{"AccuratePad2ThreeButton", kAll & ~OptFastRender & ~OptSixButtonPad2,
                            &kPad2Three}),
    [](const testing::TestParamInfo<SixCase>& p) { return std::string(p.param.name); });

}  // namespace
