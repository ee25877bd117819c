// The speed-up switches: all on unless a test turns one off.
#include "core/speed_ups.h"

uint32_t SpeedUps = 0xFFFFFFFFu;
