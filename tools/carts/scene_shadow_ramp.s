| Shadow/highlight intensities over the eight levels of red: plane B cells 0-7 of each row are
| colours 8-15 (red levels 0-7, green 1), and the rows differ in priority and operators:
| - row 2 (lines 16-23): low tiles, no sprite: the shadow ramp
| - row 4 (lines 32-39): high tiles, no sprite: the normal ramp
| - row 6 (lines 48-55): low tiles under highlight operators (palette 3 colour 14) at priority 0
| - row 8 (lines 64-71): the same with the operators at priority 1: the operator's own priority
|   does not count, so both rows show the normal ramp, as row 4
| - row 10 (lines 80-87): high tiles under priority-1 highlight operators: the highlight ramp
        .include "header.inc"
        .include "scene_lib.inc"

        .macro  RAMP row, pri
        VRAM    PLANE_B + \row * 128, 8
        .set    ramp_i, 8
        .rept   8
        TILE    ramp_i, 0, \pri
        .set    ramp_i, ramp_i + 1
        .endr
        .endm

        | Eight 8 x 8 highlight operators over cells 0-7 of a row, linked on to `next`.
        .macro  OPERATORS y, first, pri
        .set    op_i, 0
        .rept   8
        SPRITE  op_i * 8, \y, 1, 1, (\first + op_i + 1) % 24, 14, 3, \pri
        .set    op_i, op_i + 1
        .endr
        .endm

scene:
        SCENE_REGS 0x04, 0x44, 0x00, 0x89, 0x01, 0x00, 0
        SCENE_BASE
        RAMP    2, 0
        RAMP    4, 1
        RAMP    6, 0
        RAMP    8, 0
        RAMP    10, 1
        VRAM    SPRITES, 24 * 4
        OPERATORS 48, 0, 0
        OPERATORS 64, 8, 1
        OPERATORS 80, 16, 1
        END_SCENE

        .align  2
rom_end:
