| Register 1's display bit on the access slots, which the chip sets up for a line as the V
| counter steps to it (H 0xA5 of the line before in 40 cells, 0x85 in 32). Each case writes
| register 1 around line 0x20's step, then starts a 120-word transfer from address 0 to VRAM 0
| in line 0x20's active part and records the H/V counter once the 68000 has its bus back:
| - 0xFF0010 (40 cells), 0xFF0018 (32): display off written in line 0x1F's active part, before
|   the step;
| - 0xFF0012, 0xFF001A: display off written after the V counter reads 0x20, in line 0x1F's
|   blank;
| - 0xFF0014, 0xFF001C: display off before the step and on again after it.
| Each case ends with the display on and waits for the next frame. 1 at 0xFF0002 when done.
        .include "header.inc"

        .equ    DONE, 0xFF0002

        .macro  TRANSFER_AT_0x20 after
        moveq   #0x20, d1
        bsr     wait_line
1:      cmpi.b  #0x40, 1(a2)            | line 0x20's active part
        bcc.s   1b
        move.w  #0x4000, (a1)           | VRAM write at 0, with DMA
        move.w  #0x0080, (a1)           | the transfer starts
        move.w  (a2), \after
        move.w  #0x8154, (a1)           | display on
        bsr     wait_frame
        .endm

        | The three cases, their counters from `at` on.
        .macro  CASES at
        | Off before the step: line 0x20 is a blanking line.
        bsr     setup
        moveq   #0x1F, d1
        bsr     wait_line
        bsr     wait_active
        move.w  #0x8114, (a1)
        TRANSFER_AT_0x20 \at

        | Off after the step: line 0x20 keeps its picture-line slots.
        bsr     setup
        moveq   #0x20, d1
        bsr     wait_line
        move.w  #0x8114, (a1)
        TRANSFER_AT_0x20 \at + 2

        | Off before the step, on after it: line 0x20 keeps the blanking line it latched.
        bsr     setup
        moveq   #0x1F, d1
        bsr     wait_line
        bsr     wait_active
        move.w  #0x8114, (a1)
        moveq   #0x20, d1
        bsr     wait_line
        move.w  #0x8154, (a1)
        TRANSFER_AT_0x20 \at + 4
        .endm

start:
        move.w  #0x2700, sr
        lea     0xC00004, a1
        lea     0xC00008, a2
        move.w  #0x8154, (a1)           | display on, DMA on, mode 5
        move.w  #0x8C81, (a1)           | 40 cells
        move.w  #0x8F02, (a1)           | auto-increment 2
        bsr     wait_frame
        CASES   0xFF0010
        move.w  #0x8C00, (a1)           | 32 cells
        bsr     wait_frame
        CASES   0xFF0018

        move.w  #1, DONE
3:      bra.s   3b

| 120 words from address 0.
setup:
        move.w  #0x9378, (a1)
        move.w  #0x9400, (a1)
        move.w  #0x9500, (a1)
        move.w  #0x9600, (a1)
        move.w  #0x9700, (a1)
        rts

| Returns in the active part of the line the V counter reads.
wait_active:
        cmpi.b  #0x40, 1(a2)
        bcc.s   wait_active
        rts

        .include "vdp_wait.inc"

        .align  2
rom_end:
