// The controller ports' device state in save states: a multitap or mouse packet under way
// goes on where it was after a load, and a file from before the "ports" block loads with the
// devices idle.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bus_fixture.h"
#include "common/test_files.h"
#include "core/peripherals.h"
#include "core/port_devices.h"
#include "core/save_state.h"

namespace {

class PortsStateTest : public BusTest {
 protected:
  void TearDown() override {
    PortDevices[0] = PortDevices[1] = PortDevice::Pad;
    MouseInput = {};
    BusTest::TearDown();
  }
  // Starts a handshake packet on port p (control $60, idle $60, TH low) and asks for n more
  // nibbles by toggling TR; returns the last nibble read.
  static uint8_t Packet(uint32_t port, int n) {
    const uint32_t data = 0xA10003 + 2 * port;
    BusWrite8(0xA10009 + 2 * port, 0x60);
    BusWrite8(data, 0x60);
    BusWrite8(data, 0x20);
    for (int i = 0; i < n; ++i) Toggle(port);
    return static_cast<uint8_t>(BusRead8(data) & 0x0F);
  }
  static uint8_t Toggle(uint32_t port) {
    const uint32_t data = 0xA10003 + 2 * port;
    BusWrite8(data, static_cast<uint8_t>(Machine.IoPorts[1 + port] ^ 0x20));
    return static_cast<uint8_t>(BusRead8(data) & 0x0F);
  }
};

TEST_F(PortsStateTest, PacketsUnderWayGoOnAfterALoad) {
  PortDevices[0] = PortDevice::TeamPlayer;
  PortDevices[1] = PortDevice::Mouse;
  PadButtons[0] = PadUp;  // the tap's pad A: R L D U = 1110
  PadButtons[1] = PadB;   // pad B: Start A C B = 1110
  MouseInput.Dx = 300;
  EXPECT_EQ(Packet(0, 7), 0xE);  // pad A's R L D U
  EXPECT_EQ(Packet(1, 5), 0xF);  // X bits 7-4 of the first 255 counts
  EXPECT_EQ(MouseInput.Dx, 45);
  const std::vector<uint8_t> saved = StateSaveBytes();
  const std::vector<uint8_t> expectNext = {Toggle(0), Toggle(0), Toggle(0), Toggle(0), Toggle(1)};
  EXPECT_EQ(expectNext, (std::vector<uint8_t>{0xF, 0xF, 0xF, 0xE, 0xF}));

  PortsReset();
  MouseInput.Dx = 0;
  ASSERT_EQ(StateLoad(saved), StateOk);
  EXPECT_EQ(MouseInput.Dx, 45);
  EXPECT_EQ((std::vector<uint8_t>{Toggle(0), Toggle(0), Toggle(0), Toggle(0), Toggle(1)}),
            expectNext);

  // The same file without its tagged blocks, as a program before them wrote it.
  std::vector<uint8_t> old(saved.begin(), saved.begin() + StateFixedLength(saved));
  std::memset(old.data() + kStateTagMarkAt, 0, 8);
  ASSERT_EQ(StateLoad(old), StateOk);
  EXPECT_EQ(PortsState.Nibble[0], 0);
  EXPECT_EQ(PortsState.EaSelected, 7);

  // A damaged block (a light latch out of range) is refused as a block: the devices go idle.
  std::vector<uint8_t> damaged = saved;
  damaged[StateFixedLength(saved) + kStateTagHeaderSize + 3] = 9;
  ASSERT_EQ(StateLoad(damaged), StateOk);
  EXPECT_EQ(PortsState.Nibble[0], 0);
}

}  // namespace
