// The line-output hook shared by both renderers and the run loop.
#include "video/pixel.h"

LineOutputFn LineOutputHook;
