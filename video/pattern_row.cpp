// What the pattern-row kernels of every instruction set share: the palette's byte tables, the
// layers' key forms, the rows' word offsets and the shadow/highlight rule; and the choice of the
// set the processor runs, made once as the program starts.
#include "video/pattern_row.h"

#include "video/cpu_features.h"
#include "video/kernels.h"

void SplitPalette(const DevicePixel* pal, PaletteBytes& bytes) {
#if defined(__SSE2__)
  const __m128i lowByte = _mm_set1_epi16(0xFF);
  for (int l = 0; l < 4; ++l) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pal + 16 * l));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pal + 16 * l + 8));
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes.Low[l]),
                    _mm_packus_epi16(_mm_and_si128(a, lowByte), _mm_and_si128(b, lowByte)));
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes.High[l]),
                    _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
#else
  for (int l = 0; l < 4; ++l)
    for (int v = 0; v < 16; ++v) {
      bytes.Low[l][v] = uint8_t(pal[16 * l + v]);
      bytes.High[l][v] = uint8_t(pal[16 * l + v] >> 8);
    }
#endif
}

namespace {

// Forms for one layer: the low rank, and the high rank for entries with bit 15 set.
constexpr KeyLayer MakeKeyLayer(uint16_t low, uint16_t high) {
  KeyLayer layer{};
  for (int f = 0; f < 32; ++f) {
    KeyForm& form = layer.Form[f];
    for (int b = 0; b < 16; ++b) form.Order[b] = KeyOrderByte(f & 1, b);
    for (int k = 0; k < 8; ++k) form.Base[k] = uint16_t(((f & 16) ? high : low) | (f & 12) << 2);
    layer.Bases[f] = form.Base[0];
  }
  return layer;
}

constexpr TileRowOffsets MakeTileRowOffsets() {
  TileRowOffsets t{};
  for (int r = 0; r < 8; ++r)
    for (int f = 0; f < 32; ++f) t.Of[r][f] = uint8_t(2 * ((f & 2) ? 7 - r : r));
  return t;
}

}  // namespace

const KeyLayer KeyLayerPlaneB = MakeKeyLayer(kRankPlaneBLow, kRankPlaneBHigh);
const KeyLayer KeyLayerPlaneA = MakeKeyLayer(kRankPlaneALow, kRankPlaneAHigh);
const KeyLayer KeyLayerWindow = MakeKeyLayer(kRankWindowLow, kRankWindowHigh);
const KeyLayer KeyLayerSprite = MakeKeyLayer(kRankSpriteLow, kRankSpriteHigh);
const TileRowOffsets kTileRowOffsets = MakeTileRowOffsets();

// One pixel as the chip decides it. The planes' larger key shows unless the sprite's key is
// larger. An operator (sprite colour 62 or 63) shows the planes' pixel instead: 62 raises its
// intensity one step (shadow to normal, normal to highlight), 63 shadows it. The intensity
// before an operator comes from the planes' tiles alone: normal where one has priority 1,
// shadow elsewhere (the operator sprite's own priority bit does not count, so a high-priority
// highlight sprite over low-priority planes gives normal). A drawn sprite pixel is normal where
// a plane tile or the sprite has priority 1, or it is colour 14 of lines 0-2.
uint32_t ShadeKeys(uint16_t a, uint16_t b, uint16_t s, bool tileHigh) {
  const uint16_t planes = a > b ? a : b;
  const bool shown = s > planes;
  const uint32_t colour = s & 0xFF;
  const bool op = shown && (colour & 0xFE) == 0x3E;
  bool normal = tileHigh;
  if (shown && !op) normal = normal || s >= kRankSpriteHigh || (colour & 15) == 14;
  const uint32_t index = (shown && !op ? colour : planes) & 63;
  uint32_t intensity = normal ? kShadeNormal : kShadeDark;
  if (op && colour == 0x3E) intensity = normal ? kShadeLight : kShadeNormal;
  if (op && colour == 0x3F) intensity = kShadeDark;
  return index | intensity << 6;
}

// --- the kernels in use -------------------------------------------------------------------

VectorSet CpuVectorSet() {
#if defined(MORVEX_X86)
  // Each set's kernels use the narrower sets' instructions too.
  if (kCpuHasAvx512 && kCpuHasAvx2 && kCpuHasSsse3) return kVectorAvx512;
  if (kCpuHasAvx2 && kCpuHasSsse3) return kVectorAvx2;
  if (kCpuHasSsse3) return kVectorSsse3;
#endif
  return kVectorPlain;
}

namespace {

const VideoKernelSet& KernelSet(VectorSet set) {
#if defined(MORVEX_X86)
  switch (set) {
    case kVectorAvx512:
      return kKernelsAvx512;
    case kVectorAvx2:
      return kKernelsAvx2;
    case kVectorSsse3:
      return kKernelsSsse3;
    case kVectorPlain:
      break;
  }
#else
  (void)set;
#endif
  return kKernelsPlain;
}

}  // namespace

// Filled before main runs: the kernels are first called once a machine is drawn.
VideoKernelSet VideoKernels = KernelSet(CpuVectorSet());

void VideoKernelsSelect(VectorSet widest) {
  const VectorSet cpu = CpuVectorSet();
  VideoKernels = KernelSet(widest < cpu ? widest : cpu);
}
