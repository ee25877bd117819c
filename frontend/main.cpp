// The morvex program: window mode, or --headless for tests and benchmarks.
#include <cstdio>
#include <cstring>

#include "frontend/headless.h"
#include "frontend/window_mode.h"

// Looks for --help in a pass of its own, so it wins even when --headless comes first, then hands
// the untouched arguments to one mode and exits with its status.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("%s%s", kWindowUsage, HeadlessUsage());
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    // A "--headless" after a bare "--" does not select the mode: "morvex -- --headless" goes to
    // WindowMain.
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--headless") == 0) return HeadlessMain(argc, argv);
  }
  return WindowMain(argc, argv);
}
