| Both ports' 6-button pads read as games read them, once a frame in vertical blanking: the
| idle TH = 1 answer, then four TH pulses with a read at each level (9 reads a pad). Frame 1
| drives port 1 by word writes and port 2 by byte writes, frame 2 the other way round, so each
| pad's sequence must have timed out between frames. Results go to 0xFF0000 in that order
| (36 bytes); 0x600DC0DE at 0xFF00FC marks the end.
        .include "header.inc"

        .equ    RESULTS, 0xFF0000
        .equ    DONE, 0xFF00FC
        .equ    VDP_CTRL, 0xC00004

start:
        move.w  #0x2700, sr
        move.w  #0x8144, VDP_CTRL       | display on, so vertical blanking comes and goes
        move.b  #0x40, 0xA10009         | TH an output on both ports, held high
        move.b  #0x40, 0xA1000B
        move.b  #0x40, 0xA10003
        move.b  #0x40, 0xA10005
        lea     RESULTS, a5

        bsr     wait_vblank
        lea     0xA10002, a0
        bsr     read_by_word
        lea     0xA10005, a0
        bsr     read_by_byte
        bsr     wait_vblank
        lea     0xA10003, a0
        bsr     read_by_byte
        lea     0xA10004, a0
        bsr     read_by_word

        move.l  #0x600DC0DE, DONE
1:      bra.s   1b

| Waits for the start of the next vertical blanking (status bit 3).
wait_vblank:
1:      move.w  VDP_CTRL, d0
        btst    #3, d0
        bne.s   1b
2:      move.w  VDP_CTRL, d0
        btst    #3, d0
        beq.s   2b
        rts

| a0: the data register's odd address.
read_by_byte:
        move.b  (a0), (a5)+
        moveq   #3, d7
1:      move.b  #0x00, (a0)
        nop
        nop
        move.b  (a0), (a5)+
        move.b  #0x40, (a0)
        nop
        nop
        move.b  (a0), (a5)+
        dbra    d7, 1b
        rts

| a0: the data register's even address; the byte answers in both halves of the word.
read_by_word:
        move.w  (a0), d0
        move.b  d0, (a5)+
        moveq   #3, d7
1:      move.w  #0x0000, (a0)
        nop
        nop
        move.w  (a0), d0
        move.b  d0, (a5)+
        move.w  #0x0040, (a0)
        nop
        nop
        move.w  (a0), d0
        move.b  d0, (a5)+
        dbra    d7, 1b
        rts

        .align  2
rom_end:
