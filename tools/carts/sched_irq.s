| Records the interrupts of a frame: the horizontal interrupt handler stores the V counter of
| each one in a table at 0xFF0100 and counts them at 0xFF0000; the vertical interrupt handler
| counts at 0xFF0002, stores the V counter at 0xFF0004 and the horizontal interrupts counted
| since the last vertical one at 0xFF0006, then starts that count (and the table) again: the
| table then holds a whole frame of them, vertical to vertical. Horizontal interrupts enabled,
| vertical interrupts enabled, register 10 = 0; tests change the registers between frames.
        .set    HAS_HBLANK, 1
        .set    HAS_VBLANK, 1
        .include "header.inc"

start:
        move.w  #0x2700, sr
        move.w  #0x8014, 0xC00004       | register 0: horizontal interrupt enable
        move.w  #0x8164, 0xC00004       | register 1: display, vertical interrupt enable
        move.w  #0x8C81, 0xC00004       | register 12: 40-cell mode
        move.w  #0x8A00, 0xC00004       | register 10 = 0
        move.w  #0x2000, sr
1:      bra.s   1b

hblank:
        move.w  #0x2700, sr             | the vertical interrupt of line 224 waits for the rte
        move.l  a0, -(sp)
        move.w  d0, -(sp)
        move.w  0xFF0000, d0
        lea     0xFF0100, a0
        move.b  0xC00008, 0(a0, d0.w)   | V counter of this interrupt
        addq.w  #1, 0xFF0000
        move.w  (sp)+, d0
        move.l  (sp)+, a0
        rte

vblank:
        addq.w  #1, 0xFF0002
        move.b  0xC00008, 0xFF0004
        move.w  0xFF0000, 0xFF0006
        clr.w   0xFF0000
        rte

        .align  2
rom_end:
