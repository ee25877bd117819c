// The YM2612's fixed tables: the log-sine and exponent ROMs, detune, vibrato shifts, LFO
// periods, key codes, envelope steps and the eight algorithms' operator connections.
#pragma once

#include <cstdint>

// Quarter-wave log-sine ROM, -log2(sin) in 1/256 units (12 bits), and the exponent ROM,
// 2^x - 1 in 1/1024 units (10 bits): filled once by YmTablesInit.
extern uint16_t YmLogSin[256];
extern uint16_t YmExp[256];
// The same two ROMs as the operator reads them: the log-sine over a half wave (the quarter
// mirrored), and the exponent ROM's output shifted down by the level's top bits, for each 13-bit
// attenuation (log-sine + 4 * envelope): YmExpLevel[level] = ((YmExp[~level & 0xFF] | 0x400) << 2)
// >> (level >> 8).
extern uint16_t YmLogSinHalf[512];
extern uint16_t YmExpLevel[8192];
// The sine lookup with its sign: YmLogSinWave[phase] (10 bits) is the half wave's log-sine with
// 0x2000 added in the negative half, and YmExpSigned[level] for such a level plus 4 * envelope
// is YmExpLevel's value, negated from 0x2000 on.
extern uint16_t YmLogSinWave[1024];
extern int16_t YmExpSigned[16384];
void YmTablesInit();

// Detune: the base values a key code's block/note pick, shifted down by the block.
extern const uint8_t kYmDetuneBase[8];
// Vibrato: for PMS 0-7 and the quarter-wave LFO step 0-7, two right shifts of fnum's top 7 bits
// whose sum (before the PMS 6/7 doubling) is the fnum offset; 7 = that term is absent.
extern const uint8_t kYmPmShift1[8][8];
extern const uint8_t kYmPmShift2[8][8];
// LFO: samples per step minus one for rates 0-7 (compared as a bit mask).
extern const uint8_t kYmLfoPeriod[8];
// Key code's low two bits from fnum bits 10-7.
extern const uint8_t kYmNoteCode[16];
// Envelope steps at rates 48-63: the extra shift for rate & 3 at the counter's low two bits.
extern const uint8_t kYmEgStepHigh[4][4];
// AM depth as a right shift of the LFO's level for AMS 0-3.
extern const uint8_t kYmAmShift[4];

// How each operator is fed, per algorithm: bits of YmRoute for op = 0..3 (S1, S3, S2, S4).
enum : uint8_t {
  kYmFromS1 = 0x01,      // S1's latest output (feedback's first term for S1 itself)
  kYmFromS1Prev = 0x02,  // S1's output before that (feedback's second term)
  kYmFromS2 = 0x04,      // S2's latest output (the previous sample's: S2 runs after S3 and S4)
  kYmFromPrev = 0x08,    // the operator two slots before in the same channel, just computed
  kYmCarrier = 0x10,     // added into the channel's output
};

// Rows: S1, S3, S2, S4 (the order the slots run in); columns: algorithms 0-7.
//   0 S1>S2>S3>S4   1 (S1+S2)>S3>S4   2 (S1+(S2>S3))>S4   3 ((S1>S2)+S3)>S4
//   4 S1>S2, S3>S4  5 S1>each of S2 S3 S4   6 S1>S2, S3, S4   7 four carriers
inline constexpr uint8_t kYmFb = kYmFromS1 | kYmFromS1Prev;
inline constexpr uint8_t kYmRoute[4][8] = {
    {kYmFb, kYmFb, kYmFb, kYmFb, kYmFb, kYmFb, kYmFb, kYmFb | kYmCarrier},
    {kYmFromS2, kYmFromS1 | kYmFromS2, kYmFromS2, 0, 0, kYmFromS1 | kYmCarrier, kYmCarrier,
     kYmCarrier},
    {kYmFromPrev, 0, 0, kYmFromPrev, kYmFromPrev | kYmCarrier, kYmFromPrev | kYmCarrier,
     kYmFromPrev | kYmCarrier, kYmCarrier},
    {kYmFromPrev | kYmCarrier, kYmFromPrev | kYmCarrier, kYmFromS1 | kYmFromPrev | kYmCarrier,
     kYmFromS2 | kYmFromPrev | kYmCarrier, kYmFromPrev | kYmCarrier, kYmFromS1 | kYmCarrier,
     kYmCarrier, kYmCarrier},
};
