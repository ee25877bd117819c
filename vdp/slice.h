// The 68000 slice the accurate loop is running: where it started in master cycles, its budget,
// and the cycles taken off it when it was ended early.
#pragma once

#include <climits>
#include <cstdint>

struct VdpSlice {
  int32_t StartMclk;
  int32_t Budget;
  int32_t Cut;
  bool Running;
};
extern VdpSlice Slice;

// The master cycle of the access slot being worked, or kNoSlot outside one.
constexpr int32_t kNoSlot = INT32_MIN;
extern int32_t VdpSlotAt;
