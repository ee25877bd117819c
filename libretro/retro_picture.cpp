// The native picture in its border. The lines are kept as the renderers hand them over, as the
// headless capture keeps them (32-cell lines between black bands at full width, the other
// field's lines of a double-resolution picture woven in as last drawn), and handed to the front
// end in place when nothing frames them. The border is the backdrop colour (register 7) the VDP
// shows outside the active display: left and right of each line in the colour the line was
// drawn with, above the picture in the first line's colour and below it in the colour at the
// end of the frame.
#include "libretro/retro_picture.h"

#include <cstring>

#include "core/machine.h"
#include "video/fast_renderer.h"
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

constexpr int32_t kLines = 480;

// The frame's lines as handed over, at full width.
struct Captured {
  DevicePixel lines[kLines][320];
  DevicePixel backdrop[kLines];  // the backdrop's colour as each line was drawn
  uint8_t handed[kLines];        // 0: not handed over, 1: 40-cell line, 2: 32-cell line
  int32_t height;                // of the tallest picture a line was handed over in
  bool doubled;                  // a line was handed over in double resolution
  bool wide, narrow;             // a 40-cell, a 32-cell line was handed over
};
Captured Capture;
DevicePixel Out[kRetroMaxWidth * kRetroMaxHeight];

DevicePixel BackdropNow() {
  return static_cast<DevicePixel>(Machine.HighPal[Machine.Video.Reg[7] & 63]);
}

int32_t PictureLineHook(int32_t line, const DevicePixel* pixels) {
  // From the line renderer the line of the picture; otherwise the line as given.
  const int32_t at = HandedPictureLine >= 0 ? HandedPictureLine : line;
  if (at < 0 || at >= kLines) return 0;
  std::memcpy(Capture.lines[at], pixels, sizeof(Capture.lines[at]));
  const bool wide = Machine.Video.Reg[12] & 1;
  Capture.handed[at] = wide ? 1 : 2;
  Capture.backdrop[at] = BackdropNow();
  (wide ? Capture.wide : Capture.narrow) = true;
  if (HandedPictureLine >= 0) {
    const int32_t height = PictureLines();
    if (height > Capture.height) Capture.height = height;
    if ((Machine.Video.Reg[12] & 6) == 6) Capture.doubled = true;
  }
  return 0;
}

// The picture: `lines` rows of the captured frame (every `step`-th from `first`), `width`
// pixels from `skip` on, inside the border the options ask for. Handed over in place when
// nothing frames it.
RetroFrame Frame(const RetroSettings& s, int32_t first, int32_t step, int32_t lines,
                 int32_t fieldLines, uint32_t width0, uint32_t skip, bool perLine) {
  const bool pal = Machine.Misc.Pal != 0;
  const bool wide = width0 == 320;
  const BorderSize b = Border(pal, fieldLines);
  const bool sides = s.borders == RetroBorders::LeftRight || s.borders == RetroBorders::Full;
  const bool ends = s.borders == RetroBorders::TopBottom || s.borders == RetroBorders::Full;
  const uint32_t left = sides ? b.left : 0, right = sides ? b.right : 0;
  // An interlaced picture shown woven has two lines of border for each line of a field.
  const uint32_t scale = lines > fieldLines ? 2 : 1;
  const uint32_t top = ends ? b.top * scale : 0, bottom = ends ? b.bottom * scale : 0;
  const uint32_t width = left + width0 + right;
  const uint32_t height = top + static_cast<uint32_t>(lines) + bottom;

  // The picture proper, without its border, sets the pixel's shape.
  double par = 1.0;
  if (s.aspect == RetroAspect::FourThree)
    par = 4.0 / 3.0 * lines / width0;
  else if (s.aspect == RetroAspect::Console)
    par = ConsolePixelAspect(pal, wide) * scale;  // half-height lines when woven
  const float aspect = static_cast<float>(width * par / height);

  if (width == width0 && height == static_cast<uint32_t>(lines) && step == 1)
    return RetroFrame{&Capture.lines[first][skip], width, height, sizeof(Capture.lines[0]), aspect};

  const DevicePixel endColour = BackdropNow();
  const DevicePixel firstColour = perLine ? Capture.backdrop[first] : endColour;
  DevicePixel* row = Out;
  for (uint32_t y = 0; y < height; ++y, row += width) {
    const bool above = y < top, below = y >= top + static_cast<uint32_t>(lines);
    if (above || below) {
      const DevicePixel c = above ? firstColour : endColour;
      for (uint32_t x = 0; x < width; ++x) row[x] = c;
      continue;
    }
    const int32_t source = first + step * static_cast<int32_t>(y - top);
    const DevicePixel c = perLine ? Capture.backdrop[source] : endColour;
    for (uint32_t x = 0; x < left; ++x) row[x] = c;
    std::memcpy(row + left, &Capture.lines[source][skip], sizeof(DevicePixel) * width0);
    for (uint32_t x = left + width0; x < width; ++x) row[x] = c;
  }
  return RetroFrame{Out, width, height, sizeof(DevicePixel) * width, aspect};
}

