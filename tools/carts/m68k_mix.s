| A realistic 68000 instruction mix for the core's benchmark: block moves in several addressing
| modes, arithmetic and logic, shifts, bit tests, branches, DBcc loops, MOVEM and a subroutine.
| Each pass of the outer loop adds 1 to the long word at 0xFF0000.
        .include "header.inc"

start:
        move.w  #0x2700, sr
        lea     0xFF0000, a5
        clr.l   (a5)
        moveq   #0, d1
        moveq   #0, d2
        moveq   #0, d3
        moveq   #0, d4
        moveq   #0, d5
        moveq   #0, d6
outer:
        lea     0xFF1000, a0
        lea     0xFF2000, a1
        moveq   #15, d0
copy:   move.l  (a0)+, (a1)+
        move.w  d1, (a1)
        add.w   d0, d1
        dbra    d0, copy

        moveq   #31, d0
arith:  add.l   d0, d2
        sub.w   d3, d2
        andi.w  #0x0FFF, d2
        or.b    d0, d3
        eor.l   d2, d4
        lsl.w   #2, d4
        asr.l   #1, d5
        rol.w   #3, d6
        cmp.w   d2, d3
        bne.s   1f
        addq.w  #1, d6
1:      btst    #3, d2
        beq.s   2f
        bset    #1, d3
2:      move.w  8(a0), d1
        move.b  (a1,d0.w), d5
        tst.w   d1
        dbra    d0, arith

        movem.l d0-d6/a0-a1, -(sp)
        movem.l (sp)+, d0-d6/a0-a1
        jsr     sub
        addq.l  #1, (a5)
        bra.w   outer

sub:    move.l  d2, -(sp)
        ext.l   d2
        swap    d2
        move.l  (sp)+, d2
        rts

        .align  2
rom_end:
