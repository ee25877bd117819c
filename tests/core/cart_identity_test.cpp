// A state knows the cartridge it was saved from: the "cart" tagged block holds the image's
// CRC-32 and size, found once when the cartridge is attached. A state of another cartridge is
// refused and changes nothing, unless any cartridge's state is asked for; a state without the
// block (every file from before it) loads on any cartridge as before.
#include "core/cartridge.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "core/machine.h"
#include "core/save_state.h"

namespace {

// A cartridge of a test program, loaded as the front end loads it.
struct Cart {
  uint16_t* image = nullptr;
  int32_t size = 0;
  explicit Cart(const char* name) {
    const std::string path = std::string(MORVEX_CART_DIR) + "/" + name;
    EXPECT_EQ(CartLoad(path.c_str(), &image, &size), 0) << path;
  }
  ~Cart() { std::free(image); }
};

class CartIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreInit();
    CoreOptions = OptFm | OptPsg | OptZ80;
    SampleRate = 44100;
  }
  void TearDown() override {
    CoreSetCartridge(nullptr, 0);
    CoreExit();
  }
  // A state of the cartridge after a few frames.
  std::vector<uint8_t> StateOf(const Cart& cart) {
    CoreSetCartridge(cart.image, cart.size);
    for (int i = 0; i < 3; ++i) CoreFrame();
    return StateSaveBytes();
  }
};

// The identity is that of the image file: a plain image's CRC-32 as any tool gives it.
TEST_F(CartIdentityTest, IsTheImageFilesCrcAndSize) {
  const std::vector<uint8_t> file = TestFileBytes(std::string(MORVEX_CART_DIR) + "/smoke.bin");
  Cart cart("smoke.bin");
  CoreSetCartridge(cart.image, cart.size);
  EXPECT_EQ(CartIdentity.Size, file.size());
  EXPECT_EQ(CartIdentity.Crc, crc32(0, file.data(), static_cast<uInt>(file.size())));
  CoreSetCartridge(nullptr, 0);
  EXPECT_EQ(CartIdentity.Size, 0u);
  EXPECT_EQ(CartIdentityStateSize(), 0u) << "no block without a cartridge";
}

TEST_F(CartIdentityTest, AnotherCartridgesStateIsRefusedUnlessAsked) {
  Cart smoke("smoke.bin"), trip("state_trip.bin");
  const std::vector<uint8_t> state = StateOf(smoke);
  ASSERT_FALSE(state.empty());
  // The block is there, after the fixed blocks: "cart", its length, CRC-32 and size.
  const size_t at = state.size() - kStateTagHeaderSize - kCartIdentityBlockSize;
  EXPECT_EQ(std::memcmp(state.data() + at, "cart\0\0\0\0", 8), 0);

  EXPECT_EQ(StateLoad(state), StateOk) << "its own cartridge";
  CoreSetCartridge(trip.image, trip.size);
  for (int i = 0; i < 5; ++i) CoreFrame();
  const std::vector<uint8_t> before = StateSaveBytes();
  EXPECT_EQ(StateLoad(state), StateOtherCartridge);
  EXPECT_EQ(StateSaveBytes(), before) << "a refused state changes nothing";
  EXPECT_EQ(StateLoad(state, true), StateOk);
  EXPECT_NE(StateSaveBytes(), before);
}

// A state written before the block existed: the fixed blocks alone, no "Tags" mark.
TEST_F(CartIdentityTest, StatesWithoutTheBlockLoadOnAnyCartridge) {
  Cart smoke("smoke.bin"), trip("state_trip.bin");
  std::vector<uint8_t> state = StateOf(smoke);
  const uint32_t fixed = state[20] | state[21] << 8 | state[22] << 16 | uint32_t{state[23]} << 24;
  ASSERT_EQ(std::memcmp(state.data() + 16, "Tags", 4), 0);
  state.resize(fixed);
  std::memset(state.data() + 16, 0, 8);
  CoreSetCartridge(trip.image, trip.size);
  EXPECT_EQ(StateLoad(state), StateOk);
  // A block too short to name a cartridge names none.
  std::vector<uint8_t> shortBlock = StateOf(smoke);
  ASSERT_GT(shortBlock.size(), kCartIdentityBlockSize);
  shortBlock.erase(shortBlock.end() - kCartIdentityBlockSize, shortBlock.end());
  shortBlock[shortBlock.size() - 4] = 0;  // the block's length: 0
  CoreSetCartridge(trip.image, trip.size);
  EXPECT_EQ(StateLoad(shortBlock), StateOk);
}

}  // namespace
