// The pixel conversion hook and the hand-over of a finished line to the display output.
#include "video/palette.h"

#include <algorithm>

PixelConvertFn PixelConvertHook = CramToPixel;

const DevicePixel* LineBufferOutput(LineBuffer& line, bool cells40) {
  if (cells40) return line.At(0);
  std::fill(line.At(-kLineLeftMargin), line.At(0), DevicePixel{0});
  std::fill(line.At(256), line.At(256 + kLineLeftMargin), DevicePixel{0});
  return line.At(-kLineLeftMargin);
}
