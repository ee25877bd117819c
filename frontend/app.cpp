// Front-end globals shared by the shell, the run loop and the headless mode.
#include "core/machine.h"
