| Whole-machine round trip: a picture and processor state that depend on everything a save
| state holds. The main loop steps a 32-bit shift register through ROXL/ADDX (so X carries
| from one step to the next) in bursts of a length it draws from the register, some with
| interrupts masked, and waits for the vertical interrupt with STOP between bursts, so a
| frame can end in the middle of a burst or with the 68000 stopped. The vertical-blank
| handler mixes the register and the Z80's interrupt count, R and flags into a generator that
| rewrites one tile, one colour, the scroll values and a PSG tone every frame.
        .set    HAS_VBLANK, 1
        .include "header.inc"

        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    PSG, 0xC00011
        .equ    Z80_RAM, 0xA00000
        .equ    Z80_BUSREQ, 0xA11100
        .equ    Z80_RESET, 0xA11200
        .equ    Z80_RESULTS, 0xA01F00

start:
        move.w  #0x2700, sr
        | The Z80 program goes in with the bus held; a reset then starts it at 0.
        move.b  #1, Z80_BUSREQ
        move.b  #1, Z80_RESET
2:      btst    #0, Z80_BUSREQ
        bne.s   2b
        lea     z80_program, a0
        lea     Z80_RAM, a1
        move.w  #z80_program_end - z80_program - 1, d0
1:      move.b  (a0)+, (a1)+
        dbra    d0, 1b
        move.b  #0, Z80_RESET
        move.b  #1, Z80_RESET
        move.b  #0, Z80_BUSREQ

        lea     vdp_regs, a0
        moveq   #(vdp_regs_end - vdp_regs) / 2 - 1, d0
2:      move.w  (a0)+, VDP_CTRL
        dbra    d0, 2b

        | Plane A at 0xC000: tiles 1-32 in rows, the four palettes in turn.
        move.l  #0x40000003, VDP_CTRL
        move.w  #2047, d0
        moveq   #0, d1
3:      move.w  d1, d2
        andi.w  #0x1F, d2
        addq.w  #1, d2
        move.w  d1, d3
        lsl.w   #8, d3
        andi.w  #0x6000, d3
        or.w    d3, d2
        move.w  d2, VDP_DATA
        addq.w  #1, d1
        dbra    d0, 3b

        move.l  #0x12345678, d5
        move.l  #0x9ABCDEF1, d6
        moveq   #0, d3
        moveq   #0, d7
        move.w  #0x2300, sr

main_loop:
        move.w  d6, d4
        andi.w  #0x0FFF, d4
        btst    #12, d6
        beq.s   4f
        move.w  #0x2700, sr
4:      roxl.l  #1, d6
        bcc.s   5f
        eori.l  #0x04C11DB7, d6
5:      addx.w  d4, d3
        dbra    d4, 4b
        move.l  d6, 0xFF0000
        move.w  d3, 0xFF0004
        stop    #0x2300
        bra.s   main_loop

vblank:
        movem.l d0-d4/a0, -(sp)
        addq.w  #1, d7
        eor.l   d6, d5
        lea     Z80_RESULTS, a0
        moveq   #0, d0
        move.b  (a0)+, d0               | interrupts the Z80 took
        lsl.w   #8, d0
        move.b  (a0)+, d0               | its R
        swap    d0
        move.b  (a0), d0                | its flags
        eor.l   d0, d5

        | One colour: entry (frame & 63).
        moveq   #0, d0
        move.w  d7, d0
        andi.w  #63, d0
        add.w   d0, d0
        swap    d0
        ori.l   #0xC0000000, d0
        move.l  d0, VDP_CTRL
        move.w  d5, d1
        andi.w  #0x0EEE, d1
        move.w  d1, VDP_DATA

        | One tile: (frame & 31) + 1, eight longs of xorshift output.
        moveq   #0, d0
        move.w  d7, d0
        andi.w  #31, d0
        addq.w  #1, d0
        lsl.w   #5, d0
        swap    d0
        ori.l   #0x40000000, d0
        move.l  d0, VDP_CTRL
        moveq   #7, d4
        moveq   #17, d2
6:      move.l  d5, d1
        lsl.l   #8, d1
        lsl.l   #5, d1
        eor.l   d1, d5
        move.l  d5, d1
        lsr.l   d2, d1
        eor.l   d1, d5
        move.l  d5, d1
        lsl.l   #5, d1
        eor.l   d1, d5
        move.l  d5, VDP_DATA
        dbra    d4, 6b

        | Scroll: plane A by the frame count, plane B by the generator.
        move.l  #0x7C000003, VDP_CTRL   | VRAM 0xFC00
        move.w  d7, VDP_DATA
        move.w  d5, d1
        andi.w  #0xFF, d1
        move.w  d1, VDP_DATA
        move.l  #0x40000010, VDP_CTRL   | VSRAM 0
        move.w  d7, d1
        lsr.w   #1, d1
        move.w  d1, VDP_DATA

        | PSG channel 0: tone from the generator, volume from the frame count.
        move.b  d5, d1
        andi.b  #0x0F, d1
        ori.b   #0x80, d1
        move.b  d1, PSG
        move.b  d5, d1
        lsr.b   #4, d1
        move.b  d1, PSG
        move.b  d7, d1
        andi.b  #0x0F, d1
        ori.b   #0x90, d1
        move.b  d1, PSG

        movem.l (sp)+, d0-d4/a0
        rte

vdp_regs:
        .word   0x8004, 0x8164, 0x8230, 0x8334, 0x8407, 0x857C, 0x8700, 0x8A00
        .word   0x8B00, 0x8C81, 0x8D3F, 0x8F02, 0x9001, 0x9100, 0x9200
vdp_regs_end:

z80_program:
        .incbin "state_trip.z80bin"
z80_program_end:

        .align  2
rom_end:
