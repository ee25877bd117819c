// The morvex program: window mode, or --headless for tests and benchmarks.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: morvex [--device PROFILE] [--scale N] [--config FILE] [ROM]\n"
                  "       morvex --headless [options] ROM\n");
      return 0;
    }
  }
  std::fprintf(stderr, "morvex: not yet runnable\n");
  return 1;
}
