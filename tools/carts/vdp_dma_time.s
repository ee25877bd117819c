| DMA on the chip's time, display off (every line at the blanking rate) and on:
| - 0xFF0010/12: H/V counter before and after a 2048-word transfer from the image to VRAM 0,
|   display off; 0xFF0014/16 the same for 256 words with the display on, from line 0x10;
| - a 2048-byte VRAM fill at 0x8000 with the display off: the status word is read until the
|   busy bit clears, each read logged from 0xFF1000, their count at 0xFF0018;
| - then, display on, a 0x2000-word transfer started at line 0xD0 that runs on into the next
|   frames; 0xFF001A/1C hold the counter before and after it.
| 1 at 0xFF0002 when done.
        .include "header.inc"

        .equ    DONE, 0xFF0002
        .equ    POLLS, 0xFF1000

start:
        move.w  #0x2700, sr
        lea     0xC00004, a1
        lea     0xC00008, a2
        move.w  #0x8114, (a1)           | display off, DMA on, mode 5
        move.w  #0x8C81, (a1)           | 40 cells
        move.w  #0x8F02, (a1)           | auto-increment 2

        | 2048 words from address 0 to VRAM 0, display off.
        move.w  #0x9300, (a1)
        move.w  #0x9408, (a1)
        bsr     source_zero
        moveq   #0x10, d1
        bsr     wait_line
        move.w  #0x4000, (a1)
        move.w  (a2), 0xFF0010
        move.w  #0x0080, (a1)           | the transfer starts
        move.w  (a2), 0xFF0012

        | 256 words with the display on.
        move.w  #0x8154, (a1)
        move.w  #0x9300, (a1)
        move.w  #0x9401, (a1)
        bsr     source_zero
        bsr     wait_frame
        moveq   #0x10, d1
        bsr     wait_line
        move.w  #0x4000, (a1)
        move.w  (a2), 0xFF0014
        move.w  #0x0080, (a1)
        move.w  (a2), 0xFF0016

        | A 2048-byte fill at 0x8000, display off.
        move.w  #0x8114, (a1)
        move.w  #0x8F01, (a1)
        move.w  #0x9300, (a1)
        move.w  #0x9408, (a1)
        move.w  #0x9780, (a1)
        move.l  #0x40000082, (a1)
        move.w  #0xA500, 0xC00000       | the data word starts the fill
        lea     POLLS, a3
        moveq   #0, d2
1:      move.w  (a1), d0
        move.w  d0, (a3)+
        addq.w  #1, d2
        cmp.w   #0x800, d2
        bhs.s   2f
        btst    #1, d0
        bne.s   1b
2:      move.w  d2, 0xFF0018
        move.w  #0x8F02, (a1)

        | A long transfer from line 0xD0 with the display on.
        move.w  #0x8154, (a1)
        move.w  #0x9300, (a1)
        move.w  #0x9420, (a1)
        bsr     source_zero
        bsr     wait_frame
        move.w  #0xD0, d1
        bsr     wait_line
        move.w  #0x4000, (a1)
        move.w  (a2), 0xFF001A
        move.w  #0x0080, (a1)
        move.w  (a2), 0xFF001C
        move.w  #1, DONE
3:      bra.s   3b

source_zero:
        move.w  #0x9500, (a1)
        move.w  #0x9600, (a1)
        move.w  #0x9700, (a1)
        rts

        .include "vdp_wait.inc"

        .align  2
rom_end:
