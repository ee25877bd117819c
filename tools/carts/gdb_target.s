| The debugger's test cartridge, assembled with symbols (the ELF beside the image keeps them):
| a loop that stores a pass counter in a work-RAM variable, a vertical interrupt that counts
| frames, and battery RAM for watchpoints there. tools/gdb_client_test.py steps, watches and
| reverses through it with gdb.
        .set    HAS_VBLANK, 1
        .set    CART_SRAM, 1
        .set    SRAM_START, 0x200001
        .set    SRAM_END, 0x203FFF
        .include "header.inc"

        .section .bss
        .align  2
counter:        .space  4       | the loop's pass count, stored once a pass
frames:         .space  4       | vertical interrupts taken
mirror:         .space  4       | counter * 3

        .text
start:
        move.w  #0x2700, sr
        lea     counter, a0
        clr.l   (a0)
        clr.l   frames
        moveq   #0, d0
        moveq   #0, d1
        move.w  #0x8164, 0xC00004       | display on, vertical interrupt on
        move.w  #0x2000, sr
main_loop:
        addq.l  #1, d0
        move.l  d0, d1
        add.l   d1, d1
        add.l   d0, d1                  | d1 = 3 * d0
store:
        move.l  d0, (a0)                | counter = d0
after_store:
        move.l  d1, mirror
        move.b  d0, 0x200001            | the low byte into battery RAM
        move.w  #40000, d2              | about three frames a pass
delay:
        dbra    d2, delay
        bra.s   main_loop

vblank:
        addq.l  #1, frames
        rte

        .align  2
rom_end:
