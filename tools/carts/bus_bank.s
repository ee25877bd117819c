| Bank switching of a large image: the test pads this program to 5 MiB with a marker word
| 0xB000 + k at the end of each 512 KiB bank k. The program reads the marker seen in slots 1-7
| and 9 around writes to the bank registers. Results go to work RAM from 0xFF0000 in order;
| 0x600DC0DE at 0xFF00FC marks the end.
        .include "header.inc"

        .equ    RESULTS, 0xFF0000
        .equ    DONE, 0xFF00FC
        .equ    MARK, 0x7FFFE

start:
        move.w  #0x2700, sr
        lea     RESULTS, a5
        bsr     markers                 | banks 1-7 in slots 1-7
        move.b  #9, 0xA130F3            | slot 1 shows bank 9
        move.b  #8, 0xA130FF            | slot 7 shows bank 8
        move.b  #10, 0xA130F5           | no bank 10 in a 5 MiB image: ignored
        bsr     markers
        move.w  0x480000 + MARK, (a5)+  | slot 9 now holds bank 1
        move.b  #1, 0xA130F3            | bank 1 back into slot 1
        bsr     markers
        move.l  #0x600DC0DE, DONE
1:      bra.s   1b

markers:
        move.l  #0x80000 + MARK, d0
        moveq   #6, d7
2:      movea.l d0, a0
        move.w  (a0), (a5)+
        addi.l  #0x80000, d0
        dbra    d7, 2b
        rts

        .align  2
rom_end:
