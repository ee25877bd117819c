| A light-gun game (Menacer or Justifier in port 2): register 0 latches the H/V counter on HL,
| register 11 enables the external interrupt, and port 2's TH is an input with its interrupt
| on (control $B0). Each frame it selects the Justifier's blue gun (TL = TR = 0), which the
| Menacer ignores, and reads the buttons; the level-2 handler takes the latched counter and
| deselects the gun, for one hit a frame.
|   0xFF0000  hits (word)    0xFF0002  the counter of the last hit (V line, H bits 8-1)
|   0xFF0004  the counter read in the next vertical blanking (the latch holds it)
|   0xFF0006  port 2's data as read with the gun selected
|   0xFF00FC  0x600DC0DE once a frame has passed
        .set    SCENE_MAIN, 1
        .set    SCENE_SR, 0x2000
        .set    HAS_EXTINT, 1
        .include "port_game.inc"

        PORT_SCENE 0x06, 0x08

extint:
        move.w  0xC00008, RESULTS + 2
        addq.w  #1, RESULTS
        move.b  #0x10, 0xA10005         | deselect: TL high clears the Justifier's latch
        rte

scene_main:
        move.b  #0xB0, 0xA1000B
        move.b  #0x10, 0xA10005
frame:
        bsr     port_wait_vblank
        move.w  0xC00008, RESULTS + 4
        move.b  #0x00, 0xA10005         | the blue gun
        nop
        nop
        move.b  0xA10005, RESULTS + 6
        move.l  #0x600DC0DE, DONE
        bra.s   frame

        .align  2
rom_end:
