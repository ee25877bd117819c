| Writes "SAVEGAME" to the first bytes of battery RAM at once, then does frames of busy work
| forever: a game whose save must survive however the program is ended.
        .include "header.inc"

start:
        move.w  #0x2700, sr
        move.b  #1, 0xA130F1            | battery RAM on, writable
        lea     0x200000, a0
        lea     message(pc), a1
        moveq   #7, d7
1:      move.b  (a1)+, (a0)+
        dbra    d7, 1b
        lea     0xFF0000, a0
        clr.l   (a0)
2:      addq.l  #1, (a0)
        bra.s   2b

message:
        .ascii  "SAVEGAME"

        .align  2
rom_end:
