#include "core/speed_ups.h"

uint32_t SpeedUps = 0xFFFFFFFFu;
