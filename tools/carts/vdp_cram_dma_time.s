| 68000-to-CRAM transfers with the display off, every line at the blanking rate: the H/V
| counter before and after 1,980 words from address 0 to CRAM 0, in 40 cells at 0xFF0010/12
| and in 32 cells at 0xFF0014/16, each started on line 0x10. 1 at 0xFF0002 when done.
        .include "header.inc"

        .equ    DONE, 0xFF0002

        .macro  CRAM_TRANSFER before
        move.w  #0x93BC, (a1)           | 1,980 words
        move.w  #0x9407, (a1)
        move.w  #0x9500, (a1)           | from address 0
        move.w  #0x9600, (a1)
        move.w  #0x9700, (a1)
        bsr     wait_frame
        moveq   #0x10, d1
        bsr     wait_line
        move.w  #0xC000, (a1)           | CRAM write at 0, with DMA
        move.w  (a2), \before
        move.w  #0x0080, (a1)           | the transfer starts
        move.w  (a2), \before + 2
        .endm

start:
        move.w  #0x2700, sr
        lea     0xC00004, a1
        lea     0xC00008, a2
        move.w  #0x8114, (a1)           | display off, DMA on, mode 5
        move.w  #0x8F02, (a1)           | auto-increment 2
        move.w  #0x8C81, (a1)           | 40 cells
        CRAM_TRANSFER 0xFF0010
        move.w  #0x8C00, (a1)           | 32 cells
        CRAM_TRANSFER 0xFF0014
        move.w  #1, DONE
3:      bra.s   3b

        .include "vdp_wait.inc"

        .align  2
rom_end:
