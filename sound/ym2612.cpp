// The YM2612 cycle by cycle: the bus interface and register file, timers and CSM, key on, and
// the slot pipeline (phase, envelope, operator, channel accumulator, DAC) as the chip runs it.
//
// Each internal cycle every unit works on its own slot of the 24: the envelope's rate select on
// slot n, its level update on n-2, the phase increment on n, the phase step on n-5 (and the
// operator's sine lookup on n-5 too, from the phase before the step), the modulation input for
// n+6, and the channel accumulator on n-6. Those offsets are the pipeline: they fix when a
// register write, a key on or a modulator's output is first heard.
#include "sound/ym2612.h"

#include <algorithm>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/speed_ups.h"
#include "sound/ym2612_tables.h"

namespace {

enum : uint8_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

inline uint32_t Wrap24(uint32_t n) { return n >= 24 ? n - 24 : n; }

// ---- Bus interface and register file ----

// The address and data strobes pass through a short pipeline; a byte is acted on in the cycle
// it is presented. Busy starts with a data byte and counts 32 cycles; a data byte while busy
// does not restart it.
void StepIo(YmState& s) {
  const bool aEdge = (s.IoAddrPipe & 3) == 1;
  const bool dEdge = (s.IoDataPipe & 3) == 1;
  s.IoAddrPipe = static_cast<uint8_t>((s.IoAddrPipe << 1) & 3);
  s.IoDataPipe = static_cast<uint8_t>((s.IoDataPipe << 1) & 3);
  s.IoBusy = s.IoBusyRun;
  s.IoBusyCnt = static_cast<uint16_t>(s.IoBusyCnt + s.IoBusyRun);
  s.IoBusyRun = (s.IoBusyRun && !(s.IoBusyCnt >> 5)) || dEdge;
  s.IoBusyCnt &= 0x1F;
  if (aEdge || dEdge) s.IoSettle = 25;
  // Bit 6 keeps the edge for the register stage at the end of the cycle.
  s.IoAddrPipe |= aEdge ? 0x40 : 0;
  s.IoDataPipe |= dEdge ? 0x40 : 0;
}

// 0x21-0x2F take effect at once (part I only: the part bit is part of the decoded address).
void WriteMode(YmState& s, uint32_t addr, uint32_t v) {
  switch (addr) {
    case 0x21: s.RegTest21 = static_cast<uint8_t>(v); break;
    case 0x22:
      s.RegLfoMask = (v & 0x08) ? 0x7F : 0;
      s.RegLfoRate = v & 7;
      break;
    case 0x24: s.RegTimerA = static_cast<uint16_t>((s.RegTimerA & 3) | (v << 2)); break;
    case 0x25: s.RegTimerA = static_cast<uint16_t>((s.RegTimerA & 0x3FC) | (v & 3)); break;
    case 0x26: s.RegTimerB = static_cast<uint8_t>(v); break;
    case 0x27:
      s.RegCh3Mode = static_cast<uint8_t>(v >> 6);
      s.RegTimerCtl = static_cast<uint8_t>(v & 0x3F);
      // The reset bits act once, at the timers' next cycle.
      s.TmAResetPending = (v >> 4) & 1;
      s.TmBResetPending = (v >> 5) & 1;
      break;
    case 0x28:
      s.RegKonOps = static_cast<uint8_t>(v >> 4);
      s.RegKonChannel = (v & 3) == 3 ? 0xFF : static_cast<uint8_t>((v & 3) + ((v >> 2) & 1) * 3);
      break;
    case 0x2A: s.RegDac = static_cast<uint16_t>((s.RegDac & 1) | ((v ^ 0x80) << 1)); break;
    case 0x2B: s.RegDacOn = static_cast<uint8_t>(v >> 7); break;
    case 0x2C:
      s.RegTest2C = static_cast<uint8_t>(v);
      s.RegDac = static_cast<uint16_t>((s.RegDac & 0x1FE) | ((v >> 3) & 1));
      break;
    default: break;
  }
}

void WriteOperator(YmState& s, uint32_t slot, uint32_t reg, uint32_t v) {
  switch (reg) {
    case 0x30:
      s.RegMulti[slot] = (v & 15) ? static_cast<uint8_t>((v & 15) << 1) : 1;
      s.RegDt[slot] = (v >> 4) & 7;
      break;
    case 0x40: s.RegTl[slot] = v & 0x7F; break;
    case 0x50:
      s.RegAr[slot] = v & 0x1F;
      s.RegKs[slot] = (v >> 6) & 3;
      break;
    case 0x60:
      s.RegDr[slot] = v & 0x1F;
      s.RegAm[slot] = (v >> 7) & 1;
      break;
    case 0x70: s.RegSr[slot] = v & 0x1F; break;
    case 0x80: {
      s.RegRr[slot] = v & 15;
      const uint32_t sl = (v >> 4) & 15;
      s.RegSl[slot] = static_cast<uint8_t>(sl | ((sl + 1) & 0x10));  // SL 15 is the floor, 31
      break;
    }
    case 0x90: s.RegSsg[slot] = v & 15; break;
    default: break;
  }
}

void WriteChannel(YmState& s, uint32_t ch, uint32_t reg, uint32_t v) {
  switch (reg) {
    case 0xA0:
      s.RegFnum[ch] = static_cast<uint16_t>(v | ((s.RegA4Latch & 7) << 8));
      s.RegBlock[ch] = (s.RegA4Latch >> 3) & 7;
      s.RegKcode[ch] = static_cast<uint8_t>((s.RegBlock[ch] << 2) | kYmNoteCode[s.RegFnum[ch] >> 7]);
      break;
    case 0xA4: s.RegA4Latch = static_cast<uint8_t>(v); break;
    case 0xA8:
      if (ch < 3) {
        s.RegFnum3[ch] = static_cast<uint16_t>(v | ((s.RegACLatch & 7) << 8));
        s.RegBlock3[ch] = (s.RegACLatch >> 3) & 7;
        s.RegKcode3[ch] =
            static_cast<uint8_t>((s.RegBlock3[ch] << 2) | kYmNoteCode[s.RegFnum3[ch] >> 7]);
      }
      break;
    case 0xAC: s.RegACLatch = static_cast<uint8_t>(v); break;
    case 0xB0:
      s.RegAlg[ch] = v & 7;
      s.RegFb[ch] = (v >> 3) & 7;
      break;
    case 0xB4:
      s.RegPms[ch] = v & 7;
      s.RegAms[ch] = (v >> 4) & 3;
      s.RegPanL[ch] = (v >> 7) & 1;
      s.RegPanR[ch] = (v >> 6) & 1;
      break;
    default: break;
  }
}

// The register stage, at the end of each cycle. An operator or channel register is written from
// the holding register when the cycle reaches its slot (so a write lands within 12 cycles for an
// operator, 6 for a channel, and keeps being rewritten until the next address byte).
[[gnu::always_inline]] inline void StepRegisters(YmState& s, uint32_t cyc) {
  if (s.IoFmData) {
    const uint32_t a = s.IoAddr;
    const uint32_t slot12 = cyc % 12;
    // The slot of cycle c in part/channel/operator-pair terms: +0/+4 pairs at 0-5 / 6-11.
    const uint32_t opAddr = (slot12 % 6 < 3 ? 0 : 0x100) | (slot12 % 3) | (slot12 >= 6 ? 4 : 0);
    if ((a & 0x107) == opAddr) {
      const uint32_t slot = slot12 + ((a & 0x08) ? 12 : 0);
      WriteOperator(s, slot, a & 0xF0, s.IoHeld);
    }
    const uint32_t ch = cyc % 6;
    const uint32_t chAddr = (ch < 3 ? 0 : 0x100) | (ch % 3);
    if ((a & 0x103) == chAddr) WriteChannel(s, ch, a & 0xFC, s.IoHeld);
  }
  const bool aEdge = s.IoAddrPipe & 0x40;
  const bool dEdge = s.IoDataPipe & 0x40;
  s.IoAddrPipe &= 3;
  s.IoDataPipe &= 3;
  if (aEdge || dEdge) {
    if (aEdge) s.IoFmData = 0;
    if (s.IoFmAddr && dEdge) s.IoFmData = 1;
    if (aEdge) {
      // 0x00-0x0F address the SSG part the YM2612 lacks.
      s.IoFmAddr = (s.IoData9 & 0xF0) != 0;
      if (s.IoFmAddr) s.IoAddr = s.IoData9;
    }
    if (dEdge && !(s.IoData9 & 0x100)) WriteMode(s, s.IoModeAddr, s.IoData9 & 0xFF);
    if (aEdge) s.IoModeAddr = s.IoData9 & 0x1FF;
  }
  if (s.IoFmData) s.IoHeld = static_cast<uint8_t>(s.IoData9);
}

// ---- Timers and CSM ----

// Timer A counts once a sample (at cycle 1), timer B once per 16 samples on a prescaler that
// runs from reset. A run bit's rise loads the counter at cycle 2; an overflow reloads it and,
// if enabled, sets the flag. In CSM mode timer A's load (overflow or start) keys channel 3 on
// for one sample.
// (S is YmState, or YmStatusView for a status worked out ahead of the chip.)
template <class S>
[[gnu::always_inline]] inline void StepTimers(S& s, uint32_t cyc) {
  const bool countAll = s.RegTest21 & 0x04;
  // Timer A.
  {
    bool load = s.TmAOverflow;
    const bool run = s.RegTimerCtl & 0x01;
    if (cyc == 2) {
      load |= !s.TmALoadLock && run;
      s.TmALoadLock = run;
      s.KonCsm = s.RegCh3Mode == 2 ? load : 0;
    }
    uint32_t t = s.TmALoadLatch ? s.RegTimerA : s.TmACnt;
    s.TmALoadLatch = load;
    if ((cyc == 1 && s.TmALoadLock) || countAll) ++t;
    if (s.TmAResetPending) {
      s.TmAResetPending = 0;
      s.TmAFlag = 0;
    } else {
      s.TmAFlag |= s.TmAOverflow & ((s.RegTimerCtl >> 2) & 1);
    }
    s.TmAOverflow = static_cast<uint8_t>(t >> 10);
    s.TmACnt = static_cast<uint16_t>(t & 0x3FF);
  }
  // Timer B.
  {
    bool load = s.TmBOverflow;
    const bool run = s.RegTimerCtl & 0x02;
    if (cyc == 2) {
      load |= !s.TmBLoadLock && run;
      s.TmBLoadLock = run;
    }
    uint32_t t = s.TmBLoadLatch ? s.RegTimerB : s.TmBCnt;
    s.TmBLoadLatch = load;
    if (cyc == 1) ++s.TmBSub;
    if ((s.TmBSub == 16 && s.TmBLoadLock) || countAll) ++t;
    s.TmBSub &= 15;
    if (s.TmBResetPending) {
      s.TmBResetPending = 0;
      s.TmBFlag = 0;
    } else {
      s.TmBFlag |= s.TmBOverflow & ((s.RegTimerCtl >> 3) & 1);
    }
    s.TmBOverflow = static_cast<uint8_t>(t >> 8);
    s.TmBCnt = static_cast<uint8_t>(t & 0xFF);
  }
}

// What the status depends on besides busy: the timers and the registers they read
// (StepTimers runs on it as on the chip; the quiet samples step their timers on a copy).
struct YmStatusView {
  uint16_t RegTimerA, TmACnt;
  uint8_t RegTest21, RegTimerCtl, RegCh3Mode, RegTimerB;
  uint8_t TmAOverflow, TmAFlag, TmALoadLock, TmALoadLatch, TmAResetPending;
  uint8_t TmBCnt, TmBOverflow, TmBFlag, TmBLoadLock, TmBLoadLatch, TmBResetPending, TmBSub;
  uint8_t KonCsm;
};

// 0x28's key bits reach a slot's latch once a sample; the channel named is refreshed at its own
// cycle, so a key on reaches S1 a sample later than S3, S2 and S4 when written before it.
[[gnu::always_inline]] inline void StepKeyOn(YmState& s, uint32_t cyc) {
  const uint32_t slot = cyc;
  const uint32_t ch = slot % 6;
  s.EgKonLatch[slot] = s.KonMode[slot];
  s.EgKonCsm[slot] = 0;
  if (ch == 2 && s.KonCsm) {
    s.EgKonLatch[slot] = 1;
    s.EgKonCsm[slot] = 1;
  }
  if (slot == s.RegKonChannel) {
    s.KonMode[ch] = s.RegKonOps & 1;            // S1
    s.KonMode[ch + 12] = (s.RegKonOps >> 1) & 1;  // S2
    s.KonMode[ch + 6] = (s.RegKonOps >> 2) & 1;   // S3
    s.KonMode[ch + 18] = (s.RegKonOps >> 3) & 1;  // S4
  }
}

// ---- Channel accumulator and DAC ----

// The DAC shows one channel per 4-cycle window, in the order 2, 6, 4, 1, 5, 3, taking its value
// and pan bits at the window's first cycle. The YM2612 outputs the value on the window's last
// cycle only and a sign-dependent offset on the others (and on a side whose pan bit is off): the
// ladder. The YM3438 outputs the value on the last three cycles and 0 elsewhere.
[[gnu::always_inline]] inline void StepDac(YmState& s, uint32_t cyc) {
  const bool testDac = s.RegTest2C & 0x20;
  uint32_t ch = cyc % 6;
  if (cyc < 12) ++ch;
  if ((cyc & 3) == 0) {
    if (!testDac) s.ChLock = s.ChOut[ch];
    s.ChLockL = s.RegPanL[ch];
    s.ChLockR = s.RegPanR[ch];
  }
  int32_t out;
  if (((cyc >> 2) == 1 && s.RegDacOn) || testDac) {
    out = static_cast<int32_t>(static_cast<uint32_t>(s.RegDac) << 23) >> 23;  // 9-bit signed
  } else {
    out = s.ChLock;
  }
  if (s.Type == static_cast<uint8_t>(YmType::Ym2612)) {
    const bool shown = (cyc & 3) == 3 || testDac;
    int32_t sign = out >> 8;
    if (out >= 0) {
      ++out;
      ++sign;
    }
    s.OutL = static_cast<int16_t>(3 * (s.ChLockL && shown ? out : sign));
    s.OutR = static_cast<int16_t>(3 * (s.ChLockR && shown ? out : sign));
  } else {
    const bool shown = (cyc & 3) != 0 || testDac;
    s.OutL = static_cast<int16_t>(s.ChLockL && shown ? out : 0);
    s.OutR = static_cast<int16_t>(s.ChLockR && shown ? out : 0);
  }
}

// Carriers are added into the channel's accumulator, 9 bits, clamped at each addition; the
// accumulator restarts at S1 and hands its total to the DAC.
// (kTest false: the test registers are known clear.)
template <bool kTest = true>
[[gnu::always_inline]] inline void StepAccumulator(YmState& s, uint32_t cyc) {
  const uint32_t slot = Wrap24(cyc + 18);
  const uint32_t ch = cyc % 6;
  const uint32_t op = slot / 6;
  const bool testDac = kTest && (s.RegTest2C & 0x20);
  int32_t acc = s.ChAcc[ch];
  int32_t add = testDac;
  if (op == 0 && !testDac) acc = 0;
  if ((kYmRoute[op][s.RegAlg[ch]] & kYmCarrier) && !testDac) add += s.FmOut[slot] >> 5;
  int32_t sum = acc + add;
  if (sum > 255) sum = 255;
  if (sum < -256) sum = -256;
  if (op == 0 || testDac) s.ChOut[ch] = s.ChAcc[ch];
  s.ChAcc[ch] = static_cast<int16_t>(sum);
}

// ---- Operator unit ----

// The modulation input of slot n+6, from the outputs its algorithm routes to it, and the
// history of S1 and S2 outputs (taken from the accumulator stage's slot).
[[gnu::always_inline]] inline void StepModulation(YmState& s, uint32_t cyc) {
  const uint32_t slot = Wrap24(cyc + 6);
  const uint32_t ch = cyc % 6;
  const uint32_t op = slot / 6;
  const uint32_t prev = Wrap24(cyc + 18);
  const uint8_t route = kYmRoute[op][s.RegAlg[ch]];
  int32_t mod = 0;
  if (route & kYmFromS1) mod += s.FmOp1[ch][0];
  if (route & kYmFromS1Prev) mod += s.FmOp1[ch][1];
  if (route & kYmFromS2) mod += s.FmOp2[ch];
  if (route & kYmFromPrev) mod += s.FmOut[prev];
  if (op == 0) {
    mod = s.RegFb[ch] ? mod >> (10 - s.RegFb[ch]) : 0;
  } else {
    mod >>= 1;
  }
  s.FmMod[slot] = static_cast<int16_t>(mod);
  const uint32_t done = prev / 6;
  if (done == 0) {
    s.FmOp1[ch][1] = s.FmOp1[ch][0];
    s.FmOp1[ch][0] = s.FmOut[prev];
  } else if (done == 2) {
    s.FmOp2[ch] = s.FmOut[prev];
  }
}

// The sine lookup of slot n-5: log-sine of the modulated phase plus the attenuation, through the
// exponent table; 14-bit signed.
template <bool kTest = true>
[[gnu::always_inline]] inline void StepOperator(YmState& s, uint32_t cyc) {
  const uint32_t slot = Wrap24(cyc + 19);
  const uint32_t phase = (s.FmMod[slot] + (s.PgPhase[slot] >> 10)) & 0x3FF;
  const uint32_t quarter = (phase & 0x100) ? (~phase & 0xFF) : (phase & 0xFF);
  uint32_t level = YmLogSin[quarter] + (static_cast<uint32_t>(s.EgOut[slot]) << 2);
  if (level > 0x1FFF) level = 0x1FFF;
  int32_t out = static_cast<int32_t>(((YmExp[~level & 0xFF] | 0x400) << 2) >> (level >> 8));
  const int32_t msb = kTest && (s.RegTest21 & 0x10) ? 0x2000 : 0;
  if (phase & 0x200) {
    out = (~out ^ msb) + 1;
  } else {
    out ^= msb;
  }
  s.FmOut[slot] = static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(out) << 18) >> 18);
}

// ---- Phase generator ----

// A key on (or an SSG-EG repeat of shapes 0x08/0x0C) zeroes slot n-4's increment and slot n-5's
// counter before the step.
[[gnu::always_inline]] inline void StepPhaseMask(YmState& s, uint32_t cyc) {
  const uint32_t masked = Wrap24(cyc + 20);
  if (s.PgReset[masked]) s.PgInc[masked] = 0;
}

template <bool kTest = true>
[[gnu::always_inline]] inline void StepPhaseStep(YmState& s, uint32_t cyc) {
  const uint32_t slot = Wrap24(cyc + 19);
  if (s.PgReset[slot] || (kTest && (s.RegTest21 & 0x08))) s.PgPhase[slot] = 0;
  s.PgPhase[slot] = (s.PgPhase[slot] + s.PgInc[slot]) & 0xFFFFF;
}

template <bool kTest = true>
[[gnu::always_inline]] inline void StepPhase(YmState& s, uint32_t cyc) {
  StepPhaseMask(s, cyc);
  StepPhaseStep<kTest>(s, cyc);
}

// Slot n's increment: fnum shifted by vibrato, by block, then detune and multiple (20 bits).
[[gnu::always_inline]] inline uint32_t Increment(const YmState& s, uint32_t slot, uint32_t fnum,
                                                 uint32_t block, uint32_t kcode) {
  const uint32_t ch = slot % 6;
  const uint32_t fnumHigh = fnum >> 4;
  const uint32_t lfo = s.LfoPm;
  uint32_t lfoStep = lfo & 0x0F;
  const uint32_t pms = s.RegPms[ch];
  const uint32_t dt = s.RegDt[slot];
  fnum <<= 1;
  if (lfoStep & 0x08) lfoStep ^= 0x0F;  // the quarter wave mirrored
  uint32_t fm = (fnumHigh >> kYmPmShift1[pms][lfoStep]) + (fnumHigh >> kYmPmShift2[pms][lfoStep]);
  if (pms > 5) fm <<= pms - 5;
  fm >>= 2;
  fnum = ((lfo & 0x10) ? fnum - fm : fnum + fm) & 0xFFF;
  uint32_t base = (fnum << block) >> 2;
  uint32_t detune = 0;
  if (dt & 3) {
    const uint32_t kc = kcode > 0x1C ? 0x1C : kcode;
    const uint32_t dl = dt & 3;
    const uint32_t sum = (kc >> 2) + 9 + ((dl == 3) | (dl & 2));
    detune = kYmDetuneBase[((sum & 1) << 2) | (kc & 3)] >> (9 - (sum >> 1));
  }
  base = ((dt & 4) ? base - detune : base + detune) & 0x1FFFF;
  return ((base * s.RegMulti[slot]) >> 1) & 0xFFFFF;
}

[[gnu::always_inline]] inline void StepIncrement(YmState& s, uint32_t cyc) {
  s.PgInc[cyc] = Increment(s, cyc, s.PgFnum, s.PgBlock, s.PgKcode);
}

// ---- Envelope generator ----

// Slot n-2's level: the phase change a key on/off or the level brings, and the step the rate
// and the global counter allow.
[[gnu::always_inline]] inline void Adsr(YmState& s, uint32_t slot, uint32_t egInc, bool rateMax,
                                          uint32_t tl, uint32_t sl) {
  const bool newKon = s.EgKonLatch[slot];
  const bool oldKon = s.EgKon[slot];
  const uint8_t state = s.EgState[slot];
  uint8_t next = state;
  int32_t inc = 0;
  s.PgReset[slot] = (newKon && !oldKon) || s.EgSsgPgReset[slot];
  const bool konEvent = (newKon && !oldKon) || (oldKon && s.EgSsgRepeat[slot]);
  const bool koffEvent = oldKon && !newKon;
  int32_t level = s.EgLevel[slot];
  int32_t ssgLevel = level;
  if (s.EgSsgInv[slot]) ssgLevel = (512 - level) & 0x3FF;
  if (koffEvent) level = ssgLevel;  // released from the level heard
  const bool off = s.EgSsgOn[slot] ? (level >> 9) != 0 : (level & 0x3F0) == 0x3F0;
  int32_t nextLevel = level;
  if (konEvent) {
    next = kAttack;
    if (rateMax) {
      nextLevel = 0;
    } else if (state == kAttack && level != 0 && egInc && newKon) {
      inc = (~level * (1 << egInc)) >> 5;
    }
  } else {
    switch (state) {
      case kAttack:
        if (level == 0) {
          next = kDecay;
        } else if (egInc && !rateMax && newKon) {
          inc = (~level * (1 << egInc)) >> 5;
        }
        break;
      case kDecay:
        // In CSM mode channel 3's operators never reach sustain: the same switch that keeps
        // their TL out of the output sum leaves them without the SL comparison, so decay runs
        // on at D1R (mixed6: a CSM key on that lands the level in the SL band does not end it).
        if ((level >> 5) == static_cast<int32_t>(sl) && !(s.RegCh3Mode == 2 && slot % 6 == 2)) {
          next = kSustain;
          break;
        }
        [[fallthrough]];
      case kSustain:
      case kRelease:
        if (!off && egInc) {
          inc = 1 << (egInc - 1);
          if (s.EgSsgOn[slot]) inc <<= 2;
        }
        break;
      default: break;
    }
    if (!newKon) next = kRelease;
  }
  // A CSM key on starts the envelope at the TL (which CSM keeps out of the output sum).
  if (s.EgKonCsm[slot]) nextLevel |= tl << 3;
  if (!konEvent && !s.EgSsgHoldUp[slot] && state != kAttack && off) {
    next = kRelease;
    nextLevel = 0x3FF;
  }
  nextLevel += inc;
  s.EgKon[slot] = s.EgKonLatch[slot];
  s.EgLevel[slot] = static_cast<uint16_t>(nextLevel & 0x3FF);
  s.EgState[slot] = next;
}

[[gnu::always_inline]] inline void StepEnvelope(YmState& s, uint32_t cyc) {
  Adsr(s, Wrap24(cyc + 22), s.EgInc, s.EgRateMax, s.EgTl[1], s.EgSl[1]);
}

// Slot n-1's output attenuation: the level (inverted in an SSG-EG inverted half), AM and TL.
[[gnu::always_inline]] inline void EnvelopeOut(YmState& s, uint32_t slot, uint32_t am, uint32_t tl) {
  uint32_t level = s.EgLevel[slot];
  if (s.EgSsgInv[slot]) level = 512 - level;
  if (s.RegTest21 & 0x20) level = 0;
  level &= 0x3FF;
  level += am;
  if (!(s.RegCh3Mode == 2 && slot % 6 == 2)) level += tl << 3;
  if (level > 0x3FF) level = 0x3FF;
  s.EgOut[slot] = static_cast<uint16_t>(level);
}

[[gnu::always_inline]] inline void StepEnvelopeOut(YmState& s, uint32_t cyc) {
  EnvelopeOut(s, Wrap24(cyc + 23), s.EgLfoAm, s.EgTl[0]);
}

// SSG-EG on slot n: at attenuation 0x200 the shape repeats (restart, with a phase reset for the
// shapes that do not alternate), alternates or holds.
[[gnu::always_inline]] inline void StepSsg(YmState& s, uint32_t cyc) {
  const uint32_t slot = cyc;
  const uint8_t ssg = s.RegSsg[slot];
  uint8_t dir = 0;
  s.EgSsgPgReset[slot] = 0;
  s.EgSsgRepeat[slot] = 0;
  s.EgSsgHoldUp[slot] = 0;
  s.EgSsgInv[slot] = 0;
  if (ssg & 0x08) {
    dir = s.EgSsgDir[slot];
    if (s.EgLevel[slot] & 0x200) {
      if ((ssg & 3) == 0) s.EgSsgPgReset[slot] = 1;
      if ((ssg & 1) == 0) s.EgSsgRepeat[slot] = 1;
      if ((ssg & 3) == 2) dir ^= 1;
      if ((ssg & 3) == 3) dir = 1;
    }
    if (s.EgKonLatch[slot] && ((ssg & 7) == 5 || (ssg & 7) == 3)) s.EgSsgHoldUp[slot] = 1;
    dir &= s.EgKon[slot];
    s.EgSsgInv[slot] = (dir ^ ((ssg >> 2) & 1)) & s.EgKon[slot];  // the new direction at once
  }
  s.EgSsgDir[slot] = dir;
  s.EgSsgOn[slot] = (ssg >> 3) & 1;
}

// The step for slot n-1 from its rate and the global counter, then slot n's rate, key scaling,
// AM, and its TL and SL into the two-stage delay the level stages read.
// The step size for a rate and key scaling value, from the global counter's locked bits.
struct YmStep {
  uint8_t Inc;
  uint8_t RateMax;
};
[[gnu::always_inline]] inline YmStep RateStep(const YmState& s, uint32_t egRate, uint32_t ksv) {
  uint32_t rate = (egRate << 1) + ksv;
  if (rate > 63) rate = 63;
  const uint32_t sum = ((rate >> 2) + s.EgShiftLock) & 15;
  uint32_t inc = 0;
  if (egRate != 0 && s.EgQuotient == 2) {
    if (rate < 48) {
      if (sum == 12) inc = 1;
      else if (sum == 13) inc = (rate >> 1) & 1;
      else if (sum == 14) inc = rate & 1;
    } else {
      inc = kYmEgStepHigh[rate & 3][s.EgTimerLowLock] + (rate >> 2) - 11;
      if (inc > 4) inc = 4;
    }
  }
  return {static_cast<uint8_t>(inc), static_cast<uint8_t>((rate >> 1) == 0x1F)};
}

// Slot n's rate (attack when a key on arrives), key scaling value and AM depth.
struct YmRateSel {
  uint8_t Rate;
  uint8_t Ksv;
  uint16_t Am;
};
[[gnu::always_inline]] inline YmRateSel RateSelect(const YmState& s, uint32_t slot, uint32_t kcode) {
  uint8_t sel = s.EgState[slot];
  if ((s.EgKon[slot] && s.EgSsgRepeat[slot]) || (!s.EgKon[slot] && s.EgKonLatch[slot])) sel = kAttack;
  YmRateSel r;
  switch (sel) {
    case kAttack: r.Rate = s.RegAr[slot]; break;
    case kDecay: r.Rate = s.RegDr[slot]; break;
    case kSustain: r.Rate = s.RegSr[slot]; break;
    default: r.Rate = static_cast<uint8_t>((s.RegRr[slot] << 1) | 1); break;
  }
  r.Ksv = static_cast<uint8_t>(kcode >> (s.RegKs[slot] ^ 3));
  r.Am = s.RegAm[slot] ? static_cast<uint16_t>(s.LfoAm >> kYmAmShift[s.RegAms[slot % 6]]) : 0;
  return r;
}

// The step for slot n-1 from its rate and the global counter, then slot n's rate, key scaling,
// AM, and its TL and SL into the two-stage delay the level stages read.
[[gnu::always_inline]] inline void StepRate(YmState& s, uint32_t cyc) {
  const uint32_t slot = cyc;
  const YmStep step = RateStep(s, s.EgRate, s.EgKsv);
  s.EgInc = step.Inc;
  s.EgRateMax = step.RateMax;
  const YmRateSel r = RateSelect(s, slot, s.PgKcode);
  s.EgRate = r.Rate;
  s.EgKsv = r.Ksv;
  s.EgLfoAm = r.Am;
  s.EgTl[1] = s.EgTl[0];
  s.EgTl[0] = s.RegTl[slot];
  s.EgSl[1] = s.EgSl[0];
  s.EgSl[0] = s.RegSl[slot];
}

// The global envelope counter: it advances once every 3 samples (at cycle 1); its lowest set
// bit, found one bit a cycle from cycle 13, is locked at cycle 1 for the step decisions.
[[gnu::always_inline]] inline void StepEgClock(YmState& s, uint32_t cyc) {
  ++s.EgCycle;
  if (cyc == 1 && s.EgQuotient == 2) {
    s.EgShiftLock = s.EgCycleStop ? 0 : static_cast<uint8_t>(s.EgShift + 1);
    s.EgTimerLowLock = s.EgTimer & 3;
  }
  if (cyc == 1 || cyc == 13) {
    if (cyc == 1) {
      s.EgQuotient = static_cast<uint8_t>((s.EgQuotient + 1) % 3);
      s.EgTimerCarry |= s.EgQuotient >> 1;
    }
    s.EgCycle = 0;
    s.EgCycleStop = 1;
    s.EgShift = 0;
    const uint32_t t = s.EgTimer + s.EgTimerCarry;
    s.EgTimerCarry = static_cast<uint8_t>(t >> 12);
    s.EgTimer = static_cast<uint16_t>(t & 0xFFF);
  }
  if (s.RegTest21 & 0x20) s.EgTimer &= static_cast<uint16_t>(~(1u << s.EgCycle));
  if (((s.EgTimer >> s.EgCycle) & 1) && s.EgCycleStop) {
    s.EgShift = s.EgCycle;
    s.EgCycleStop = 0;
  }
}

// ---- LFO ----

// A 7-bit counter stepping every 109 ... 6 samples; with the LFO off it is held at 0, which is
// full AM depth and no vibrato. Read at cycle 0 for the whole sample.
[[gnu::always_inline]] inline void StepLfoRead(YmState& s, uint32_t cyc) {
  if (cyc != 0) return;
  s.LfoPm = s.LfoCnt >> 2;
  const uint32_t am = (s.LfoCnt & 0x40) ? (s.LfoCnt & 0x3F) : (s.LfoCnt ^ 0x3F);
  s.LfoAm = static_cast<uint8_t>(am << 1);
}

[[gnu::always_inline]] inline void StepLfo(YmState& s) {
  const uint8_t period = kYmLfoPeriod[s.RegLfoRate];
  if ((s.LfoQuotient & period) == period) {
    s.LfoQuotient = 0;
    ++s.LfoCnt;
  } else {
    s.LfoQuotient = static_cast<uint8_t>(s.LfoQuotient + s.LfoStep);
  }
  s.LfoCnt &= s.RegLfoMask;
}

// The next slot's fnum/block/key code: channel 3's S1-S3 take A9/AD, A8/AC and AA/AE in
// special and CSM modes.
// A slot's fnum, block and key code: channel 3's S1-S3 take A9/AD, A8/AC and AA/AE in special
// and CSM modes.
struct YmFreq {
  uint16_t Fnum;
  uint8_t Block, Kcode;
};
[[gnu::always_inline]] inline YmFreq SlotFreq(const YmState& s, uint32_t slot) {
  if (s.RegCh3Mode) {
    const int special = slot == 2 ? 1 : slot == 8 ? 0 : slot == 14 ? 2 : -1;
    if (special >= 0) return {s.RegFnum3[special], s.RegBlock3[special], s.RegKcode3[special]};
  }
  const uint32_t ch = slot % 6;
  return {s.RegFnum[ch], s.RegBlock[ch], s.RegKcode[ch]};
}

// Selects the next slot's fnum, block and key code for the increment and rate stages.
[[gnu::always_inline]] inline void StepFnumSelect(YmState& s, uint32_t cyc) {
  const YmFreq f = SlotFreq(s, cyc == 23 ? 0 : cyc + 1);
  s.PgFnum = f.Fnum;
  s.PgBlock = f.Block;
  s.PgKcode = f.Kcode;
}

// One internal cycle.
void StepCycle(YmState& s) {
  const uint32_t cyc = s.Slot;
  s.LfoStep = (s.RegTest21 >> 1) & 1;
  if (cyc == 23) s.LfoStep |= 1;
  StepEgClock(s, cyc);
  StepLfoRead(s, cyc);
  StepIo(s);
  StepTimers(s, cyc);
  StepKeyOn(s, cyc);
  StepDac(s, cyc);
  StepAccumulator(s, cyc);
  StepModulation(s, cyc);
  StepOperator(s, cyc);
  StepPhase(s, cyc);
  StepIncrement(s, cyc);
  StepEnvelope(s, cyc);
  StepEnvelopeOut(s, cyc);
  StepSsg(s, cyc);
  StepRate(s, cyc);
  StepFnumSelect(s, cyc);
  StepLfo(s);
  StepRegisters(s, cyc);
  s.SumL += s.OutL;
  s.SumR += s.OutR;
  if (s.IoSettle) --s.IoSettle;
  s.Slot = static_cast<uint8_t>(s.Slot == 23 ? 0 : s.Slot + 1);
  ++s.Cycle;
}

// ---- Quiet samples ----
//
// A sample with no byte on the bus, the last write settled in its register, and the test
// registers clear (SpeedYmQuietSamples) goes through the same states as its 24 cycles, reordered
// where no unit reads what another writes: the bus interface and register stage do nothing, the
// timers act only at cycles 1-3, the envelope clock's bit search, the LFO's counter, busy and
// each DAC window are worked out at once, each slot's envelope events (cycles n to n+2) run
// together, and the operator side runs cycle by cycle with its slots fixed at compile time. The
// stage code is the cycle model's own.

constexpr uint8_t kYmAnyStep = 0x80;

// A byte still settling is no obstacle when the holding register's rewrites are inert
// (SpeedYmInertHold): nothing held, or an address below 0x30, whose slot writes hit no register;
// and a strobe presented in the last cycle has made its edge already.
bool QuietSampleReady(const YmState& s, uint64_t speed, bool anyQueue = false) {
  if (s.Slot != 0 || s.RegTest21 || (s.RegTest2C & 0x20) || s.TmAResetPending || s.TmBResetPending)
    return false;
  if (speed & SpeedYmInertHold) {
    if (((s.IoAddrPipe | s.IoDataPipe) & ~2u) ||
        (s.IoSettle && s.IoFmData && (s.IoAddr & 0xF0) >= 0x30))
      return false;
    // The quiet path leaves 0x28's bits where its channel's cycle last put them: a key byte
    // not yet taken over runs by cycle.
    const uint32_t ch = s.RegKonChannel;
    if (s.IoSettle && ch != 0xFF &&
        (s.KonMode[ch] != (s.RegKonOps & 1) || s.KonMode[ch + 12] != ((s.RegKonOps >> 1) & 1) ||
         s.KonMode[ch + 6] != ((s.RegKonOps >> 2) & 1) || s.KonMode[ch + 18] != ((s.RegKonOps >> 3) & 1)))
      return false;
  } else if (s.IoSettle || (s.IoAddrPipe | s.IoDataPipe)) {
    return false;
  }
  return anyQueue || s.QueueCount == 0 || s.Queue[0].Cycle >= s.Cycle + 24;
}

// Bytes on the bus within a quiet sample (SpeedYmDacBytes): address bytes, and data bytes for
// the DAC level (0x2A) or for a register no write reaches, none held for an operator or
// channel register, each on its own cycle and not on its strobe's cycle after the last. Their
// whole effect is busy's start at each data byte, the DAC level (before the DAC's window at
// cycles 4-7 or after it; a change within the window takes the cycle path) and the bus
// interface's state after the last byte.
struct QuietBytes {
  uint32_t Count;      // queued bytes the sample takes
  uint32_t DataEdges;  // bit n: a data byte at cycle n
  uint16_t DacWindow;  // RegDac during the DAC's window
  uint16_t DacEnd;     // and at the sample's end
  uint16_t Data9, Addr, ModeAddr;
  uint8_t FmData, FmAddr, Held, Settle, AddrPipe, DataPipe;
};

bool PlanQuietBytes(const YmState& s, QuietBytes& b) {
  uint32_t data9 = s.IoData9, fmData = s.IoFmData, fmAddr = s.IoFmAddr, addr = s.IoAddr;
  uint32_t modeAddr = s.IoModeAddr, held = s.IoHeld, dac = s.RegDac, dacWindow = s.RegDac;
  int32_t lastA = (s.IoAddrPipe & 2) ? -1 : -2, lastD = (s.IoDataPipe & 2) ? -1 : -2;
  int32_t last = -1;
  uint32_t edges = 0, n = 0;
  for (; n < s.QueueCount && s.Queue[n].Cycle < s.Cycle + 24; ++n) {
    const int32_t j = static_cast<int32_t>(s.Queue[n].Cycle - s.Cycle);
    const uint32_t p = s.Queue[n].Port & 3u, v = s.Queue[n].Value;
    if (j == last) return false;
    last = j;
    data9 = ((p << 7) & 0x100) | v;
    if (p & 1) {
      if (j == lastD + 1) return false;
      lastD = j;
      edges |= 1u << j;
      if (fmAddr) {
        if ((addr & 0xF0) >= 0x30) return false;
        fmData = 1;
      }
      if (!(data9 & 0x100)) {
        if (modeAddr == 0x2A) {
          dac = (dac & 1) | ((v ^ 0x80) << 1);
          if (j < 4) {
            dacWindow = dac;
          } else if (j < 7 && s.RegDacOn) {
            return false;
          }
        } else if ((modeAddr >= 0x21 && modeAddr <= 0x2C && modeAddr != 0x23 && modeAddr != 0x29)) {
          return false;
        }
      }
    } else {
      if (j == lastA + 1) return false;
      lastA = j;
      fmData = 0;
      fmAddr = (data9 & 0xF0) != 0;
      if (fmAddr) addr = data9;
      modeAddr = data9 & 0x1FF;
    }
    if (fmData) held = data9 & 0xFF;
  }
  b.Count = n;
  b.DataEdges = edges;
  b.DacWindow = static_cast<uint16_t>(dacWindow);
  b.DacEnd = static_cast<uint16_t>(dac);
  b.Data9 = static_cast<uint16_t>(data9);
  b.Addr = static_cast<uint16_t>(addr);
  b.ModeAddr = static_cast<uint16_t>(modeAddr);
  b.FmData = static_cast<uint8_t>(fmData);
  b.FmAddr = static_cast<uint8_t>(fmAddr);
  b.Held = static_cast<uint8_t>(held);
  b.Settle = static_cast<uint8_t>(last + 1);
  b.AddrPipe = lastA == 23 ? 2 : 0;
  b.DataPipe = lastD == 23 ? 2 : 0;
  return true;
}

// A whole DAC window at its first cycle: the value and pan bits it takes then hold for its four
// cycles, so its share of the sample's sums is known at once (StepDac's levels, four times).
template <bool Ym2612Dac>
[[gnu::always_inline]] inline void QuietDacWindow(YmState& s, uint32_t c) {
  uint32_t ch = c % 6;
  if (c < 12) ++ch;
  s.ChLock = s.ChOut[ch];
  s.ChLockL = s.RegPanL[ch];
  s.ChLockR = s.RegPanR[ch];
  int32_t out = s.ChLock;
  if ((c >> 2) == 1 && s.RegDacOn) out = static_cast<int32_t>(static_cast<uint32_t>(s.RegDac) << 23) >> 23;
  if constexpr (Ym2612Dac) {
    const int32_t sign = out < 0 ? -1 : 1;
    const int32_t shown = out < 0 ? out : out + 1;
    s.OutL = static_cast<int16_t>(3 * (s.ChLockL ? shown : sign));
    s.OutR = static_cast<int16_t>(3 * (s.ChLockR ? shown : sign));
    s.SumL += 9 * sign + s.OutL;
    s.SumR += 9 * sign + s.OutR;
  } else {
    s.OutL = static_cast<int16_t>(s.ChLockL ? out : 0);
    s.OutR = static_cast<int16_t>(s.ChLockR ? out : 0);
    s.SumL += 3 * s.OutL;
    s.SumR += 3 * s.OutR;
  }
}

// The operator side of one cycle: DAC window, accumulator, modulation input, sine lookup.
// Channels in `dead` (bit n = channel n + 1) skip all three: their every input is 0 and stays 0.
template <bool Ym2612Dac>
[[gnu::always_inline]] inline void QuietFm(YmState& s, uint32_t c, uint64_t speed, uint32_t dead) {
  if (c % 4 == 0) QuietDacWindow<Ym2612Dac>(s, c);
  if (!((dead >> (c % 6)) & 1)) {
    StepAccumulator<false>(s, c);
    StepModulation(s, c);
  }
  const uint32_t slot = Wrap24(c + 19);
  if ((dead >> (slot % 6)) & 1) return;
  if ((speed & SpeedYmSilentOperators) && s.EgOut[slot] >= 832) {
    s.FmOut[slot] = 0;  // exp >> 13 or more: nothing is left of any sine value
  } else {
    // StepOperator's lookup with the test bits clear, through the ROMs as the operator reads
    // them (the level is at most 4095 + 4 * 1023, below the clamp).
    const uint32_t phase = (s.FmMod[slot] + (s.PgPhase[slot] >> 10)) & 0x3FF;
    const int32_t out =
        YmExpLevel[YmLogSinHalf[phase & 0x1FF] + (static_cast<uint32_t>(s.EgOut[slot]) << 2)];
    s.FmOut[slot] = static_cast<int16_t>((phase & 0x200) ? -out : out);
  }
}

[[gnu::always_inline]] inline void QuietIncrement(YmState& s, YmCache& k, uint32_t slot,
                                                  uint64_t speed) {
  if (speed & SpeedYmIncrementCache) {
    const uint8_t key = s.RegPms[slot % 6] ? s.LfoPm : kYmAnyStep;
    if (k.Key[slot] != key) {
      const YmFreq f = SlotFreq(s, slot);
      k.Inc[slot] = Increment(s, slot, f.Fnum, f.Block, f.Kcode);
      k.Key[slot] = key;
    }
    s.PgInc[slot] = k.Inc[slot];
  } else {
    const YmFreq f = SlotFreq(s, slot);
    s.PgInc[slot] = Increment(s, slot, f.Fnum, f.Block, f.Kcode);
  }
}

// True when slot n's envelope stages would leave it as it is this sample if it takes no step:
// no key change, no CSM key on, SSG-EG off and settled, no phase reset pending and no phase
// change due (attack at 0, decay at SL, the floor).
// The tests on the slot's own key and SSG-EG state come first, for every slot at once
// (EnvelopeSettled): only the slot's own envelope step changes them.
[[gnu::always_inline]] inline bool EnvelopeSettled(const YmState& s, uint32_t i) {
  return ((s.KonMode[i] ^ s.EgKon[i]) | s.PgReset[i] | (s.RegSsg[i] & 8) | s.EgSsgOn[i] |
          s.EgSsgDir[i] | s.EgSsgInv[i] | s.EgSsgPgReset[i] | s.EgSsgRepeat[i] |
          s.EgSsgHoldUp[i]) == 0;
}

[[gnu::always_inline]] inline bool EnvelopeIdle(const YmState& s, uint32_t slot, uint32_t ch) {
  if (ch == 2 && s.KonCsm) return false;
  const uint32_t level = s.EgLevel[slot];
  const bool kon = s.EgKon[slot];
  const bool off = (level & 0x3F0) == 0x3F0;
  switch (s.EgState[slot]) {
    case kAttack: return kon && level != 0;
    case kDecay:
      return kon && !off &&
             ((level >> 5) != s.RegSl[slot] || (s.RegCh3Mode == 2 && ch == 2));
    case kSustain: return kon && !off;
    default: return !kon && (!off || level == 0x3FF);
  }
}

// Cycles First ... First + n - 1 on the operator side, with their slots fixed at compile time.
template <bool Ym2612Dac, uint32_t First, uint32_t... I>
[[gnu::always_inline]] inline void QuietFmCycles(YmState& s, uint64_t speed, uint32_t dead,
                                                 std::integer_sequence<uint32_t, I...>) {
  ((QuietFm<Ym2612Dac>(s, First + I, speed, dead), StepPhase<false>(s, First + I)), ...);
}

// The channels whose operator side is all zeros (outputs, modulation inputs, feedback and S2
// history, accumulator and DAC value): while every sine lookup of theirs is at an attenuation
// that gives 0 (see QuietFm), their accumulator, modulation and operator steps change nothing
// (SpeedYmSilentChannels).
// Only the channels of `candidates` are looked at.
inline uint32_t DeadChannels(const YmState& s, uint32_t candidates = 0x3F) {
  uint32_t dead = 0;
  for (uint32_t ch = 0; ch < 6; ++ch) {
    if (!((candidates >> ch) & 1)) continue;
    if (s.ChAcc[ch] | s.ChOut[ch]) continue;  // a sounding channel, at once
    const int32_t any = s.FmOut[ch] | s.FmOut[ch + 6] | s.FmOut[ch + 12] | s.FmOut[ch + 18] |
                        s.FmMod[ch] | s.FmMod[ch + 6] | s.FmMod[ch + 12] | s.FmMod[ch + 18] |
                        s.FmOp1[ch][0] | s.FmOp1[ch][1] | s.FmOp2[ch] | s.ChAcc[ch] | s.ChOut[ch];
    if (any == 0) dead |= 1u << ch;
  }
  return dead;
}

// Bit n: slot n's attenuation gives a sine value above 0 (EgOut below 832).
inline uint32_t LoudSlots(const YmState& s) {
#if defined(__SSE2__)
  // Three rows of eight 10-bit levels compared at once.
  const __m128i limit = _mm_set1_epi16(832);
  const __m128i* out = reinterpret_cast<const __m128i*>(s.EgOut);
  const __m128i a = _mm_cmplt_epi16(_mm_loadu_si128(out), limit);
  const __m128i b = _mm_cmplt_epi16(_mm_loadu_si128(out + 1), limit);
  const __m128i c = _mm_cmplt_epi16(_mm_loadu_si128(out + 2), limit);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) |
         static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(c, c)) & 0xFF) << 16;
#else
  uint32_t loud = 0;
  for (uint32_t slot = 0; slot < 24; ++slot) loud |= static_cast<uint32_t>(s.EgOut[slot] < 832) << slot;
  return loud;
#endif
}

// Of `dead`, the channels whose slots first ... first + count - 1 (those of them that are
// theirs) all sit at an attenuation that gives 0.
inline uint32_t StillSilent(const YmState& s, uint32_t dead, uint32_t first, uint32_t count) {
  uint32_t loud = LoudSlots(s) & (((1u << count) - 1) << first);
  return dead & ~((loud | loud >> 6 | loud >> 12 | loud >> 18) & 0x3F);
}

// A released envelope at full attenuation (SpeedYmReleasedFloor), of an idle slot.
[[gnu::always_inline]] inline bool ReleasedFloor(const YmState& s, uint32_t slot, uint64_t speed) {
  return (speed & SpeedYmReleasedFloor) && s.EgState[slot] == kRelease && s.EgLevel[slot] == 0x3FF;
}

// EnvelopeOut without an inverted SSG-EG half (settled) or the test register (quiet).
[[gnu::always_inline]] inline void SettledEnvelopeOut(YmState& s, uint32_t slot, uint32_t ch) {
  const uint32_t am = s.RegAm[slot] ? static_cast<uint32_t>(s.LfoAm >> kYmAmShift[s.RegAms[ch]]) : 0;
  uint32_t level = (s.EgLevel[slot] & 0x3FFu) + am;
  if (!(s.RegCh3Mode == 2 && ch == 2)) level += static_cast<uint32_t>(s.RegTl[slot]) << 3;
  s.EgOut[slot] = static_cast<uint16_t>(level > 0x3FF ? 0x3FF : level);
}

// Slot n's envelope from its key-on latch to its level update, all at once: the events the
// chip spreads over cycles n, n+1 and n+2 touch only this slot and values fixed for the sample.
// Slots 22 and 23 stop where the sample ends (their later events open the next sample).
// True when the slot took the idle branch (its level, state and key as they were).
[[gnu::always_inline]] inline bool QuietEnvelope(YmState& s, YmCache& k, uint32_t slot,
                                                 uint32_t ch, uint64_t speed) {
  s.EgKonLatch[slot] = s.KonMode[slot];
  s.EgKonCsm[slot] = 0;
  if (ch == 2 && s.KonCsm) {
    s.EgKonLatch[slot] = 1;
    s.EgKonCsm[slot] = 1;
  }
  if ((speed & SpeedYmEnvelopeIdle) && slot < 22 && EnvelopeSettled(s, slot) &&
      EnvelopeIdle(s, slot, ch)) {
    // No step outside the global counter's tick samples; on those, none at this rate either,
    // or none that moves a released envelope from the floor (SpeedYmReleasedFloor: Adsr keeps
    // a released slot at 0x3FF whatever its step).
    const bool still = s.EgQuotient != 2 || ReleasedFloor(s, slot, speed) || [&] {
      const YmRateSel r = RateSelect(s, slot, SlotFreq(s, slot).Kcode);
      return RateStep(s, r.Rate, r.Ksv).Inc == 0;
    }();
    if (still) {
      // Nothing but the output level (AM moves with the LFO) can change this sample.
      QuietIncrement(s, k, slot, speed);
      SettledEnvelopeOut(s, slot, ch);
      return true;
    }
  }
  StepSsg(s, slot);
  QuietIncrement(s, k, slot, speed);
  const YmRateSel r = RateSelect(s, slot, SlotFreq(s, slot).Kcode);
  if (slot == 23) return false;
  EnvelopeOut(s, slot, r.Am, s.RegTl[slot]);
  const YmStep step = RateStep(s, r.Rate, r.Ksv);
  if (slot == 22) {
    s.EgInc = step.Inc;
    s.EgRateMax = step.RateMax;
    return false;
  }
  Adsr(s, slot, step.Inc, step.RateMax, s.RegTl[slot], s.RegSl[slot]);
  return false;
}

// Bit r: RateStep gives a step above 0 at (clamped) rate r of a rate register above 0, on a
// tick sample: below 48 the rate's group of four (r >> 2) plus the locked shift selects all four
// (sum 12), the upper two (13) or the odd two (14); from 48 on every rate steps.
inline uint64_t TickSteps(const YmState& s) {
  uint64_t steps = 0xFFFFull << 48;
  const uint32_t lock = s.EgShiftLock;
  static constexpr uint64_t kGroup[3] = {0xF, 0xC, 0xA};  // sums 12, 13, 14
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t group = (12 + k - lock) & 15;  // (group + lock) & 15 == 12 + k
    if (group < 12) steps |= kGroup[k] << (4 * group);
  }
  return steps;
}

// The envelope pass of a quiet sample: every slot's QuietEnvelope in slot order (no slot's
// reads another's), the held slots of a run left at their fixed point.
[[gnu::always_inline]] inline void QuietEnvelopes(YmState& s, YmCache& k, uint64_t speed,
                                                  YmHeldEnvelopes* run) {
  uint32_t held = run ? run->Slots : 0;
  if (held) {
    if (s.EgQuotient == 2 && (held & run->Ticks)) {
      // A held slot leaves when the tick steps it: RateStep's step is above 0 for the rates
      // (2 * rate + key scaling, at most 63) of this mask.
      const uint64_t steps = TickSteps(s);
      uint32_t stepped = 0;
      for (uint32_t m = held & run->Ticks; m; m &= m - 1) {
        const uint32_t slot = static_cast<uint32_t>(__builtin_ctz(m));
        stepped |= static_cast<uint32_t>((steps >> run->Rate2[slot]) & 1) << slot;
      }
      held &= ~stepped;
    }
    // Vibrato moves the increments of the channels with a PMS above 0, AM the output levels of
    // the slots with AM on (slot 23's comes with the next sample's cycle 0).
    if (s.LfoPm != run->LfoPm) {
      for (uint32_t m = held & run->Vibrato; m; m &= m - 1)
        QuietIncrement(s, k, static_cast<uint32_t>(__builtin_ctz(m)), speed);
    }
    if (s.LfoAm != run->LfoAm) {
      for (uint32_t m = held & run->Tremolo & ~(1u << 23); m; m &= m - 1) {
        const uint32_t slot = static_cast<uint32_t>(__builtin_ctz(m));
        SettledEnvelopeOut(s, slot, slot % 6);
      }
    }
    if ((held >> 22) & 1) {
      // Slot 22's step for the next sample's cycle 0, at the rate it holds.
      const YmStep step = RateStep(s, run->Rate22, run->Ksv22);
      s.EgInc = step.Inc;
      s.EgRateMax = step.RateMax;
    }
  }
  uint32_t next = held, ticks = run ? run->Ticks : 0;
  for (uint32_t m = ~held & 0xFFFFFFu; m; m &= m - 1) {
    const uint32_t slot = static_cast<uint32_t>(__builtin_ctz(m));
    const uint32_t ch = slot % 6;
    if (QuietEnvelope(s, k, slot, ch, speed) && run && !(ch == 2 && s.RegCh3Mode == 2)) {
      const YmRateSel r = RateSelect(s, slot, SlotFreq(s, slot).Kcode);
      next |= 1u << slot;
      if (r.Rate != 0 && !ReleasedFloor(s, slot, speed)) {
        const uint32_t rate2 = (static_cast<uint32_t>(r.Rate) << 1) + r.Ksv;
        run->Rate2[slot] = static_cast<uint8_t>(rate2 > 63 ? 63 : rate2);
        ticks |= 1u << slot;
      } else {
        ticks &= ~(1u << slot);
      }
    } else if (slot >= 22 && run && EnvelopeSettled(s, slot) && EnvelopeIdle(s, slot, ch)) {
      // Slots 22 and 23 (channels 5 and 6, never CSM's) finish their envelope in the next
      // sample's cycles 0 and 1: held, that level stage is skipped where it is a fixed point
      // (no step, or any on the floor); their other stages run here and at the sample's close.
      if (slot == 22) {
        const YmRateSel r = RateSelect(s, slot, SlotFreq(s, slot).Kcode);
        run->Rate22 = r.Rate;
        run->Ksv22 = r.Ksv;
      }
      next |= 1u << slot;
      ticks &= ~(1u << slot);
    }
  }
  if (run) {
    run->Slots = next;
    run->Ticks = ticks;
    run->LfoAm = s.LfoAm;
    run->LfoPm = s.LfoPm;
  }
}

// ---- Quiet samples channel by channel (SpeedYmChannelOrder) ----
//
// On the operator side no channel reads another's values: a slot's modulation input, its sine
// lookup and the accumulator read only their own channel's outputs, feedback and S2 history. So
// a quiet sample's operator side can run channel by channel, each channel's events in their own
// cycle order and its algorithm's connections fixed at compile time. What the channels share is
// when they read the envelope's and the phase's values: cycles 0-4 look up slots 19-23 (S4 of
// channels 2-6) and step their phases before the sample's envelope pass, every other lookup and
// step comes after it. The DAC's windows at cycles 0, 4 and 8 show channels 2, 6 and 4 before
// their S1 hands the accumulator's total over (cycles 7, 11 and 9); those at cycles 12, 16 and 20
// show channels 1, 5 and 3 after it (cycles 6, 10 and 8).

// QuietFm's sine lookup (test bits clear), exact at every attenuation.
[[gnu::always_inline]] inline int32_t QuietLookup(int32_t mod, uint32_t phase, uint32_t egOut) {
  const uint32_t p = (static_cast<uint32_t>(mod) + (phase >> 10)) & 0x3FF;
  return YmExpSigned[YmLogSinWave[p] + (egOut << 2)];
}

// StepModulation's input for an operator fed by `Route`, from S1's two last outputs, S2's last
// and the operator two slots before (S1 takes it as feedback, the others halved).
template <uint8_t Route, bool kS1>
[[gnu::always_inline]] inline int32_t QuietMod(int32_t s1, int32_t s1Prev, int32_t s2, int32_t prev,
                                               uint32_t fb) {
  int32_t mod = 0;
  if constexpr ((Route & kYmFromS1) != 0) mod += s1;
  if constexpr ((Route & kYmFromS1Prev) != 0) mod += s1Prev;
  if constexpr ((Route & kYmFromS2) != 0) mod += s2;
  if constexpr ((Route & kYmFromPrev) != 0) mod += prev;
  if constexpr (kS1) {
    return fb ? mod >> (10 - fb) : 0;
  } else {
    return mod >> 1;
  }
}

// StepAccumulator's addition (test bits clear): a carrier's output, 9 bits, clamped.
template <bool kCarrier>
[[gnu::always_inline]] inline int32_t QuietAdd(int32_t acc, int32_t out) {
  int32_t sum = acc + (kCarrier ? out >> 5 : 0);
  if (__builtin_expect(static_cast<uint32_t>(sum + 256) > 511, 0)) sum = sum > 255 ? 255 : -256;
  return sum;
}

// Channel ch's operator side after the envelope pass, cycles ch ... ch + 18 (and channel 1's S4
// at cycle 23), with algorithm Alg's connections.
template <uint32_t Alg>
[[gnu::always_inline]] inline void QuietChannel(YmState& s, uint32_t ch) {
  constexpr uint8_t r1 = kYmRoute[0][Alg], r3 = kYmRoute[1][Alg];
  constexpr uint8_t r2 = kYmRoute[2][Alg], r4 = kYmRoute[3][Alg];
  const uint32_t fb = s.RegFb[ch];
  int32_t s1 = s.FmOp1[ch][0], s1Prev = s.FmOp1[ch][1], s2 = s.FmOp2[ch];
  int32_t acc = s.ChAcc[ch];
  // Cycle ch: S4's output into the sum, S3's input.
  const int32_t o4 = s.FmOut[ch + 18];
  acc = QuietAdd<(r4 & kYmCarrier) != 0>(acc, o4);
  const int32_t m3 = QuietMod<r3, false>(s1, s1Prev, s2, o4, fb);
  // Cycle ch + 5: S1's lookup; ch + 6: the total to the DAC, the sum restarts with S1, S2's
  // input, S1's history.
  const int32_t o1 = QuietLookup(s.FmMod[ch], s.PgPhase[ch], s.EgOut[ch]);
  s.ChOut[ch] = static_cast<int16_t>(acc);
  acc = QuietAdd<(r1 & kYmCarrier) != 0>(0, o1);
  const int32_t m2 = QuietMod<r2, false>(s1, s1Prev, s2, o1, fb);
  s1Prev = s1;
  s1 = o1;
  // Cycle ch + 11: S3's lookup; ch + 12: its output into the sum, S4's input.
  const int32_t o3 = QuietLookup(m3, s.PgPhase[ch + 6], s.EgOut[ch + 6]);
  acc = QuietAdd<(r3 & kYmCarrier) != 0>(acc, o3);
  const int32_t m4 = QuietMod<r4, false>(s1, s1Prev, s2, o3, fb);
  // Cycle ch + 17: S2's lookup; ch + 18: its output into the sum, S1's input for the next
  // sample, S2's history.
  const int32_t o2 = QuietLookup(m2, s.PgPhase[ch + 12], s.EgOut[ch + 12]);
  acc = QuietAdd<(r2 & kYmCarrier) != 0>(acc, o2);
  const int32_t m1 = QuietMod<r1, true>(s1, s1Prev, s2, o2, fb);
  s2 = o2;
  s.FmOut[ch] = static_cast<int16_t>(o1);
  s.FmOut[ch + 6] = static_cast<int16_t>(o3);
  s.FmOut[ch + 12] = static_cast<int16_t>(o2);
  s.FmMod[ch] = static_cast<int16_t>(m1);
  s.FmMod[ch + 6] = static_cast<int16_t>(m3);
  s.FmMod[ch + 12] = static_cast<int16_t>(m2);
  s.FmMod[ch + 18] = static_cast<int16_t>(m4);
  s.FmOp1[ch][0] = static_cast<int16_t>(s1);
  s.FmOp1[ch][1] = static_cast<int16_t>(s1Prev);
  s.FmOp2[ch] = static_cast<int16_t>(s2);
  s.ChAcc[ch] = static_cast<int16_t>(acc);
  // Cycle 23: channel 1's S4 (the other channels' come at cycles 0-4 of the next sample).
  if (ch == 0) s.FmOut[18] = static_cast<int16_t>(QuietLookup(m4, s.PgPhase[18], s.EgOut[18]));
}

// QuietDacWindow for the six windows of a sample at once, those of cycles 0, 4 and 8 on the
// channel values `early` (channels 2, 6 and 4 as they were before the channel pass).
template <bool Ym2612Dac>
[[gnu::always_inline]] inline void QuietDacWindows(YmState& s, const int16_t* early) {
  static constexpr uint8_t kChannel[6] = {1, 5, 3, 0, 4, 2};
  // Without branches: the sign of a sound is no pattern to predict. On the YM2612 a window adds
  // its sign's offset on three cycles and, on each side, the level shown (or the offset where
  // the pan bit is off) on the fourth: 12 * sign, plus 3 * (shown - sign) where the side is on.
  int32_t signs = 0, sumL = 0, sumR = 0, outL = 0, outR = 0;
  for (uint32_t w = 0; w < 6; ++w) {
    const uint32_t ch = kChannel[w];
    int32_t out = w < 3 ? early[w] : s.ChOut[ch];
    if (w == 1 && s.RegDacOn) out = static_cast<int32_t>(static_cast<uint32_t>(s.RegDac) << 23) >> 23;
    const int32_t panL = -static_cast<int32_t>(s.RegPanL[ch] != 0);  // all ones when on
    const int32_t panR = -static_cast<int32_t>(s.RegPanR[ch] != 0);
    if constexpr (Ym2612Dac) {
      const int32_t neg = out >> 31;  // -1 or 0
      const int32_t sign = neg | 1;
      const int32_t shown = out - neg;  // the level shown, less the sign
      signs += sign;
      sumL += shown & panL;
      sumR += shown & panR;
      outL = 3 * (sign + (shown & panL));
      outR = 3 * (sign + (shown & panR));
    } else {
      outL = out & panL;
      outR = out & panR;
      sumL += outL;
      sumR += outR;
    }
  }
  // The last window, channel 3's, is what the DAC holds at the sample's end.
  s.ChLock = s.ChOut[2];
  s.ChLockL = s.RegPanL[2];
  s.ChLockR = s.RegPanR[2];
  s.OutL = static_cast<int16_t>(outL);
  s.OutR = static_cast<int16_t>(outR);
  if constexpr (Ym2612Dac) {
    s.SumL += 12 * signs + 3 * sumL;
    s.SumR += 12 * signs + 3 * sumR;
  } else {
    s.SumL += 3 * sumL;
    s.SumR += 3 * sumR;
  }
}

// StepPhaseMask and StepPhaseStep (test bits clear) for slots first ... end - 1, the masks from
// slot `masked` on (a slot's mask comes a cycle before its step).
[[gnu::always_inline]] inline void QuietPhases(YmState& s, uint32_t first, uint32_t end,
                                               uint32_t masked) {
  uint64_t resets[3];
  std::memcpy(resets, s.PgReset, sizeof resets);
  if ((resets[0] | resets[1] | resets[2]) == 0) {
    for (uint32_t slot = first; slot < end; ++slot)
      s.PgPhase[slot] = (s.PgPhase[slot] + s.PgInc[slot]) & 0xFFFFF;
    return;
  }
  for (uint32_t slot = first; slot < end; ++slot) {
    if (s.PgReset[slot] && slot >= masked) s.PgInc[slot] = 0;
    s.PgPhase[slot] = ((s.PgReset[slot] ? 0 : s.PgPhase[slot]) + s.PgInc[slot]) & 0xFFFFF;
  }
}

void QuietChannels(YmState& s, uint32_t dead) {
  for (uint32_t ch = 0; ch < 6; ++ch) {
    if ((dead >> ch) & 1) continue;
    switch (s.RegAlg[ch]) {
      case 0: QuietChannel<0>(s, ch); break;
      case 1: QuietChannel<1>(s, ch); break;
      case 2: QuietChannel<2>(s, ch); break;
      case 3: QuietChannel<3>(s, ch); break;
      case 4: QuietChannel<4>(s, ch); break;
      case 5: QuietChannel<5>(s, ch); break;
      case 6: QuietChannel<6>(s, ch); break;
      default: QuietChannel<7>(s, ch); break;
    }
  }
}

// Busy counting on over a sample without new bytes.
void QuietBusy(YmState& s) {
  uint32_t busy = s.IoBusy, run = s.IoBusyRun, cnt = s.IoBusyCnt;  // in registers
  for (uint32_t i = 0; i < 24 && (busy | run); ++i) {
    busy = run;
    cnt += run;
    run = run && !(cnt >> 5);
    cnt &= 0x1F;
  }
  s.IoBusy = static_cast<uint8_t>(busy);
  s.IoBusyRun = static_cast<uint8_t>(run);
  s.IoBusyCnt = static_cast<uint16_t>(cnt);
}

// Cycle 0's envelope clock, the LFO read for this sample and its step.
void QuietLfoStep(YmState& s) {
  StepEgClock(s, 0);
  StepLfoRead(s, 0);
  const uint8_t period = kYmLfoPeriod[s.RegLfoRate];
  if ((s.LfoQuotient & period) == period) {
    s.LfoQuotient = 0;
    ++s.LfoCnt;
  }
  s.LfoCnt &= s.RegLfoMask;
}

// Cycle 1's envelope clock, the timers of cycles 1-3 (and CSM's key on), and the envelope
// clock's bit search that starts at cycle 13 and tests one bit a cycle up to bit 10 by cycle 23.
// StepEgClock's cycles 1-23 with the test register clear, at once: the counter's two additions
// (cycle 1 and cycle 13, the second adding the first's carry) and the bit search from cycle 13
// (that from cycle 1 ends there unread).
void QuietEgClock(YmState& s) {
  if (s.EgQuotient == 2) {
    s.EgShiftLock = s.EgCycleStop ? 0 : static_cast<uint8_t>(s.EgShift + 1);
    s.EgTimerLowLock = s.EgTimer & 3;
  }
  const uint32_t q = (s.EgQuotient + 1u) % 3;
  s.EgQuotient = static_cast<uint8_t>(q);
  uint32_t t = s.EgTimer + (s.EgTimerCarry | (q >> 1));
  t = (t & 0xFFF) + (t >> 12);
  s.EgTimerCarry = static_cast<uint8_t>(t >> 12);
  s.EgTimer = static_cast<uint16_t>(t & 0xFFF);
  const uint32_t bits = s.EgTimer & 0x7FFu;
  s.EgShift = static_cast<uint8_t>(bits ? __builtin_ctz(bits) : 0);
  s.EgCycleStop = bits == 0;
  s.EgCycle = 10;
}

// StepTimers over cycles 1-3 with the test register clear and no reset pending, at once: only
// cycle 1 counts, so only its step can overflow (cycles 2 and 3 load or keep a value of at most
// 10 or 8 bits); cycle 2 takes the run bits' rises; cycle 3 settles the load latch.
void QuietTimers(YmState& s) {
  const uint32_t ctl = s.RegTimerCtl;
  {
    const uint32_t ovf0 = s.TmAOverflow, lock0 = s.TmALoadLock;
    const uint32_t t1 = (s.TmALoadLatch ? s.RegTimerA : s.TmACnt) + lock0;
    const uint32_t ovf1 = t1 >> 10;
    const uint32_t run = ctl & 1;
    const uint32_t load2 = ovf1 | (static_cast<uint32_t>(lock0 == 0) & run);
    s.TmALoadLock = static_cast<uint8_t>(run);
    s.KonCsm = static_cast<uint8_t>(s.RegCh3Mode == 2 ? load2 : 0);
    s.TmAFlag = static_cast<uint8_t>(s.TmAFlag | ((ovf0 | ovf1) & (ctl >> 2) & 1));
    s.TmACnt = static_cast<uint16_t>((load2 | ovf0) ? s.RegTimerA : (t1 & 0x3FF));
    s.TmALoadLatch = 0;
    s.TmAOverflow = 0;
  }
  {
    const uint32_t ovf0 = s.TmBOverflow, lock0 = s.TmBLoadLock;
    const uint32_t sub = s.TmBSub + 1u;
    const uint32_t t1 = (s.TmBLoadLatch ? s.RegTimerB : s.TmBCnt) + (sub == 16 && lock0);
    const uint32_t ovf1 = t1 >> 8;
    const uint32_t run = (ctl >> 1) & 1;
    const uint32_t load2 = ovf1 | (static_cast<uint32_t>(lock0 == 0) & run);
    s.TmBSub = static_cast<uint8_t>(sub & 15);
    s.TmBLoadLock = static_cast<uint8_t>(run);
    s.TmBFlag = static_cast<uint8_t>(s.TmBFlag | ((ovf0 | ovf1) & (ctl >> 3) & 1));
    s.TmBCnt = static_cast<uint8_t>((load2 | ovf0) ? s.RegTimerB : (t1 & 0xFF));
    s.TmBLoadLatch = 0;
    s.TmBOverflow = 0;
  }
}

void QuietClocks(YmState& s) {
  if (!s.RegTest21 && !s.TmAResetPending && !s.TmBResetPending) {
    QuietEgClock(s);
    QuietTimers(s);
    return;
  }
  StepEgClock(s, 1);
  {
    // On a copy the compiler keeps in registers, written back once.
    YmStatusView t{s.RegTimerA,       s.TmACnt,       s.RegTest21,       s.RegTimerCtl,
                   s.RegCh3Mode,      s.RegTimerB,    s.TmAOverflow,     s.TmAFlag,
                   s.TmALoadLock,     s.TmALoadLatch, s.TmAResetPending, s.TmBCnt,
                   s.TmBOverflow,     s.TmBFlag,      s.TmBLoadLock,     s.TmBLoadLatch,
                   s.TmBResetPending, s.TmBSub,       s.KonCsm};
    StepTimers(t, 1);
    StepTimers(t, 2);
    StepTimers(t, 3);
    s.TmACnt = t.TmACnt;
    s.TmAOverflow = t.TmAOverflow;
    s.TmAFlag = t.TmAFlag;
    s.TmALoadLock = t.TmALoadLock;
    s.TmALoadLatch = t.TmALoadLatch;
    s.TmAResetPending = t.TmAResetPending;
    s.TmBCnt = t.TmBCnt;
    s.TmBOverflow = t.TmBOverflow;
    s.TmBFlag = t.TmBFlag;
    s.TmBLoadLock = t.TmBLoadLock;
    s.TmBLoadLatch = t.TmBLoadLatch;
    s.TmBResetPending = t.TmBResetPending;
    s.TmBSub = t.TmBSub;
    s.KonCsm = t.KonCsm;
  }
  StepEgClock(s, 13);
  if (s.EgCycleStop && (s.EgTimer & 0x7FE)) {
    s.EgShift = static_cast<uint8_t>(__builtin_ctz(s.EgTimer & 0x7FE));
    s.EgCycleStop = 0;
  }
  s.EgCycle = 10;
}

// What cycle 23 leaves in the pipeline, for the quiet and the idle samples alike: slot 23's
// rate, key scaling and AM, the TL/SL delay holding slots 23 and 22, slot 0's frequency, the
// LFO's sample step; then the sample's 24 cycles are counted.
void CloseSample(YmState& s) {
  const YmFreq f23 = SlotFreq(s, 23);
  const YmRateSel r23 = RateSelect(s, 23, f23.Kcode);
  s.EgRate = r23.Rate;
  s.EgKsv = r23.Ksv;
  s.EgLfoAm = r23.Am;
  s.EgTl[0] = s.RegTl[23];
  s.EgTl[1] = s.RegTl[22];
  s.EgSl[0] = s.RegSl[23];
  s.EgSl[1] = s.RegSl[22];
  const YmFreq f0 = SlotFreq(s, 0);
  s.PgFnum = f0.Fnum;
  s.PgBlock = f0.Block;
  s.PgKcode = f0.Kcode;
  ++s.LfoQuotient;
  s.LfoStep = 1;
  s.Cycle += 24;
}

template <bool Ym2612Dac>
void QuietSample(YmState& s, YmCache& k, uint64_t speed, const QuietBytes* bytes) {
  YmHeldEnvelopes* run = nullptr;
  if (speed & SpeedYmEnvelopeRuns) {
    // The held slots hold from the last quiet sample to this one, if nothing ran between.
    run = &k.Held;
    if (!k.Valid || run->At != s.Cycle) {
      run->Slots = run->Ticks = 0;
      run->Dead = 0;
      uint32_t vibrato = 0, tremolo = 0;
      for (uint32_t slot = 0; slot < 24; ++slot) {
        vibrato |= static_cast<uint32_t>(s.RegPms[slot % 6] != 0) << slot;
        tremolo |= static_cast<uint32_t>(s.RegAm[slot] != 0) << slot;
      }
      run->Vibrato = vibrato;
      run->Tremolo = tremolo;
    }
  }
  if (!k.Valid) {
    std::memset(k.Key, 0xFF, sizeof k.Key);
    k.Valid = 1;
  }
  // A strobe from the last cycle leaves the pipeline; a settling byte counts on.
  s.IoAddrPipe = s.IoDataPipe = 0;
  s.IoSettle = static_cast<uint8_t>(s.IoSettle > 24 ? s.IoSettle - 24 : 0);
  if (bytes) {
    // Busy starts at each data byte; the DAC's window sees the level its bytes before it set.
    uint32_t busy = s.IoBusy, busyRun = s.IoBusyRun, cnt = s.IoBusyCnt;  // in registers
    const uint32_t edges = bytes->DataEdges;
    for (uint32_t i = 0; i < 24; ++i) {
      busy = busyRun;
      cnt += busyRun;
      busyRun = (busyRun && !(cnt >> 5)) || ((edges >> i) & 1);
      cnt &= 0x1F;
    }
    s.IoBusy = static_cast<uint8_t>(busy);
    s.IoBusyRun = static_cast<uint8_t>(busyRun);
    s.IoBusyCnt = static_cast<uint16_t>(cnt);
    s.RegDac = bytes->DacWindow;
  }
  // Busy counts on without new writes.
  if (!bytes) QuietBusy(s);
  // Cycle 0: the last events of the previous sample's slots 22 and 23, from the pipeline values
  // it left; the envelope clock's bit search; the LFO read for this sample and its step. A held
  // slot's level stage is a fixed point at no step, or at any on the floor (YmHeldEnvelopes).
  const uint32_t held = run ? run->Slots : 0;
  if (((held >> 22) & 1) && (s.EgInc == 0 || ReleasedFloor(s, 22, speed))) {
  } else {
    Adsr(s, 22, s.EgInc, s.EgRateMax, s.EgTl[1], s.EgSl[1]);
    if (run) run->Slots &= ~(1u << 22);
  }
  EnvelopeOut(s, 23, s.EgLfoAm, s.EgTl[0]);
  const YmStep step23 = RateStep(s, s.EgRate, s.EgKsv);
  QuietLfoStep(s);
  // Cycle 1: slot 23's level; the envelope clock; cycles 1-3: the timers (and CSM's key on).
  if (((held >> 23) & 1) && (step23.Inc == 0 || ReleasedFloor(s, 23, speed))) {
  } else {
    Adsr(s, 23, step23.Inc, step23.RateMax, s.EgTl[0], s.EgSl[0]);
    if (run) run->Slots &= ~(1u << 23);
  }
  QuietClocks(s);
  // Cycles 0-4 on the operator side finish the previous sample's slots 19-23 (slot 0's
  // increment mask at cycle 4 waits for its envelope).
  // Cycles 0-4 look up slots 19-23 at the attenuations the previous sample left; cycles 5-23
  // slots 0-18 at those this sample's envelope pass gives.
  // A channel the last quiet sample of the run left dead is still all zeros (nothing wrote its
  // operator side since).
  uint32_t dead = 0;
  if (speed & SpeedYmSilentChannels) {
    const uint32_t known = run ? run->Dead : 0;
    dead = known | DeadChannels(s, ~known & 0x3Fu);
  }
  if (dead) dead = StillSilent(s, dead, 19, 5);
  if (speed & SpeedYmChannelOrder) {
    // The DAC's windows at cycles 0, 4 and 8 take channels 2, 6 and 4 before the pass.
    const int16_t early[3] = {s.ChOut[1], s.ChOut[5], s.ChOut[3]};
    // Cycles 0-4: S4 of channels 2-6, looked up, their phases masked (20-23) and stepped.
    for (uint32_t slot = 19; slot < 24; ++slot)
      if (!((dead >> (slot - 18)) & 1))
        s.FmOut[slot] = static_cast<int16_t>(QuietLookup(s.FmMod[slot], s.PgPhase[slot], s.EgOut[slot]));
    QuietPhases(s, 19, 24, 20);
    QuietEnvelopes(s, k, speed, run);
    if (dead) dead = StillSilent(s, dead, 0, 19);
    QuietChannels(s, dead);
    // Cycles 4-23: slots 0-19 masked, slots 0-18 stepped, each after its lookup.
    QuietPhases(s, 0, 19, 0);
    if (s.PgReset[19]) s.PgInc[19] = 0;
    QuietDacWindows<Ym2612Dac>(s, early);
  } else {
    QuietFmCycles<Ym2612Dac, 0>(s, speed, dead, std::make_integer_sequence<uint32_t, 4>{});
    QuietFm<Ym2612Dac>(s, 4, speed, dead);
    StepPhaseStep<false>(s, 4);
    QuietEnvelopes(s, k, speed, run);
    StepPhaseMask(s, 4);
    if (dead) dead = StillSilent(s, dead, 0, 19);
    QuietFmCycles<Ym2612Dac, 5>(s, speed, dead, std::make_integer_sequence<uint32_t, 19>{});
  }
  CloseSample(s);
  if (run) {
    run->At = s.Cycle;
    run->Dead = static_cast<uint8_t>(dead);
  }
  if (bytes) {
    // The bus interface as the last byte left it.
    s.RegDac = bytes->DacEnd;
    s.IoData9 = bytes->Data9;
    s.IoAddr = bytes->Addr;
    s.IoModeAddr = bytes->ModeAddr;
    s.IoFmData = bytes->FmData;
    s.IoFmAddr = bytes->FmAddr;
    s.IoHeld = bytes->Held;
    s.IoSettle = bytes->Settle;
    s.IoAddrPipe = bytes->AddrPipe;
    s.IoDataPipe = bytes->DataPipe;
  }
}

// ---- Idle samples ----
//
// A chip none of whose 24 operators sounds or can start to without a key on (SpeedYmIdleChip):
// each slot keyed off and latched off, released at full attenuation (0x3FF in and out), no
// phase reset pending, SSG-EG off with no state left, CSM mode off; every operator output,
// modulation input, feedback and S2 history, accumulator and channel output 0; the DAC off, or
// on in its own window (SpeedYmIdleDac), where channel 6's zeros are not heard anyway.
// Such a slot's envelope stages leave it where it is (Adsr's release at the floor, EnvelopeOut
// clamped at 0x3FF, StepSsg with SSG-EG off), every sine lookup gives 0 and every channel sums
// zeros, so a sample changes only the phase counters (each by its increment, the increment
// worked out as the quiet path does), the envelope clock and slot 22's step in the pipeline,
// the LFO, the timers and busy; the DAC shows the six zero channels, or five and its level.
inline bool ChipIdle(const YmState& s, uint64_t speed = SpeedUps) {
  if ((s.RegDacOn && !(speed & SpeedYmIdleDac)) || s.KonCsm || s.RegCh3Mode == 2)
    return false;  // CSM: timer A keys on
  // A sounding chip fails here, at its first audible or keyed slot.
  for (uint32_t i = 0; i < 24; ++i)
    if ((s.EgOut[i] ^ 0x3FFu) | s.KonMode[i]) return false;
  uint32_t any = 0;
  for (uint32_t i = 0; i < 24; ++i) {
    any |= s.KonMode[i] | s.EgKon[i] | s.EgKonLatch[i] | s.EgKonCsm[i] | s.PgReset[i] |
           (s.RegSsg[i] & 8) | s.EgSsgOn[i] | s.EgSsgDir[i] | s.EgSsgInv[i] | s.EgSsgPgReset[i] |
           s.EgSsgRepeat[i] | s.EgSsgHoldUp[i] | (s.EgState[i] ^ kRelease) |
           (s.EgLevel[i] ^ 0x3FFu) | (s.EgOut[i] ^ 0x3FFu) | static_cast<uint16_t>(s.FmOut[i]) |
           static_cast<uint16_t>(s.FmMod[i]);
  }
  for (uint32_t ch = 0; ch < 6; ++ch) {
    any |= static_cast<uint16_t>(s.FmOp1[ch][0] | s.FmOp1[ch][1] | s.FmOp2[ch] | s.ChAcc[ch] |
                                 s.ChOut[ch]);
  }
  return any == 0;
}

// Busy over a sample whose data bytes (bit n: one at cycle n) each start it.
void QuietBusyEdges(YmState& s, uint32_t dataEdges) {
  for (uint32_t i = 0; i < 24; ++i) {
    s.IoBusy = s.IoBusyRun;
    s.IoBusyCnt = static_cast<uint16_t>(s.IoBusyCnt + s.IoBusyRun);
    s.IoBusyRun = (s.IoBusyRun && !(s.IoBusyCnt >> 5)) || ((dataEdges >> i) & 1);
    s.IoBusyCnt &= 0x1F;
  }
}

// The DAC's level and the bus interface as a sample's last byte left them.
void QuietBytesLeave(YmState& s, const QuietBytes& b) {
  s.RegDac = b.DacEnd;
  s.IoData9 = b.Data9;
  s.IoAddr = b.Addr;
  s.IoModeAddr = b.ModeAddr;
  s.IoFmData = b.FmData;
  s.IoFmAddr = b.FmAddr;
  s.IoHeld = b.Held;
  s.IoSettle = b.Settle;
  s.IoAddrPipe = b.AddrPipe;
  s.IoDataPipe = b.DataPipe;
}

// One idle sample: QuietSample's order with the fixed points left out. Its bytes, if any, are
// QuietSample's (address bytes, DAC levels and inert data: SpeedYmIdleDac), which leave the
// chip idle: they start busy, set the level the DAC's window shows, and leave the interface.
template <bool Ym2612Dac>
void IdleSample(YmState& s, YmCache& k, uint64_t speed, const QuietBytes* bytes = nullptr) {
  if (!k.Valid) {
    std::memset(k.Key, 0xFF, sizeof k.Key);
    k.Valid = 1;
  }
  s.IoAddrPipe = s.IoDataPipe = 0;
  s.IoSettle = static_cast<uint8_t>(s.IoSettle > 24 ? s.IoSettle - 24 : 0);
  if (bytes) {
    QuietBusyEdges(s, bytes->DataEdges);
    s.RegDac = bytes->DacWindow;
  } else {
    QuietBusy(s);
  }
  QuietLfoStep(s);
  QuietClocks(s);
  // The DAC's six windows, each on a channel at 0.
  for (uint32_t c = 0; c < 24; c += 4) QuietDacWindow<Ym2612Dac>(s, c);
  // Cycles 0-4 step slots 19-23 by the increments the last sample left; the envelope pass then
  // sets every increment, and cycles 5-23 step slots 0-18 by theirs.
  for (uint32_t slot = 19; slot < 24; ++slot)
    s.PgPhase[slot] = (s.PgPhase[slot] + s.PgInc[slot]) & 0xFFFFF;
  for (uint32_t slot = 0; slot < 24; ++slot) QuietIncrement(s, k, slot, speed);
  for (uint32_t slot = 0; slot < 19; ++slot)
    s.PgPhase[slot] = (s.PgPhase[slot] + s.PgInc[slot]) & 0xFFFFF;
  {
    // Slot 22's step, which the pipeline carries into the next sample.
    const YmRateSel r22 = RateSelect(s, 22, SlotFreq(s, 22).Kcode);
    const YmStep step = RateStep(s, r22.Rate, r22.Ksv);
    s.EgInc = step.Inc;
    s.EgRateMax = step.RateMax;
  }
  CloseSample(s);
  if (bytes) QuietBytesLeave(s, *bytes);
}

// ---- Idle runs ----
//
// n idle samples at once (SpeedYmIdleRuns). An idle sample's only moving parts are counters
// whose course over n samples is known in closed form while no byte arrives: the phases (each
// slot's increment holds while the LFO's vibrato step does), the envelope clock (a 12-bit count
// stepped every third sample, its lowest set bit locked at the sample after), the LFO (a step
// every period samples), timer A (a count a sample) and timer B (a count every 16), each with
// its overflows' reloads and flags; busy has run out and nothing settles. Every sample is the
// same: the six zero channels' ladder offsets (five and the DAC's level with the DAC on).

// A sample start the run can fold from: busy over, no byte settling, each timer's run bit
// taken over with no load or overflow in flight, the envelope clock between its searches.
inline bool IdleFoldable(const YmState& s) {
  return !(s.IoBusy | s.IoBusyRun | s.IoSettle | s.KonCsm | s.EgTimerCarry | s.TmAOverflow |
           s.TmALoadLatch | s.TmBOverflow | s.TmBLoadLatch) &&
         s.EgCycle == 10 && s.TmALoadLock == (s.RegTimerCtl & 1) &&
         s.TmBLoadLock == ((s.RegTimerCtl >> 1) & 1);
}

// Of the n samples from one whose quotient (0, 1, 2 in turn) is q, those entered at `at`.
inline uint64_t QuotientHits(uint32_t q, uint32_t at, uint64_t n) {
  const uint64_t first = (at + 3 - q) % 3;
  return n > first ? (n - 1 - first) / 3 + 1 : 0;
}

// The envelope clock's count after `ticks` steps: its carry out of 0xFFF adds one more at the
// sample's second step (cycle 13), so 0xFFF is followed by 1.
inline uint32_t EgTimerAfter(uint32_t t, uint64_t ticks) {
  return ticks ? static_cast<uint32_t>((t + ticks - 1) % 4095 + 1) : t;
}

// A timer counting `counts` times from cnt: past its top (`top`, 1024 or 256) it reloads with
// `reload` and overflows again every top - reload counts. True when it overflowed.
inline bool TimerAfter(uint32_t& cnt, uint32_t top, uint32_t reload, uint64_t counts) {
  const uint64_t first = top - cnt;
  if (counts < first) {
    cnt += static_cast<uint32_t>(counts);
    return false;
  }
  cnt = reload + static_cast<uint32_t>((counts - first) % (top - reload));
  return true;
}

// The LFO's read of its counter at a sample's cycle 0 (StepLfoRead).
inline void LfoRead(YmState& s, uint32_t cnt) {
  s.LfoPm = static_cast<uint8_t>(cnt >> 2);
  const uint32_t am = (cnt & 0x40) ? (cnt & 0x3F) : (cnt ^ 0x3F);
  s.LfoAm = static_cast<uint8_t>(am << 1);
}

// n (at least 1) idle samples from a foldable start; returns the sample each of them makes.
template <bool Ym2612Dac>
YmSample IdleRun(YmState& s, YmCache& k, uint64_t speed, uint64_t n) {
  if (!k.Valid) {
    std::memset(k.Key, 0xFF, sizeof k.Key);
    k.Valid = 1;
  }
  s.IoAddrPipe = s.IoDataPipe = 0;
  // The envelope clock: it steps in the samples entered at quotient 1 and locks its lowest set
  // bit (bits 0-10 from the last search, bit 11 at cycle 0) and low bits in those entered at 2.
  {
    const uint32_t q0 = s.EgQuotient, t0 = s.EgTimer;
    const uint64_t locks = QuotientHits(q0, 2, n);
    if (locks) {
      const uint64_t last = (2 + 3 - q0) % 3 + 3 * (locks - 1);
      const uint32_t t = EgTimerAfter(t0, QuotientHits(q0, 1, last));
      uint32_t low;
      if (last == 0) {
        low = !s.EgCycleStop ? s.EgShift + 1u : ((t0 >> 11) & 1) ? 12u : 0u;
      } else {
        low = t ? static_cast<uint32_t>(__builtin_ctz(t)) + 1 : 0;
      }
      s.EgShiftLock = static_cast<uint8_t>(low);
      s.EgTimerLowLock = static_cast<uint8_t>(t & 3);
    }
    const uint32_t t = EgTimerAfter(t0, QuotientHits(q0, 1, n));
    s.EgTimer = static_cast<uint16_t>(t);
    s.EgQuotient = static_cast<uint8_t>((q0 + n) % 3);
    s.EgCycleStop = (t & 0x7FF) == 0;
    s.EgShift = s.EgCycleStop ? 0 : static_cast<uint8_t>(__builtin_ctz(t & 0x7FF));
  }
  // The timers: A counts once a sample, B when its prescaler passes 15.
  {
    const uint64_t countsB = (s.TmBSub + n) >> 4;
    s.TmBSub = static_cast<uint8_t>((s.TmBSub + n) & 15);
    if (s.TmALoadLock) {
      uint32_t cnt = s.TmACnt;
      if (TimerAfter(cnt, 1024, s.RegTimerA, n)) s.TmAFlag |= (s.RegTimerCtl >> 2) & 1;
      s.TmACnt = static_cast<uint16_t>(cnt);
    }
    if (s.TmBLoadLock) {
      uint32_t cnt = s.TmBCnt;
      if (TimerAfter(cnt, 256, s.RegTimerB, countsB)) s.TmBFlag |= (s.RegTimerCtl >> 3) & 1;
      s.TmBCnt = static_cast<uint8_t>(cnt);
    }
  }
  // The LFO steps in the samples entered with every bit of its period set in the quotient: the
  // first of them e1 samples on, then every period samples (the quotient restarts at 1).
  const uint32_t period = kYmLfoPeriod[s.RegLfoRate];
  const uint32_t mask = s.RegLfoMask, cnt0 = s.LfoCnt;
  uint64_t e1 = 0;
  if (s.LfoQuotient <= period) {
    e1 = period - s.LfoQuotient;
  } else {
    while (((s.LfoQuotient + e1) & period) != period) ++e1;  // uint8_t wraps: within 256
  }
  const auto stepsBefore = [&](uint64_t i) {  // LFO steps in the run's first i samples
    return i > e1 ? (i - 1 - e1) / period + 1 : 0;
  };
  // The phases, in stretches of one vibrato step: slots 0-18 step by this sample's increment,
  // slots 19-23 (cycles 0-4) by the one the sample before left.
  bool vibrato = false;
  for (uint32_t ch = 0; ch < 6; ++ch) vibrato |= s.RegPms[ch] != 0;
  vibrato &= mask != 0;
  for (uint64_t i = 0; i < n;) {
    const uint64_t before = stepsBefore(i);
    const uint32_t cnt = static_cast<uint32_t>((cnt0 + before) & mask);
    uint64_t end = n;
    if (vibrato) {
      // The step that brings the count to the next multiple of 4, and the sample after it.
      const uint64_t step = before + (4 - (cnt & 3));
      end = std::min<uint64_t>(n, e1 + (step - 1) * period + 1);
    }
    s.LfoPm = static_cast<uint8_t>(cnt >> 2);
    const uint64_t len = end - i;
    uint32_t before19[5];
    std::memcpy(before19, s.PgInc + 19, sizeof before19);
    for (uint32_t slot = 0; slot < 24; ++slot) QuietIncrement(s, k, slot, speed);
    const uint64_t times = len & 0xFFFFF;
    for (uint32_t slot = 0; slot < 19; ++slot)
      s.PgPhase[slot] = static_cast<uint32_t>((s.PgPhase[slot] + times * s.PgInc[slot]) & 0xFFFFF);
    for (uint32_t slot = 19; slot < 24; ++slot)
      s.PgPhase[slot] = static_cast<uint32_t>(
          (s.PgPhase[slot] + before19[slot - 19] + (times - 1) * s.PgInc[slot]) & 0xFFFFF);
    i = end;
  }
  LfoRead(s, static_cast<uint32_t>((cnt0 + stepsBefore(n - 1)) & mask));
  {
    const uint64_t steps = stepsBefore(n);
    s.LfoCnt = static_cast<uint8_t>((cnt0 + steps) & mask);
    // CloseSample's count of the last sample follows.
    const uint64_t quotient = steps ? n - 1 - (e1 + (steps - 1) * period) : s.LfoQuotient + n - 1;
    s.LfoQuotient = static_cast<uint8_t>(quotient);
  }
  // The DAC's six windows, each on a channel at 0: one sample's sums.
  s.SumL = s.SumR = 0;
  for (uint32_t c = 0; c < 24; c += 4) QuietDacWindow<Ym2612Dac>(s, c);
  const YmSample out{static_cast<int16_t>(s.SumL), static_cast<int16_t>(s.SumR)};
  {
    const YmRateSel r22 = RateSelect(s, 22, SlotFreq(s, 22).Kcode);
    const YmStep step = RateStep(s, r22.Rate, r22.Ksv);
    s.EgInc = step.Inc;
    s.EgRateMax = step.RateMax;
  }
  s.Cycle += 24 * (n - 1);
  CloseSample(s);
  return out;
}

