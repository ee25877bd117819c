| Interrupt levels and their acknowledge. With the mask closed it waits for V counter 0xE2, when
| the vertical interrupt of line 224 and horizontal interrupts (register 10 = 0) are both
| pending, and opens the mask: each handler logs its level and the V counter in a table at
| 0xFF0100 (count at 0xFF0000). Then, with vertical interrupts disabled, it waits for the next
| frame's line 0xE2 again, logs the status word at 0xFF0010 and enables them: the pending flag
| asserts the interrupt at once (logged as before), and the status after it goes to 0xFF0012.
| 1 at 0xFF0002 when done.
        .set    HAS_HBLANK, 1
        .set    HAS_VBLANK, 1
        .include "header.inc"

        .equ    COUNT, 0xFF0000
        .equ    DONE, 0xFF0002
        .equ    LOG, 0xFF0100

start:
        move.w  #0x2700, sr
        lea     0xC00004, a1
        lea     0xC00008, a2
        move.w  #0x8A00, (a1)           | register 10 = 0: every line
        move.w  #0x8014, (a1)           | horizontal interrupts on
        move.w  #0x8164, (a1)           | display and vertical interrupts on
        move.w  #0x8C81, (a1)
        bsr     wait_frame
        bsr     wait_e2
        move.w  #0x2000, sr             | both pending: level 6 first, then 4
        nop
        nop
        move.w  #0x2700, sr
        move.w  #0x8004, (a1)           | horizontal interrupts off
        move.w  #0x8144, (a1)           | vertical interrupts off
        move.w  #0x2000, sr
        bsr     wait_frame
        bsr     wait_e2
        move.w  (a1), 0xFF0010          | the flag is set
        move.w  #0x8164, (a1)           | enabling it asserts the interrupt at once
        move.w  (a1), 0xFF0012
        move.w  #1, DONE
1:      bra.s   1b

| Waits for V counter 0 (a new frame).
wait_frame:
        move.b  (a2), d0
        bne.s   wait_frame
        rts

| Waits for V counter 0xE2.
wait_e2:
        cmp.b   #0xE2, (a2)
        bne.s   wait_e2
        rts

log:
        move.w  COUNT, d1
        cmp.w   #0x80, d1
        bhs.s   1f
        lea     LOG, a0
        add.w   d1, d1
        add.w   d1, a0
        move.b  d0, (a0)+
        move.b  (a2), (a0)
        addq.w  #1, COUNT
1:      rts

hblank:
        movem.l d0-d1/a0, -(sp)
        moveq   #4, d0
        bsr.s   log
        movem.l (sp)+, d0-d1/a0
        rte

vblank:
        movem.l d0-d1/a0, -(sp)
        moveq   #6, d0
        bsr.s   log
        movem.l (sp)+, d0-d1/a0
        rte

        .align  2
rom_end:
