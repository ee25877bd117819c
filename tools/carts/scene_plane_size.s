| 128 x 32 planes (register 16 = 3): plane B scrolled past its width so it wraps.
        .include "header.inc"
        .include "scene_lib.inc"

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x81, 0x03, 0x00, 0
        SCENE_BASE
        | Plane B (128 x 32 at 0xE000): column c pattern 1 + c % 15 on row 0 and row 1.
        .set    c, 0
        .rept   128
        VRAM    PLANE_B + 2 * c, 1
        .word   1 + c % 15
        VRAM    PLANE_B + 256 + 2 * c, 1
        .word   (1 + c % 15) + (1 << 13)
        .set    c, c + 1
        .endr
        VRAM    HSCROLL, 2
        .word   0, 1024 - 20
        END_SCENE

        .align  2
rom_end:
