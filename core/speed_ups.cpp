// The speed-up switches: all on unless a test turns one off.
#include "core/speed_ups.h"

uint64_t SpeedUps = ~uint64_t{0};
