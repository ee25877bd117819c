| Polling loops of every form the 68000's loop advance knows, and some it must leave alone,
| for the tests that compare runs with it on and off. The form is the low byte of the word at
| 0xFF0000, set before the first instruction runs (its high byte 1: 32 cells); each exit from a wait logs the H/V counter at 0xFF0100
| on, so a wait that ends an iteration early or late shows in the log.
        .set    HAS_VBLANK, 1
        .include "header.inc"

        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    VDP_HV, 0xC00008
        .equ    form, 0xFF0000
        .equ    flag, 0xFF0002
        .equ    log, 0xFF0100
        .equ    log_end, 0xFF0800

| Logs the H/V counter; once the log is full the program waits in a branch to itself.
        .macro  LOG
        move.w  VDP_HV, (a0)+
        cmpa.l  #log_end, a0
        beq     full
        .endm

start:
        move.w  #0x2700, sr
        move.w  #0x8004, VDP_CTRL
        move.w  #0x8164, VDP_CTRL       | display and vertical interrupt on
        move.w  #0x8C81, VDP_CTRL       | 40 cells
        move.w  #0x8F02, VDP_CTRL
        btst    #0, form
        beq.s   1f
        move.w  #0x8C00, VDP_CTRL       | 32 cells
1:
        lea     log, a0
        move.w  form, d0
        and.w   #0xFF, d0
        add.w   d0, d0
        add.w   d0, d0
        movea.l forms(pc, d0.w), a1
        jmp     (a1)
forms:
        .long   full, vblank_word, hblank_byte, vcounter, hv_word, hcounter, fifo, ram_flag
        .long   through_a5, lagged, vblank_andi, hblank_word, vblank_byte

| 1: the vertical blank bit of the status word, set (MOVE, BTST) then clear (MOVE, AND).
vblank_word:
        move.w  VDP_CTRL, d0
        btst    #3, d0
        beq.s   vblank_word
        LOG
1:
        move.w  VDP_CTRL, d0
        and.w   #8, d0
        bne.s   1b
        LOG
        bra.s   vblank_word

| 2: the horizontal blank bit, through BTST of the status's low byte.
hblank_byte:
        btst    #2, VDP_CTRL + 1
        beq.s   hblank_byte
        LOG
1:
        btst    #2, VDP_CTRL + 1
        bne.s   1b
        LOG
        bra.s   hblank_byte

| 3: the V counter's byte against a register that steps by 3 lines.
vcounter:
        moveq   #0, d1
1:
        cmp.b   VDP_HV, d1
        bne.s   1b
        LOG
        addq.b  #3, d1
        bra.s   1b

| 4: the whole H/V word's sign (the V counter's bit 7), which moves with the H counter too.
hv_word:
        tst.w   VDP_HV
        bpl.s   hv_word
        LOG
1:
        tst.w   VDP_HV
        bmi.s   1b
        LOG
        bra.s   hv_word

| 5: the H counter's byte below and above a value.
hcounter:
        cmpi.b  #0x80, VDP_HV + 1
        bcs.s   hcounter
        LOG
1:
        cmpi.b  #0x80, VDP_HV + 1
        bcc.s   1b
        LOG
        bra.s   hcounter

| 6: the FIFO's empty bit after four VRAM writes: the slots move the status, not the beam.
fifo:
        move.l  #0x40000000, VDP_CTRL
        move.l  d1, VDP_DATA
        move.l  d1, VDP_DATA
1:
        move.w  VDP_CTRL, d0
        btst    #9, d0
        beq.s   1b
        LOG
        addq.l  #1, d1
        bra.s   fifo

| 7: a flag in work RAM that the vertical interrupt sets.
ram_flag:
        move.w  #0x2000, sr
1:
        tst.w   flag
        beq.s   1b
        clr.w   flag
        LOG
        bra.s   1b

| 8: the status through an address register: the vertical blank bit by MOVE (A5), then the
| horizontal blank bit by BTST of 1(A5), eight lines.
through_a5:
        lea     VDP_CTRL, a5
1:
        move.w  (a5), d0
        btst    #3, d0
        beq.s   1b
        LOG
2:
        move.w  (a5), d0
        btst    #3, d0
        bne.s   2b
        moveq   #7, d3
3:
        btst    #2, 1(a5)
        beq.s   3b
        LOG
4:
        btst    #2, 1(a5)
        bne.s   4b
        dbf     d3, 3b
        bra.s   1b

| 9: the status word tested a pass late, a wait that never ends: a run that stops on the BTST
| ends with the horizontal blank bit of the word the pass before read.
lagged:
        btst    #2, d0
        move.w  VDP_CTRL, d0
        bne.s   lagged

| 10: the vertical blank bit through ANDI of the whole word, which leaves the other bits out.
vblank_andi:
        move.w  VDP_CTRL, d0
        andi.w  #8, d0
        beq.s   vblank_andi
        LOG
1:
        move.w  VDP_CTRL, d0
        andi.w  #8, d0
        bne.s   1b
        LOG
        bra.s   vblank_andi

| 11: the horizontal blank bit of the whole word (MOVE, BTST), while the vertical one moves.
hblank_word:
        move.w  VDP_CTRL, d1
        btst    #2, d1
        beq.s   hblank_word
        LOG
1:
        move.w  VDP_CTRL, d1
        btst    #2, d1
        bne.s   1b
        LOG
        bra.s   hblank_word

| 12: the vertical blank bit of the status's low byte moved into a register (BTST, ANDI).
vblank_byte:
        move.b  VDP_CTRL + 1, d2
        btst    #3, d2
        beq.s   vblank_byte
        LOG
1:
        move.b  VDP_CTRL + 1, d2
        andi.b  #8, d2
        bne.s   1b
        LOG
        bra.s   vblank_byte

full:
        bra.s   full

vblank:
        move.w  #1, flag
        rte

        .align  2
rom_end:
