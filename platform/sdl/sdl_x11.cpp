// X errors end the program as "Exit" does instead of aborting it.
#include "platform/sdl/sdl_x11.h"

#include <X11/Xlib.h>

namespace {

void (*ErrorFn)();
void (*IoErrorFn)();

int OnError(Display*, XErrorEvent*) {
  if (ErrorFn) ErrorFn();
  return 0;
}

// Xlib ends the process when this returns; the callback does not return.
int OnIoError(Display*) {
  if (IoErrorFn) IoErrorFn();
  return 0;
}

}  // namespace

void SdlWatchX11(void (*onError)(), void (*onIoError)()) {
  ErrorFn = onError;
  IoErrorFn = onIoError;
  XSetErrorHandler(OnError);
  XSetIOErrorHandler(OnIoError);
}
