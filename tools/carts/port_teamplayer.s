| A Team Player game: every frame it reads both ports' IDs and, from the port that answers 7,
| the tap's packet over the three-line handshake; it decodes the four pads by their type
| nibbles, and pad 3 (port C) moves the sprite: right/left by 2 pixels a frame.
|   0xFF0000  the IDs of port 1 and 2        0xFF0010  the packet's 19 nibbles
|   0xFF0040  the four pads' words (U D L R B C A Start Z Y X Mode, bit 0 up; 1 = pressed)
|   0xFF0050  the sprite's x, from the word at 0x1000 (100) at the start; its y is the word
|             at 0x1002 (100), read every frame
|   0xFF00FC  0x600DC0DE after the first frame
        .set    SCENE_MAIN, 1
        .include "port_game.inc"

        PORT_SCENE

scene_main:
        move.w  start_x, RESULTS + 0x50
frame:
        bsr     port_wait_vblank
        PORT_READ_IDS 7
        lea     RESULTS + 0x10, a5
        moveq   #17, d6
        bsr     port_read_packet

        | Decode: the type nibbles (0 3-button, 1 6-button) say how many nibbles each pad sent.
        lea     RESULTS + 0x13, a4      | types
        lea     RESULTS + 0x17, a2      | pad data
        lea     RESULTS + 0x40, a3
        moveq   #3, d7
2:      move.b  (a4)+, d3
        moveq   #0, d0
        move.b  (a2)+, d0
        moveq   #0, d1
        move.b  (a2)+, d1
        lsl.w   #4, d1
        or.w    d1, d0
        cmpi.b  #1, d3
        bne.s   3f
        moveq   #0, d1
        move.b  (a2)+, d1
        lsl.w   #8, d1
        or.w    d1, d0
        not.w   d0
        andi.w  #0x0FFF, d0
        bra.s   4f
3:      not.w   d0
        andi.w  #0x00FF, d0
4:      move.w  d0, (a3)+
        dbra    d7, 2b

        | Pad 3 moves the sprite.
        move.w  RESULTS + 0x44, d0
        move.w  RESULTS + 0x50, d6
        btst    #3, d0
        beq.s   5f
        addq.w  #2, d6
5:      btst    #2, d0
        beq.s   6f
        subq.w  #2, d6
6:      andi.w  #0xFF, d6
        move.w  d6, RESULTS + 0x50
        move.w  sprite_y, d7            | read from the cartridge every frame
        bsr     port_move_sprite
        move.l  #0x600DC0DE, DONE
        bra     frame

        .org    0x1000
start_x:
        .word   100
sprite_y:
        .word   100

        .align  2
rom_end:
