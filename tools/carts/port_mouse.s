| A Sega Mouse game: every frame it reads both ports' IDs and, from the port that answers 3,
| the mouse's packet over the three-line handshake; it adds the motion (9-bit two's
| complement, Y counted up) to a pointer, which stays on the screen, and puts the sprite there.
|   0xFF0000  the IDs of port 1 and 2        0xFF0010  the packet's 9 nibbles
|   0xFF0020  pointer x, y (words)           0xFF0024  buttons (Start, middle, right, left)
|   0xFF00FC  0x600DC0DE after the first frame
        .set    SCENE_MAIN, 1
        .include "port_game.inc"

        PORT_SCENE

| One axis of the packet into d0: its motion's low 8 bits from the nibbles at \hi and \hi + 1
| (high first), bit 8 (the sign) from bit \sign of the flags in d4.
        .macro  MOUSE_AXIS hi, sign
        moveq   #0, d0
        move.b  \hi(a2), d0
        lsl.w   #4, d0
        or.b    \hi+1(a2), d0
        btst    #\sign, d4
        beq.s   8f
        ori.w   #0xFF00, d0
8:
        .endm

scene_main:
        move.w  #160, RESULTS + 0x20
        move.w  #112, RESULTS + 0x22
frame:
        bsr     port_wait_vblank
        PORT_READ_IDS 3
        lea     RESULTS + 0x10, a5
        moveq   #7, d6
        bsr     port_read_packet

        lea     RESULTS + 0x10, a2
        move.b  3(a2), d4               | flags: Y sign, X sign in bits 1-0
        move.b  4(a2), RESULTS + 0x24
        MOUSE_AXIS 5, 0
        add.w   d0, RESULTS + 0x20
        MOUSE_AXIS 7, 1
        sub.w   d0, RESULTS + 0x22      | up is positive: the screen's y goes the other way
        | The pointer stays on the screen: x 0-304, y 0-208.
        move.w  RESULTS + 0x20, d6
        bpl.s   4f
        moveq   #0, d6
4:      cmpi.w  #304, d6
        ble.s   5f
        move.w  #304, d6
5:      move.w  d6, RESULTS + 0x20
        move.w  RESULTS + 0x22, d7
        bpl.s   6f
        moveq   #0, d7
6:      cmpi.w  #208, d7
        ble.s   7f
        move.w  #208, d7
7:      move.w  d7, RESULTS + 0x22
        bsr     port_move_sprite
        move.l  #0x600DC0DE, DONE
        bra     frame

        .align  2
rom_end:
