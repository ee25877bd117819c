| A busy picture and a program that waits for each vertical blank: both planes full of tiles, a
| right window, 20 sprites; the main loop polls a flag that the vertical interrupt sets, then
| counts the frame. The Z80 stays stopped.
        .set    HAS_VBLANK, 1
        .set    SCENE_SR, 0x2000
        .set    SCENE_MAIN, 1
        .include "header.inc"
        .include "scene_lib.inc"

        .equ    flag, 0xFF0000
        .equ    frames, 0xFF0002

scene:
        SCENE_REGS 0x04, 0x64, 0x00, 0x81, 0x01, 0x00, 2
        REG     17, 0x90
        REG     18, 0x00
        SCENE_BASE
        | Pattern 16: four colours and a transparent column.
        VRAM    16 * 32, 16
        .rept   8
        .word   0x1234, 0x5670
        .endr
        .set    r, 0
        .rept   32
        FILL    PLANE_A + r * 128, 64, 16 + ((r & 3) << 13) + ((r & 1) << 15)
        FILL    PLANE_B + r * 128, 64, 1 + r % 15
        FILL    WINDOW + r * 128, 64, 16 + (2 << 13)
        .set    r, r + 1
        .endr
        VRAM    HSCROLL, 2
        .word   3, 0xFFFB
        VRAM    SPRITES, 80 * 4
        .set    n, 0
        .rept   80
        SPRITE  16 * (n % 20), 56 * (n / 20), 2, 2, (n + 1) % 80, 16, n & 3, ((n % 3) == 0) & 1
        .set    n, n + 1
        .endr
        END_SCENE

vblank:
        move.w  #1, flag
        rte

| The main loop in place of the start-up's idle loop: wait for the flag, count, repeat.
scene_main:
        tst.w   flag
        beq.s   scene_main
        clr.w   flag
        addq.w  #1, frames
        bra.s   scene_main

        .align  2
rom_end:
