// Machine records and core operations.
#include "core/machine.h"

#include <gtest/gtest.h>

TEST(Machine, ResetWithoutCartridgeFails) {
  CoreInit();
  EXPECT_EQ(CoreReset(1), 1);
  EXPECT_EQ(BatteryRam.Redetect, 1);
  CoreExit();
}