// The frame of `height` lines, one field or both of a double-resolution one.
RetroFrame Present(const RetroSettings& s, int32_t height, bool doubled, bool narrow,
                   bool perLine) {
  const uint32_t width = narrow ? 256 : 320, skip = narrow ? 32 : 0;
  if (!doubled) return Frame(s, 0, 1, height, height, width, skip, perLine);
  if (s.interlace == RetroInterlace::Single) {
    // The field this frame drew: its lines are the odd ones of the picture in the odd field.
    const int32_t odd = (Machine.Video.Status & 0x10) ? 1 : 0;
    return Frame(s, odd, 2, height / 2, height / 2, width, skip, perLine);
  }
  return Frame(s, 0, 1, height, height / 2, width, skip, perLine);
}

}  // namespace

void RetroPictureBegin() {
  std::memset(Capture.handed, 0, sizeof(Capture.handed));
  Capture.height = 224;
  Capture.doubled = Capture.wide = Capture.narrow = false;
  LineOutputHook = PictureLineHook;
}

RetroFrame RetroPictureFinish(const RetroSettings& s) {
  LineOutputHook = nullptr;
  if (CoreOptions & OptFastRender) {
    const bool wide = Machine.Video.Reg[12] & 1;
    for (int32_t y = 0; y < 224; ++y)
      std::memcpy(Capture.lines[y], FrameBufferLine(y, wide), sizeof(Capture.lines[y]));
    return Present(s, 224, false, !wide, false);
  }
  // Lines never handed over are black, but for the other field's lines of a double-resolution
  // picture, woven in as the line renderer last drew them.
  for (int32_t y = 0; y < Capture.height; ++y) {
    if (Capture.handed[y]) continue;
    if (Capture.doubled)
      std::memcpy(Capture.lines[y], WovenLine(y), sizeof(Capture.lines[y]));
    else
      std::memset(Capture.lines[y], 0, sizeof(Capture.lines[y]));
    Capture.backdrop[y] = BackdropNow();
  }
  // A frame of 32-cell lines only is the 256 pixels between the black bands.
  const bool narrow = Capture.narrow && !Capture.wide;
  return Present(s, Capture.height, Capture.doubled, narrow, true);
}

RetroFrame RetroPictureIdle(const RetroSettings& s) {
  const int32_t height = (CoreOptions & OptFastRender) ? 224 : PictureLines();
  for (int32_t y = 0; y < height; ++y) {
    std::memset(Capture.lines[y], 0, sizeof(Capture.lines[y]));
    Capture.backdrop[y] = 0;
  }
  return Present(s, height, height > 240, !(Machine.Video.Reg[12] & 1), false);
}
