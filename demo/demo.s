| Morvex demo cartridge: two scrolling planes bent by a raster effect from the horizontal
| interrupt, sprites in motion, the window plane with text, shadow and highlight, palette
| cycling, and music from a Z80 driver (FM, PSG and DAC drum). The pad moves the ship;
| Start switches between the two scenes.

        .set    HAS_VBLANK, 1
        .set    HAS_HBLANK, 1
        .set    CART_NTSC, 1
        .include "header.inc"

        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    Z80_RAM, 0xA00000
        .equ    Z80_BUSREQ, 0xA11100
        .equ    Z80_RESET, 0xA11200
        .equ    PAD1_DATA, 0xA10003
        .equ    PAD1_CTRL, 0xA10009

        .equ    PLANE_A, 0xC000
        .equ    PLANE_B, 0xE000
        .equ    WINDOW, 0xB000
        .equ    SPRITES, 0xA800
        .equ    HSCROLL, 0xAC00
        .equ    FONT_TILE, 32           | glyph tiles sit at their ASCII codes
        .equ    SPRITE_TILE, 96
        .equ    BALL_TILE, SPRITE_TILE
        .equ    SHIP_TILE, SPRITE_TILE + 4
        .equ    SPOT_TILE, SPRITE_TILE + 20
        .equ    NUM_BALLS, 8
        .equ    NUM_SPRITES, NUM_BALLS + 1

| VRAM write command for an address, as the long written to the control port.
        .macro  VRAM_WRITE addr
        move.l  #(0x40000000 + (((\addr) & 0x3FFF) << 16) + ((\addr) >> 14)), VDP_CTRL
        .endm

        .section .bss
vblank_flag:    .space 2
frame_count:    .space 2
scene:          .space 2
scene_dirty:    .space 2
pad:            .space 2
pad_prev:       .space 2
scroll_a:       .space 2
scroll_b:       .space 2
wave_phase:     .space 2
wave_amp:       .space 2
hint_row:       .space 2
ship_x:         .space 2
ship_y:         .space 2
orbit:          .space 2
cycle_pos:      .space 2
sprite_buf:     .space NUM_SPRITES * 8
        .text

start:
        move.w  #0x2700, sr
        move.b  0xA10001, d0            | consoles with the security chip want "SEGA"
        andi.b  #0x0F, d0
        beq.s   1f
        move.l  #0x53454741, 0xA14000
1:      lea     0xFF0000, a0            | clear work RAM below the stack
        move.w  #(0xFE00 / 4) - 1, d0
2:      clr.l   (a0)+
        dbra    d0, 2b

        bsr     vdp_init
        bsr     load_graphics
        bsr     build_planes
        bsr     z80_load
        move.b  #0x40, PAD1_CTRL        | TH is an output
        move.w  #144, ship_x
        move.w  #96, ship_y
        move.w  #1, scene_dirty
        move.w  #0x2000, sr             | interrupts on

main_loop:
        tst.w   vblank_flag
        beq.s   main_loop
        clr.w   vblank_flag
        bsr     read_pad
        bsr     update
        bra.s   main_loop

| Registers: mode 1 with the horizontal interrupt, display, vertical interrupt and DMA on,
| 40-cell mode, 64x32 planes, a window over the top three rows, interrupt every 8 lines.
vdp_regs:
        .word   0x8014, 0x8174, 0x8230, 0x832C, 0x8407, 0x8554, 0x8600, 0x8700
        .word   0x8800, 0x8900, 0x8A07, 0x8B00, 0x8C81, 0x8D2B, 0x8E00, 0x8F02
        .word   0x9001, 0x9100, 0x9203
vdp_regs_end:

vdp_init:
        move.w  VDP_CTRL, d0            | drop any half-written command
        lea     vdp_regs, a0
        moveq   #((vdp_regs_end - vdp_regs) / 2) - 1, d0
1:      move.w  (a0)+, VDP_CTRL
        dbra    d0, 1b
        VRAM_WRITE 0
        move.w  #0x7FFF, d0
        moveq   #0, d1
2:      move.w  d1, VDP_DATA
        dbra    d0, 2b
        move.l  #0x40000010, VDP_CTRL   | VSRAM
        moveq   #39, d0
3:      move.w  d1, VDP_DATA
        dbra    d0, 3b
        move.l  #0xC0000000, VDP_CTRL   | CRAM
        lea     palettes, a0
        moveq   #63, d0
4:      move.w  (a0)+, VDP_DATA
        dbra    d0, 4b
        rts

| DMA from 68000 memory to VRAM: a0 source, d0 VRAM address, d1 length in words.
dma_vram:
        move.w  d1, d2
        andi.w  #0xFF, d2
        ori.w   #0x9300, d2
        move.w  d2, VDP_CTRL
        move.w  d1, d2
        lsr.w   #8, d2
        ori.w   #0x9400, d2
        move.w  d2, VDP_CTRL
        move.l  a0, d2
        lsr.l   #1, d2
        move.w  d2, d3
        andi.w  #0xFF, d3
        ori.w   #0x9500, d3
        move.w  d3, VDP_CTRL
        lsr.l   #8, d2
        move.w  d2, d3
        andi.w  #0xFF, d3
        ori.w   #0x9600, d3
        move.w  d3, VDP_CTRL
        lsr.l   #8, d2
        andi.w  #0x7F, d2
        ori.w   #0x9700, d2
        move.w  d2, VDP_CTRL
        move.w  d0, d2
        andi.w  #0x3FFF, d2
        ori.w   #0x4000, d2
        move.w  d2, VDP_CTRL
        move.w  d0, d2
        rol.w   #2, d2
        andi.w  #3, d2
        ori.w   #0x0080, d2             | the second word starts the transfer
        move.w  d2, VDP_CTRL
        rts

load_graphics:
        lea     bg_tiles, a0
        moveq   #0, d0
        move.w  #(bg_tiles_end - bg_tiles) / 2, d1
        bsr     dma_vram
        lea     sprite_tiles, a0
        move.w  #SPRITE_TILE * 32, d0
        move.w  #(sprite_tiles_end - sprite_tiles) / 2, d1
        bsr     dma_vram
        | The font is one bit a pixel in ROM: widen it to colour 1 on colour 2.
        VRAM_WRITE FONT_TILE * 32
        lea     font_1bpp, a0
        move.w  #64 * 8 - 1, d0
1:      move.b  (a0)+, d1
        moveq   #7, d2
        moveq   #0, d3
2:      lsl.l   #4, d3
        add.b   d1, d1
        bcc.s   3f
        ori.b   #1, d3
        bra.s   4f
3:      ori.b   #2, d3
4:      dbra    d2, 2b
        move.l  d3, VDP_DATA
        dbra    d0, 1b
        rts

| Plane B: a starry sky over checkered hills. Plane A: pillars standing on a brick floor
| whose lower rows have high priority, so shadow mode leaves them lit.
build_planes:
        VRAM_WRITE PLANE_B
        moveq   #0, d1                  | row
1:      moveq   #0, d2                  | column
2:      moveq   #0, d3
        cmpi.w  #19, d1
        blt.s   3f
        move.w  #4, d3                  | hills
        bra.s   5f
3:      move.w  d2, d4
        mulu    #7, d4
        move.w  d1, d5
        mulu    #13, d5
        add.w   d5, d4
        andi.w  #7, d4
        bne.s   5f
        move.w  #3, d3                  | a star
5:      move.w  d3, VDP_DATA
        addq.w  #1, d2
        cmpi.w  #64, d2
        blt.s   2b
        addq.w  #1, d1
        cmpi.w  #32, d1
        blt.s   1b

        VRAM_WRITE PLANE_A
        moveq   #0, d1
1:      moveq   #0, d2
2:      moveq   #0, d3
        cmpi.w  #22, d1
        blt.s   3f
        move.w  #0x2002, d3             | bricks, palette 1
        cmpi.w  #25, d1
        blt.s   5f
        ori.w   #0x8000, d3             | lower floor: high priority
        bra.s   5f
3:      cmpi.w  #10, d1
        blt.s   5f
        move.w  d2, d4
        andi.w  #15, d4
        cmpi.w  #2, d4
        bcc.s   5f
        move.w  #0x2005, d3             | pillar, palette 1
5:      move.w  d3, VDP_DATA
        addq.w  #1, d2
        cmpi.w  #64, d2
        blt.s   2b
        addq.w  #1, d1
        cmpi.w  #32, d1
        blt.s   1b
        rts

| Copies the sound driver into Z80 RAM, tells it where the drum sample is, and starts it.
z80_load:
        move.w  #0x100, Z80_BUSREQ
        move.w  #0x100, Z80_RESET
1:      btst    #0, Z80_BUSREQ
        bne.s   1b
        lea     sound_driver, a0
        lea     Z80_RAM, a1
        move.w  #(sound_driver_end - sound_driver) - 1, d0
2:      move.b  (a0)+, (a1)+
        dbra    d0, 2b
        lea     Z80_RAM + 0x1FF0, a1
        move.l  #drum_sample, d0
        move.l  d0, d1
        moveq   #15, d2
        lsr.l   d2, d1                  | bank number
        move.b  d1, (a1)+
        lsr.w   #8, d1
        move.b  d1, (a1)+
        andi.w  #0x7FFF, d0
        ori.w   #0x8000, d0             | address inside the Z80's window
        move.b  d0, (a1)+
        lsr.w   #8, d0
        move.b  d0, (a1)+
        move.w  #drum_sample_end - drum_sample, d0
        move.b  d0, (a1)+
        lsr.w   #8, d0
        move.b  d0, (a1)+
        move.w  #0, Z80_RESET
        moveq   #15, d0
3:      dbra    d0, 3b
        move.w  #0x100, Z80_RESET
        move.w  #0, Z80_BUSREQ
        rts

| Three-button read: TH high gives C B Right Left Down Up, TH low gives Start A.
read_pad:
        move.w  pad, pad_prev
        move.b  #0x40, PAD1_DATA
        nop
        nop
        move.b  PAD1_DATA, d0
        andi.b  #0x3F, d0
        move.b  #0x00, PAD1_DATA
        nop
        nop
        move.b  PAD1_DATA, d1
        andi.b  #0x30, d1
        lsl.b   #2, d1
        or.b    d1, d0
        not.b   d0
        andi.w  #0xFF, d0
        move.w  d0, pad
        rts

| Game logic, once a frame, between vertical blanks: nothing here touches the VDP.
update:
        move.w  pad, d0
        move.w  pad_prev, d1
        not.w   d1
        and.w   d0, d1                  | newly pressed
        btst    #7, d1
        beq.s   1f
        eori.w  #1, scene
        move.w  #1, scene_dirty
1:      btst    #0, d0
        beq.s   2f
        cmpi.w  #24, ship_y
        ble.s   2f
        subq.w  #2, ship_y
2:      btst    #1, d0
        beq.s   3f
        cmpi.w  #192, ship_y
        bge.s   3f
        addq.w  #2, ship_y
3:      btst    #2, d0
        beq.s   4f
        tst.w   ship_x
        ble.s   4f
        subq.w  #2, ship_x
4:      btst    #3, d0
        beq.s   5f
        cmpi.w  #288, ship_x
        bge.s   5f
        addq.w  #2, ship_x
5:      addq.w  #2, scroll_a
        addq.w  #1, scroll_b
        addq.w  #3, wave_phase
        addq.w  #2, orbit
        move.w  #3, wave_amp            | scene 0 waves gently, scene 1 strongly
        tst.w   scene
        beq.s   6f
        move.w  #2, wave_amp
6:      bsr     build_sprites
        rts

| Sprite 0 is the ship (the spotlight in shadow mode); sprites 1-8 orbit the centre.
build_sprites:
        lea     sprite_buf, a0
        lea     sine_table, a1
        move.w  ship_y, d0
        addi.w  #128, d0
        move.w  d0, (a0)+
        move.w  #0x0F01, (a0)+          | 32x32, link to 1
        move.w  #0x4000 + SHIP_TILE, d0  | palette 2
        tst.w   scene
        beq.s   1f
        move.w  #0x6000 + SPOT_TILE, d0  | palette 3 colour 14: highlight operator
1:      move.w  d0, (a0)+
        move.w  ship_x, d0
        addi.w  #128, d0
        move.w  d0, (a0)+
        moveq   #0, d4                  | ball number
2:      move.w  d4, d5
        lsl.w   #5, d5
        add.w   orbit, d5
        andi.w  #0xFF, d5
        move.b  (a1, d5.w), d6          | sin
        ext.w   d6
        muls    #80, d6
        asr.l   #7, d6
        addi.w  #160 - 8 + 128, d6
        addi.w  #64, d5
        andi.w  #0xFF, d5
        move.b  (a1, d5.w), d7          | cos
        ext.w   d7
        muls    #56, d7
        asr.l   #7, d7
        addi.w  #120 - 8 + 128, d7
        move.w  d7, (a0)+
        move.w  d4, d0
        addq.w  #2, d0                  | link to the next ball
        cmpi.w  #NUM_SPRITES, d0
        blt.s   3f
        moveq   #0, d0                  | the last one ends the list
3:      ori.w   #0x0500, d0             | 16x16
        move.w  d0, (a0)+
        move.w  #0xC000 + BALL_TILE, (a0)+  | palette 2, high priority
        move.w  d6, (a0)+
        addq.w  #1, d4
        cmpi.w  #NUM_BALLS, d4
        blt.s   2b
        rts

| Vertical blank: everything that reaches the VDP once a frame.
vblank:
        movem.l d0-d7/a0-a6, -(sp)
        lea     sprite_buf, a0
        move.w  #SPRITES, d0
        move.w  #NUM_SPRITES * 4, d1
        bsr     dma_vram
        bsr     scroll_top
        move.l  #0x40000010, VDP_CTRL   | plane B bobs up and down
        move.w  #0, VDP_DATA
        move.w  frame_count, d0
        andi.w  #0xFF, d0
        lea     sine_table, a1
        move.b  (a1, d0.w), d0
        ext.w   d0
        asr.w   #4, d0
        move.w  d0, VDP_DATA
        bsr     cycle_palette
        tst.w   scene_dirty
        beq.s   1f
        clr.w   scene_dirty
        bsr     draw_window
1:      clr.w   hint_row
        addq.w  #1, frame_count
        move.w  #1, vblank_flag
        movem.l (sp)+, d0-d7/a0-a6
        rte

| The horizontal scroll of the band that starts at hint_row (0 at the top of the frame).
scroll_top:
        VRAM_WRITE HSCROLL
        move.w  hint_row, d0
        lsl.w   #3, d0
        add.w   wave_phase, d0
        andi.w  #0xFF, d0
        lea     sine_table, a1
        move.b  (a1, d0.w), d0
        ext.w   d0
        move.w  wave_amp, d1
        asr.w   d1, d0
        move.w  scroll_a, d1
        neg.w   d1
        add.w   d0, d1
        move.w  d1, VDP_DATA
        asr.w   #1, d0
        move.w  scroll_b, d1
        neg.w   d1
        add.w   d0, d1
        move.w  d1, VDP_DATA
        rts

| Every 8 lines: bend both planes by the next step of the wave.
hblank:
        movem.l d0-d1/a1, -(sp)
        addq.w  #1, hint_row
        bsr     scroll_top
        movem.l (sp)+, d0-d1/a1
        rte

| Brick colours walk through a warm ramp, one step every four frames.
cycle_palette:
        move.w  frame_count, d0
        andi.w  #3, d0
        bne.s   1f
        addq.w  #1, cycle_pos
1:      move.w  cycle_pos, d0
        andi.w  #7, d0
        add.w   d0, d0
        lea     brick_ramp, a1
        move.l  #0xC0040000, VDP_CTRL   | CRAM palette 1, colour 2
        move.w  (a1, d0.w), VDP_DATA
        rts

brick_ramp:
        .word   0x004A, 0x006C, 0x008E, 0x02AE, 0x04CE, 0x02AE, 0x008E, 0x006C

| The window's three rows of text, and the shadow mode of the current scene.
draw_window:
        move.w  #0x8C81, d0
        lea     text_scene0, a2
        tst.w   scene
        beq.s   1f
        move.w  #0x8C89, d0             | shadow and highlight on
        lea     text_scene1, a2
1:      move.w  d0, VDP_CTRL
        VRAM_WRITE WINDOW
        lea     text_title, a0
        bsr     window_row
        VRAM_WRITE WINDOW + 128
        move.l  a2, a0
        bsr     window_row
        VRAM_WRITE WINDOW + 256
        lea     text_help, a0
        bsr     window_row
        rts

| One 40-character row from a0, as high-priority glyphs in palette 3.
window_row:
        moveq   #39, d0
1:      moveq   #0, d1
        move.b  (a0)+, d1
        ori.w   #0xE000, d1
        move.w  d1, VDP_DATA
        dbra    d0, 1b
        rts

text_title:
        .ascii  "  MORVEX DEMO                           "
text_scene0:
        .ascii  "  SCENE 1: PARALLAX AND RASTER WAVES    "
text_scene1:
        .ascii  "  SCENE 2: SHADOW AND HIGHLIGHT         "
text_help:
        .ascii  "  PAD: MOVE    START: NEXT SCENE        "

        .align  2
palettes:
        | 0: sky, stars and hills
        .word   0x0200, 0x0000, 0x0000, 0x0000, 0x0EEE, 0x0AAA, 0x0262, 0x0484
        .word   0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000
        | 1: bricks and pillars
        .word   0x0000, 0x0444, 0x004A, 0x0888, 0x0000, 0x0000, 0x0000, 0x0000
        .word   0x0666, 0x0AAA, 0x0444, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000
        | 2: sprites
        .word   0x0000, 0x0800, 0x0E60, 0x0EEE, 0x00AE, 0x006E, 0x0EEE, 0x0000
        .word   0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000
        | 3: window text; 14 and 15 are the shadow/highlight operators
        .word   0x0000, 0x0EEE, 0x0422, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000
        .word   0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x024A, 0x0000

        .align  2
sound_driver:
        .incbin "sound_driver.z80bin"
sound_driver_end:

        .align  2
        .include "demo_data.inc"

        .align  2
rom_end:
