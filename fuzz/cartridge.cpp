// Cartridge loading from arbitrary bytes: plain, SMD, MDX, zip and rar all come through the
// same path, chosen by content and size. Every load either fails cleanly or yields an image
// that attaches and resets.
#include <cstdlib>

#include "core/cartridge.h"
#include "core/machine.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzWriteScratch(data, size)) return 0;
  CoreInit();
  uint16_t* image = nullptr;
  int32_t imageSize = 0;
  int32_t result = CartLoad(FuzzScratchPath().c_str(), &image, &imageSize);
  if (result == 0) {
    if (imageSize <= 0 || imageSize > kCartMaxImageSize) std::abort();
    CoreSetCartridge(image, imageSize);
    CoreSetCartridge(nullptr, 0);
  }
  std::free(image);
  CoreExit();
  return 0;
}