// A byte on the bus: the strobe enters the interface's pipeline, acted on in this cycle.
void Present(YmState& s, uint32_t port, uint8_t value) {
  port &= 3;
  s.IoData9 = static_cast<uint16_t>(((port << 7) & 0x100) | value);
  if (port & 1) {
    s.IoDataPipe |= 1;
  } else {
    s.IoAddrPipe |= 1;
  }
}

}  // namespace

void YmReset(YmChip& chip) {
  YmTablesInit();
  const uint8_t type = chip.State.Type;
  std::memset(&chip.State, 0, sizeof chip.State);
  YmState& s = chip.State;
  s.Version = kYmStateVersion;
  s.Type = type;
  chip.Cache.Valid = 0;
  chip.Cache.Held.At = ~0ull;  // no run of held envelopes goes on across a reset or a load
  for (int i = 0; i < 24; ++i) {
    s.EgOut[i] = 0x3FF;
    s.EgLevel[i] = 0x3FF;
    s.EgState[i] = kRelease;
    s.RegMulti[i] = 1;
  }
  for (int i = 0; i < 6; ++i) {
    s.RegPanL[i] = 1;
    s.RegPanR[i] = 1;
  }
}

void YmSetType(YmChip& chip, YmType type) { chip.State.Type = static_cast<uint8_t>(type); }

size_t YmRun(YmChip& chip, uint64_t until, YmSample* out, size_t capacity) {
  YmState& s = chip.State;
  const uint64_t speed = SpeedUps;
  size_t made = 0;
  uint32_t q = 0;
  // A sample completed: its sums to the buffer (when there is one), the next sample opened.
  auto closeOutput = [&] {
    if (out) {
      out[made].L = static_cast<int16_t>(s.SumL);
      out[made].R = static_cast<int16_t>(s.SumR);
      ++made;
    }
    s.SumL = s.SumR = 0;
    ++s.Sample;
  };
  // The bytes already presented leave the queue, so that its head is the next one due.
  auto dropPresented = [&] {
    if (!q) return;
    std::memmove(s.Queue, s.Queue + q, (s.QueueCount - q) * sizeof s.Queue[0]);
    std::memset(s.Queue + (s.QueueCount - q), 0, q * sizeof s.Queue[0]);
    s.QueueCount = static_cast<uint8_t>(s.QueueCount - q);
    q = 0;
  };
  while (s.Cycle < until) {
    if ((speed & SpeedYmQuietSamples) && s.Slot == 0 && until - s.Cycle >= 24 &&
        (!out || made < capacity)) {
      dropPresented();
      QuietBytes bytes;
      const QuietBytes* with = nullptr;
      bool ready = QuietSampleReady(s, speed);
      if (!ready && (speed & SpeedYmDacBytes) && s.Slot == 0 && QuietSampleReady(s, speed, true) &&
          PlanQuietBytes(s, bytes)) {
        ready = true;
        with = &bytes;
        q = bytes.Count;  // presented by the sample
      }
      if (ready && (!with || (speed & SpeedYmIdleDac)) && (speed & SpeedYmIdleChip) &&
          ChipIdle(s, speed)) {
        // Idle samples in a run: each leaves the chip idle (no CSM key on outside CSM mode), up
        // to the next queued byte, the run's end or the buffer's; a sample with bytes alone.
        const bool ym2612 = s.Type == static_cast<uint8_t>(YmType::Ym2612);
        do {
          if (!with && (speed & SpeedYmIdleRuns) && IdleFoldable(s)) {
            // The whole run at once: it ends at the buffer's end, the run's, or the sample
            // before the next queued byte.
            uint64_t n = (until - s.Cycle) / 24;
            if (out) n = std::min<uint64_t>(n, capacity - made);
            if (s.QueueCount) n = std::min<uint64_t>(n, (s.Queue[0].Cycle - s.Cycle) / 24);
            const YmSample v = ym2612 ? IdleRun<true>(s, chip.Cache, speed, n)
                                      : IdleRun<false>(s, chip.Cache, speed, n);
            if (out) {
              std::fill(out + made, out + made + n, v);
              made += n;
            }
            s.SumL = s.SumR = 0;
            s.Sample += static_cast<uint32_t>(n);
            continue;
          }
          if (ym2612) {
            IdleSample<true>(s, chip.Cache, speed, with);
          } else {
            IdleSample<false>(s, chip.Cache, speed, with);
          }
          closeOutput();
        } while (!with && until - s.Cycle >= 24 && (!out || made < capacity) &&
                 QuietSampleReady(s, speed));
        continue;
      }
      if (ready) {
        // Quiet samples in a run, up to the first that needs the cycle path or is idle, the
        // run's end or the buffer's (a sample whose only bytes are DAC levels and address bytes
        // continues it).
        const bool ym2612 = s.Type == static_cast<uint8_t>(YmType::Ym2612);
        for (;;) {
          if (ym2612) {
            QuietSample<true>(s, chip.Cache, speed, with);
          } else {
            QuietSample<false>(s, chip.Cache, speed, with);
          }
          closeOutput();
          if (until - s.Cycle < 24 || (out && made == capacity)) break;
          dropPresented();
          with = nullptr;
          if (QuietSampleReady(s, speed)) {
            if ((speed & SpeedYmIdleChip) && ChipIdle(s)) break;
          } else if ((speed & SpeedYmDacBytes) && QuietSampleReady(s, speed, true) &&
                     PlanQuietBytes(s, bytes)) {
            if ((speed & SpeedYmIdleDac) && (speed & SpeedYmIdleChip) && ChipIdle(s, speed)) break;
            with = &bytes;
            q = bytes.Count;
          } else {
            break;
          }
        }
        continue;
      }
    }
    chip.Cache.Valid = 0;  // a cycle with the register stage may change any increment's inputs
    while (q < s.QueueCount && s.Queue[q].Cycle <= s.Cycle) {
      Present(s, s.Queue[q].Port, s.Queue[q].Value);
      ++q;
    }
    if (s.Slot == 23 && out && made == capacity) break;
    StepCycle(s);
    if (s.Slot == 0) closeOutput();
  }
  dropPresented();
  return made;
}

void YmWrite(YmChip& chip, uint64_t cycle, uint32_t port, uint8_t value) {
  YmState& s = chip.State;
  if (cycle < s.Cycle) cycle = s.Cycle;
  if (s.QueueCount == kYmQueueSize) {
    // Full: run up to this byte's cycle (the samples are lost), and one cycle more when every
    // queued byte is due at it.
    YmRun(chip, cycle, nullptr, 0);
    if (s.QueueCount == kYmQueueSize) YmRun(chip, s.Cycle + 1, nullptr, 0);
  }
  YmQueuedWrite& w = s.Queue[s.QueueCount++];
  w.Cycle = cycle;
  w.Port = static_cast<uint8_t>(port & 3);
  w.Value = value;
}

namespace {

uint8_t StatusByte(const YmState& s, uint32_t busy, uint32_t flagA, uint32_t flagB, uint32_t port) {
  const uint8_t flags = static_cast<uint8_t>((flagB << 1) | flagA);
  if ((port & 3) == 0 || s.Type == static_cast<uint8_t>(YmType::Ym3438))
    return static_cast<uint8_t>((busy << 7) | flags);
  return flags;
}

}  // namespace

uint8_t YmReadStatus(const YmChip& chip, uint32_t port) {
  const YmState& s = chip.State;
  return StatusByte(s, s.IoBusy, s.TmAFlag, s.TmBFlag, port);
}

bool YmStatusAhead(const YmChip& chip, uint64_t cycle, uint32_t port, uint8_t* status) {
  const YmState& s = chip.State;
  YmStatusView t{s.RegTimerA,       s.TmACnt,       s.RegTest21,      s.RegTimerCtl,
                 s.RegCh3Mode,      s.RegTimerB,    s.TmAOverflow,    s.TmAFlag,
                 s.TmALoadLock,     s.TmALoadLatch, s.TmAResetPending, s.TmBCnt,
                 s.TmBOverflow,     s.TmBFlag,      s.TmBLoadLock,    s.TmBLoadLatch,
                 s.TmBResetPending, s.TmBSub,       s.KonCsm};
  uint32_t busy = s.IoBusy, busyRun = s.IoBusyRun, busyCnt = s.IoBusyCnt;
  uint32_t addrPipe = s.IoAddrPipe & 3, dataPipe = s.IoDataPipe & 3;
  uint32_t data9 = s.IoData9, modeAddr = s.IoModeAddr;
  uint32_t slot = s.Slot;
  uint32_t q = 0;
  for (uint64_t c = s.Cycle; c < cycle; ++c) {
    // YmRun's presentation of the queued bytes, StepIo's strobes and busy, the timers.
    for (; q < s.QueueCount && s.Queue[q].Cycle <= c; ++q) {
      const uint32_t p = s.Queue[q].Port & 3u;
      data9 = ((p << 7) & 0x100) | s.Queue[q].Value;
      if (p & 1) {
        dataPipe |= 1;
      } else {
        addrPipe |= 1;
      }
    }
    const bool aEdge = (addrPipe & 3) == 1;
    const bool dEdge = (dataPipe & 3) == 1;
    addrPipe = (addrPipe << 1) & 3;
    dataPipe = (dataPipe << 1) & 3;
    busy = busyRun;
    busyCnt += busyRun;
    busyRun = (busyRun && !(busyCnt >> 5)) || dEdge;
    busyCnt &= 0x1F;
    StepTimers(t, slot);
    // The register stage: a byte for the test register or the timers' registers changes what
    // the timers do next, which only the chip itself can tell.
    if (dEdge && !(data9 & 0x100) && (modeAddr == 0x21 || (modeAddr >= 0x24 && modeAddr <= 0x27)))
      return false;
    if (aEdge) modeAddr = data9 & 0x1FF;
    slot = slot == 23 ? 0 : slot + 1;
  }
  *status = StatusByte(s, busy, t.TmAFlag, t.TmBFlag, port);
  return true;
}

void YmPack(const YmChip& chip, uint8_t* out) { std::memcpy(out, &chip.State, sizeof chip.State); }

bool YmUnpack(YmChip& chip, const uint8_t* in) {
  uint32_t version;
  std::memcpy(&version, in, sizeof version);
  if (version != kYmStateVersion) return false;
  YmTablesInit();
  std::memcpy(&chip.State, in, sizeof chip.State);
  chip.Cache.Valid = 0;
  chip.Cache.Held.At = ~0ull;  // no run of held envelopes goes on across a reset or a load
  return true;
}
