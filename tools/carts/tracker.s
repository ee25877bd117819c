| A music cartridge whose Z80 plays a song the way a tracker's driver does (tracker.z80): the
| 68000 starts the driver as games do (bus requested and reset released to load it, reset
| pulsed, the bus given back and reset released), waits for its ready byte under BUSREQ, asks
| it to play, and then waits for each vertical blank on a flag the interrupt sets, reading the
| driver's row count under BUSREQ all the while, as a player showing the song's position does;
| every 16 frames it sends a new carrier level through the mailbox, once the driver has taken
| the last command.
        .set    HAS_VBLANK, 1
        .set    SCENE_SR, 0x2000
        .set    SCENE_MAIN, 1
        .include "header.inc"
        .include "scene_lib.inc"

        .equ    Z80_BUSREQ, 0xA11100
        .equ    Z80_RESET, 0xA11200
        .equ    Z80_RAM, 0xA00000
        .equ    READY, Z80_RAM + 0x1F00
        .equ    COMMAND, Z80_RAM + 0x1F01
        .equ    ARGUMENT, Z80_RAM + 0x1F02
        .equ    flag, 0xFF0000
        .equ    frames, 0xFF0002

scene:
        SCENE_REGS 0x04, 0x64, 0x00, 0x81, 0x01, 0x00, 0
        SCENE_BASE
        FILL    PLANE_A, 64 * 28, 3
        END_SCENE

vblank:
        move.w  #1, flag
        rte

| The Z80's bus taken (BUSREQ, then BUSACK awaited) and given back.
take_bus:
        move.w  #0x100, Z80_BUSREQ
1:      btst    #0, Z80_BUSREQ
        bne.s   1b
        rts
give_bus:
        move.w  #0, Z80_BUSREQ
        rts

| d0.b = command, d1.b = its argument: sent once the driver has taken the last one.
send:
        bsr     take_bus
        tst.b   COMMAND
        beq.s   1f
        bsr     give_bus
        bra.s   send
1:      move.b  d1, ARGUMENT
        move.b  d0, COMMAND
        bra.s   give_bus

scene_main:
        move.w  #0x2700, sr
        move.w  #0x100, Z80_BUSREQ
        move.w  #0x100, Z80_RESET
1:      btst    #0, Z80_BUSREQ
        bne.s   1b
        lea     z80_code, a0
        lea     Z80_RAM, a1
        move.w  #z80_code_end - z80_code - 1, d0
2:      move.b  (a0)+, (a1)+
        dbra    d0, 2b
        move.b  #0, READY
        move.b  #0, COMMAND
        move.w  #0, Z80_RESET           | the reset pulse...
        moveq   #31, d0
3:      dbra    d0, 3b
        move.w  #0, Z80_BUSREQ          | ...the bus given back...
        move.w  #0x100, Z80_RESET       | ...and the driver starts at 0x0000
        move.w  #0x2000, sr
4:      bsr     take_bus                | its ready byte
        move.b  READY, d2
        bsr     give_bus
        cmpi.b  #0x5A, d2
        bne.s   4b
        moveq   #1, d0                  | play
        moveq   #0, d1
        bsr     send
frame:
        bsr     take_bus                | the driver's row count, as a player shows it
        move.b  Z80_RAM + 0x1F14, d3
        bsr     give_bus
        tst.w   flag
        beq.s   frame
        clr.w   flag
        addq.w  #1, frames
        move.w  frames, d1
        andi.w  #15, d1
        bne.s   frame
        move.w  frames, d1              | a carrier level from 0x00 to 0x1E
        lsr.w   #4, d1
        andi.w  #15, d1
        add.w   d1, d1
        moveq   #2, d0
        bsr     send
        bra.s   frame

z80_code:
        .incbin "tracker.z80bin"
z80_code_end:

| The sample (window 0x8000): 8 KiB of a triangle wave of 64 bytes, 0x20 to 0xDF.
        .org    0x020000
        .set    i, 0
        .rept   0x2000
        .if     (i & 63) < 32
        .byte   0x20 + (i & 31) * 6
        .else
        .byte   0xDF - (i & 31) * 6
        .endif
        .set    i, i + 1
        .endr
| The song (window 0xC000): 32 rows of four notes, block in the high nibble and note 1-12 in
| the low one, 0 to hold, 0xFF to release.
        .org    0x024000
        .byte   0x41, 0x35, 0x38, 0x21
        .byte   0, 0, 0, 0
        .byte   0x43, 0, 0, 0
        .byte   0, 0x37, 0, 0xFF
        .byte   0x45, 0, 0x3A, 0x28
        .byte   0, 0, 0, 0
        .byte   0x46, 0x35, 0, 0
        .byte   0xFF, 0, 0xFF, 0xFF
        .byte   0x48, 0x33, 0x38, 0x26
        .byte   0, 0, 0, 0
        .byte   0x46, 0, 0, 0
        .byte   0, 0x35, 0, 0xFF
        .byte   0x45, 0, 0x37, 0x21
        .byte   0, 0, 0, 0
        .byte   0x43, 0x31, 0, 0
        .byte   0xFF, 0xFF, 0xFF, 0xFF
        .byte   0x3A, 0x36, 0x33, 0x23
        .byte   0, 0, 0, 0
        .byte   0x41, 0, 0, 0
        .byte   0, 0x38, 0, 0xFF
        .byte   0x43, 0, 0x36, 0x2A
        .byte   0, 0, 0, 0
        .byte   0x45, 0x36, 0, 0
        .byte   0xFF, 0, 0xFF, 0xFF
        .byte   0x46, 0x35, 0x3A, 0x25
        .byte   0, 0, 0, 0
        .byte   0x45, 0, 0, 0
        .byte   0, 0x33, 0, 0xFF
        .byte   0x43, 0, 0x38, 0x28
        .byte   0, 0, 0, 0
        .byte   0x41, 0x35, 0, 0
        .byte   0xFF, 0xFF, 0xFF, 0xFF
        .align  2
rom_end:
