| Sound from the 68000 with the Z80's bus held: an FM sine on channel 1 panned left and a
| PSG square on tone 0 for 55 frames, then both keyed off, then from frame 65 a DAC ramp
| written by the horizontal interrupt, one step per scan line, restarting at each vertical
| interrupt. The frame count is kept at 0xFF0000.
        .set    HAS_VBLANK, 1
        .set    HAS_HBLANK, 1
        .include "header.inc"

        .equ    FM_ADDR0, 0xA04000
        .equ    FM_DATA0, 0xA04001
        .equ    PSG, 0xC00011
        .equ    VDP_CTRL, 0xC00004
        .equ    FRAMES, 0xFF0000
        .equ    DACV, 0xFF0004

        | Each byte waits while the chip is busy, as Sega asks: a data byte held for its slot is
        | lost when the next one comes before the slot does.
        .macro  fm reg, val
1:      btst    #7, FM_ADDR0
        bne.s   1b
        move.b  #\reg, FM_ADDR0
        move.b  #\val, FM_DATA0
        .endm

start:
        move.w  #0x2700, sr
        move.w  #0x0100, 0xA11100       | hold the Z80's bus
        clr.l   FRAMES
        clr.b   DACV
        lea     VDP_CTRL, a1
        move.w  #0x8004, (a1)           | horizontal interrupt off for now
        move.w  #0x8164, (a1)           | display on, vertical interrupt on
        move.w  #0x8A00, (a1)           | horizontal interrupt every line

        | Channel 1: algorithm 7 with only operator 4 heard, instant attack, fast release.
        fm      0x30, 0x01
        fm      0x34, 0x01
        fm      0x38, 0x01
        fm      0x3C, 0x01
        fm      0x40, 0x7F
        fm      0x44, 0x7F
        fm      0x48, 0x7F
        fm      0x4C, 0x00
        fm      0x50, 0x1F
        fm      0x54, 0x1F
        fm      0x58, 0x1F
        fm      0x5C, 0x1F
        fm      0x80, 0x0F
        fm      0x84, 0x0F
        fm      0x88, 0x0F
        fm      0x8C, 0x0F
        fm      0xB0, 0x07
        fm      0xB4, 0x80              | left only
        fm      0xA4, 0x24              | block 4, frequency number 1083
        fm      0xA0, 0x3B
        fm      0x28, 0x80              | key on operator 4 of channel 1

        | PSG tone 0: period 127 at full volume.
        move.b  #0x8F, PSG
        move.b  #0x07, PSG
        move.b  #0x90, PSG

        move.w  #0x2000, sr
1:      cmpi.l  #55, FRAMES
        blo.s   1b
        fm      0x28, 0x00              | key off
        move.b  #0x9F, PSG              | tone 0 silent

2:      cmpi.l  #65, FRAMES
        blo.s   2b
        move.w  #0x2700, sr
        fm      0x2B, 0x80              | the DAC replaces channel 6
        move.w  #0x8014, VDP_CTRL       | horizontal interrupt on
        move.w  #0x2000, sr
3:      bra.s   3b

hblank:
        addq.b  #1, DACV
        move.b  #0x2A, FM_ADDR0
        move.b  DACV, FM_DATA0
        rte

vblank:
        addq.l  #1, FRAMES
        clr.b   DACV
        rte

        .align  2
rom_end:
