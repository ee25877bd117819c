| The data port's read-ahead buffer, display off. VRAM 0x1000 = 0x1111, 0x1002 = 0x3333; a
| read command for 0x1000 and a wait; a first command word alone turns the code into a VRAM
| write at 0x1000, 0x2222 is written there, and another first word alone turns it back into a
| VRAM read at 0x1000, with no second word to fetch anew. Then:
| - 0xFF0010: the first read, the word fetched for the read command (0x1111);
| - 0xFF0012: the next, fetched from 0x1002 after that read (0x3333);
| - 0xFF0014: a full read command for 0x1000, which fetches what VRAM holds (0x2222).
| 1 at 0xFF0002 when done.
        .include "header.inc"

        .equ    DONE, 0xFF0002

start:
        move.w  #0x2700, sr
        lea     0xC00000, a0
        lea     0xC00004, a1
        move.w  #0x8104, (a1)           | display off, mode 5
        move.w  #0x8F02, (a1)           | auto-increment 2
        move.l  #0x50000000, (a1)       | VRAM write at 0x1000
        move.w  #0x1111, (a0)
        move.w  #0x3333, (a0)
        move.l  #0x10000000, (a1)       | VRAM read at 0x1000
        moveq   #50, d0
1:      dbra    d0, 1b
        move.w  #0x5000, (a1)           | first word alone: VRAM write at 0x1000
        move.w  #0x2222, (a0)
        move.w  #0x1000, (a1)           | first word alone: VRAM read at 0x1000
        move.w  (a0), 0xFF0010
        move.w  (a0), 0xFF0012
        move.l  #0x10000000, (a1)
        move.w  (a0), 0xFF0014
        move.w  #1, DONE
2:      bra.s   2b

        .align  2
rom_end:
