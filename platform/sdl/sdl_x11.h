// The X connection's error handlers, kept apart from SDL's and ImGui's headers.
#pragma once

void SdlWatchX11(void (*onError)(), void (*onIoError)());
