// The native picture in its border. The border is the backdrop colour (register 7) the VDP
// shows outside the active display: on the left and right of each line in the colour the line
// was drawn with, above the picture in the first line's colour and below it in the colour at
// the end of the frame.
#include "libretro/retro_picture.h"

#include <cstring>

#include "core/machine.h"
#include "video/capture.h"
#include "video/line_renderer.h"

namespace {

// The border's visible size in pixels of the mode and lines of the field. Left 13, right 14 in
// both widths; above and below the 224 (240) lines, the lines of the frame a television shows
// before and after them: 11 and 8 on NTSC, 38 and 32 on PAL (30 and 24 with 240 lines). NTSC with
// 240 lines has no blanking left to show.
struct BorderSize {
  uint32_t left, right, top, bottom;
};
BorderSize Border(bool pal, int32_t fieldLines) {
  if (!pal) return fieldLines == 240 ? BorderSize{13, 14, 0, 0} : BorderSize{13, 14, 11, 8};
  return fieldLines == 240 ? BorderSize{13, 14, 30, 24} : BorderSize{13, 14, 38, 32};
}

// The width of a console pixel over its height, for a line of one field: the rate of square
// pixels on such a line (6.136 MHz on NTSC, 7.375 MHz on PAL) over the pixel clock (the master
// clock over 8 in the wide mode, over 10 in the narrow one).
double ConsolePixelAspect(bool pal, bool wide) {
  const double square = pal ? 7375000.0 : 135000000.0 / 22.0;
  const double clock = (pal ? 53203424.0 : 53693175.0) / (wide ? 8.0 : 10.0);
  return square / clock;
}

DevicePixel BackdropNow() {
  return static_cast<DevicePixel>(Machine.HighPal[Machine.Video.Reg[7] & 63]);
}

NativeFrame Native;
DevicePixel LineBackdrop[480];  // per picture line: the backdrop's colour as it was drawn
DevicePixel Out[kRetroMaxWidth * kRetroMaxHeight];

int32_t PictureLineHook(int32_t line, const DevicePixel* pixels) {
  const int32_t at = HandedPictureLine >= 0 ? HandedPictureLine : line;
  if (at >= 0 && at < 480) LineBackdrop[at] = BackdropNow();
  return CaptureLineHook(line, pixels);
}


// Lays `lines` rows of the native frame (every `step`-th from `first`) into Out inside the
// border, and fills the border.
RetroFrame Frame(const RetroSettings& s, int32_t first, int32_t step, int32_t lines,
                 bool doubled, bool fromLines) {
  const bool pal = Machine.Misc.Pal != 0;
  const bool wide = Native.Width == 320;
  const int32_t fieldLines = doubled ? Native.Height / 2 : Native.Height;
  const BorderSize b = Border(pal, fieldLines);
  const bool sides = s.borders == RetroBorders::LeftRight || s.borders == RetroBorders::Full;
  const bool ends = s.borders == RetroBorders::TopBottom || s.borders == RetroBorders::Full;
  const uint32_t left = sides ? b.left : 0, right = sides ? b.right : 0;
  // An interlaced picture shown woven has two lines of border for each line of a field.
  const uint32_t scale = step == 1 && doubled ? 2 : 1;
  const uint32_t top = ends ? b.top * scale : 0, bottom = ends ? b.bottom * scale : 0;
  const uint32_t width = left + static_cast<uint32_t>(Native.Width) + right;
  const uint32_t height = top + static_cast<uint32_t>(lines) + bottom;
  const DevicePixel endColour = BackdropNow();
  const DevicePixel firstColour = fromLines ? LineBackdrop[first] : endColour;

  DevicePixel* row = Out;
  for (uint32_t y = 0; y < height; ++y, row += width) {
    const bool above = y < top, below = y >= top + static_cast<uint32_t>(lines);
    if (above || below) {
      const DevicePixel c = above ? firstColour : endColour;
      for (uint32_t x = 0; x < width; ++x) row[x] = c;
      continue;
    }
    const int32_t source = first + step * static_cast<int32_t>(y - top);
    const DevicePixel c = fromLines ? LineBackdrop[source] : endColour;
    for (uint32_t x = 0; x < left; ++x) row[x] = c;
    std::memcpy(row + left, &Native.Pixels[source * Native.Width],
                sizeof(DevicePixel) * static_cast<size_t>(Native.Width));
    for (uint32_t x = left + Native.Width; x < width; ++x) row[x] = c;
  }

  // The picture proper, without its border, sets the pixel's shape.
  const double shownLines = static_cast<double>(lines);
  double par = 1.0;
  if (s.aspect == RetroAspect::FourThree)
    par = 4.0 / 3.0 * shownLines / Native.Width;
  else if (s.aspect == RetroAspect::Console)
    par = ConsolePixelAspect(pal, wide) * (lines > fieldLines ? 2.0 : 1.0);  // half-height lines
  const float aspect = static_cast<float>(width * par / height);
  return RetroFrame{Out, width, height, sizeof(DevicePixel) * width, aspect};
}

}  // namespace

void RetroPictureBegin() {
  CaptureBegin(nullptr);
  const DevicePixel c = BackdropNow();
  for (DevicePixel& p : LineBackdrop) p = c;
  LineOutputHook = PictureLineHook;
}

RetroFrame RetroPictureFinish(const RetroSettings& s) {
  LineOutputHook = nullptr;
  const bool fast = (CoreOptions & OptFastRender) != 0;
  if (fast)
    CaptureFrameBuffer(Native);
  else
    CaptureFinish(Native);
  const bool doubled = Native.Height > 240;
  if (doubled && s.interlace == RetroInterlace::Single) {
    // The field this frame drew: its lines are the odd ones of the picture in the odd field.
    const int32_t odd = (Machine.Video.Status & 0x10) ? 1 : 0;
    return Frame(s, odd, 2, Native.Height / 2, true, !fast);
  }
  return Frame(s, 0, 1, Native.Height, doubled, !fast);
}

RetroFrame RetroPictureIdle(const RetroSettings& s) {
  Native.Width = (Machine.Video.Reg[12] & 1) ? 320 : 256;
  Native.Height = (CoreOptions & OptFastRender) ? 224 : PictureLines();
  std::memset(Native.Pixels, 0, sizeof(Native.Pixels));
  const bool doubled = Native.Height > 240;
  if (doubled && s.interlace == RetroInterlace::Single)
    return Frame(s, 0, 2, Native.Height / 2, true, false);
  return Frame(s, 0, 1, Native.Height, doubled, false);
}
