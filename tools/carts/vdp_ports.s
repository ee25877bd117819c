| VDP ports from the 68000: register writes, VRAM/CRAM/VSRAM writes and reads, every DMA mode
| (68000 memory to VRAM and to CRAM wrapping round it, a fill and the plain write after it, VRAM
| copy), status and H/V counter reads. Read-backs go to work RAM from 0xFF0000 in order; 0x600DC0DE
| at 0xFF00FC marks the end.
        .include "header.inc"

        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    VDP_HV, 0xC00008
        .equ    RESULTS, 0xFF0000
        .equ    DONE, 0xFF00FC
        .equ    RAMSRC, 0xFF8000

start:
        move.w  #0x2700, sr
        lea     RESULTS, a5
        lea     VDP_DATA, a0
        lea     VDP_CTRL, a1

        | Status, eight reads in a row: bits 2 and 8-9 alternate.
        moveq   #7, d7
1:      move.w  (a1), (a5)+
        dbra    d7, 1b

        | H/V counter: the V byte is the scan line.
        move.w  VDP_HV, (a5)+

        | Mode 5 first: in mode 4 the chip takes no write to registers past 10.
        move.w  #0x8114, (a1)           | DMA enabled, display off
        move.w  #0x8F02, (a1)           | auto-increment 2

        | VRAM: two words at 0 and back.
        move.l  #0x40000000, (a1)
        move.w  #0x1234, (a0)
        move.w  #0x5678, (a0)
        move.l  #0x00000000, (a1)
        move.w  (a0), (a5)+
        move.w  (a0), (a5)+

        | CRAM: 0x0EEE at 0x7E (entry 63) and back.
        move.l  #0xC07E0000, (a1)
        move.w  #0x0EEE, (a0)
        move.l  #0x007E0020, (a1)
        move.w  (a0), (a5)+

        | VSRAM: 0x03FF at 0x10 and back.
        move.l  #0x40100010, (a1)
        move.w  #0x03FF, (a0)
        move.l  #0x00100010, (a1)
        move.w  (a0), (a5)+

        | DMA from the image: 8 words of romsrc to VRAM 0x2000.
        move.w  #0x9308, (a1)
        move.w  #0x9400, (a1)
        move.l  #romsrc, d0
        bsr     set_source
        move.l  #0x60000080, (a1)

        | DMA from work RAM: 4 words to VRAM 0x3000.
        lea     RAMSRC, a2
        move.l  #0x11112222, (a2)+
        move.l  #0x33334444, (a2)+
        move.w  #0x9304, (a1)
        move.l  #RAMSRC, d0
        bsr     set_source
        move.l  #0x70000080, (a1)

        | DMA from the Z80 area: zeros arrive at VRAM 0x3800 (the length ran down to 0 in the
        | registers and is set again).
        move.w  #0x9304, (a1)
        move.l  #0xA00000, d0
        bsr     set_source
        move.l  #0x78000080, (a1)

        | CRAM DMA of 100 words at 0x40: the address wraps round CRAM's 64 entries.
        move.w  #0x9364, (a1)
        move.l  #cramsrc, d0
        bsr     set_source
        move.l  #0xC0400080, (a1)

        | Fill: increment 1, length 4, at 0x100 with 0xAB12; the next data write, at the address
        | the fill left (0x105), is a plain byte-swapped write.
        move.w  #0x8F01, (a1)
        move.w  #0x9304, (a1)
        move.w  #0x9400, (a1)
        move.w  #0x9780, (a1)
        move.l  #0x41000080, (a1)
        move.w  #0xAB12, (a0)
        move.w  #0xCD34, (a0)

        | VRAM copy: 4 bytes from 0x100 to 0x200.
        move.w  #0x9304, (a1)
        move.w  #0x9500, (a1)
        move.w  #0x9601, (a1)
        move.w  #0x97C0, (a1)
        move.l  #0x020000C0, (a1)

        | Read back the fill and the copy, increment 2.
        move.w  #0x8F02, (a1)
        move.l  #0x01000000, (a1)
        moveq   #3, d7
2:      move.w  (a0), (a5)+
        dbra    d7, 2b
        move.l  #0x02000000, (a1)
        move.w  (a0), (a5)+
        move.w  (a0), (a5)+

        move.l  #0x600DC0DE, DONE
3:      bra.s   3b

| Source registers 21-23 from the byte address in d0.
set_source:
        lsr.l   #1, d0
        move.w  #0x9500, d1
        move.b  d0, d1
        move.w  d1, (a1)
        lsr.l   #8, d0
        move.w  #0x9600, d1
        move.b  d0, d1
        move.w  d1, (a1)
        lsr.l   #8, d0
        move.w  #0x9700, d1
        move.b  d0, d1
        andi.b  #0x7F, d1
        move.w  d1, (a1)
        rts

        .align  2
romsrc:
        .word   0xA001, 0xA002, 0xA003, 0xA004, 0xA005, 0xA006, 0xA007, 0xA008
cramsrc:
        .set    i, 0
        .rept   100
        .word   0x100 + i
        .set    i, i + 1
        .endr

        .align  2
rom_end:
