#!/usr/bin/env python3
"""Generates the demo cartridge's tables as assembler source: the 1-bit font, the sine
table, the FM and PSG note tables and the drum sample played through the DAC.

usage: demo_data.py OUT_68K.inc OUT_Z80.inc
"""
import math
import sys

# 5x7 glyphs, drawn in an 8x8 cell with one column and one row of margin.
FONT = {
    ' ': ["     "] * 7,
    'A': [" XXX ", "X   X", "X   X", "XXXXX", "X   X", "X   X", "X   X"],
    'B': ["XXXX ", "X   X", "X   X", "XXXX ", "X   X", "X   X", "XXXX "],
    'C': [" XXX ", "X   X", "X    ", "X    ", "X    ", "X   X", " XXX "],
    'D': ["XXXX ", "X   X", "X   X", "X   X", "X   X", "X   X", "XXXX "],
    'E': ["XXXXX", "X    ", "X    ", "XXXX ", "X    ", "X    ", "XXXXX"],
    'F': ["XXXXX", "X    ", "X    ", "XXXX ", "X    ", "X    ", "X    "],
    'G': [" XXX ", "X   X", "X    ", "X XXX", "X   X", "X   X", " XXXX"],
    'H': ["X   X", "X   X", "X   X", "XXXXX", "X   X", "X   X", "X   X"],
    'I': [" XXX ", "  X  ", "  X  ", "  X  ", "  X  ", "  X  ", " XXX "],
    'J': ["  XXX", "   X ", "   X ", "   X ", "   X ", "X  X ", " XX  "],
    'K': ["X   X", "X  X ", "X X  ", "XX   ", "X X  ", "X  X ", "X   X"],
    'L': ["X    ", "X    ", "X    ", "X    ", "X    ", "X    ", "XXXXX"],
    'M': ["X   X", "XX XX", "X X X", "X X X", "X   X", "X   X", "X   X"],
    'N': ["X   X", "X   X", "XX  X", "X X X", "X  XX", "X   X", "X   X"],
    'O': [" XXX ", "X   X", "X   X", "X   X", "X   X", "X   X", " XXX "],
    'P': ["XXXX ", "X   X", "X   X", "XXXX ", "X    ", "X    ", "X    "],
    'Q': [" XXX ", "X   X", "X   X", "X   X", "X X X", "X  X ", " XX X"],
    'R': ["XXXX ", "X   X", "X   X", "XXXX ", "X X  ", "X  X ", "X   X"],
    'S': [" XXXX", "X    ", "X    ", " XXX ", "    X", "    X", "XXXX "],
    'T': ["XXXXX", "  X  ", "  X  ", "  X  ", "  X  ", "  X  ", "  X  "],
    'U': ["X   X", "X   X", "X   X", "X   X", "X   X", "X   X", " XXX "],
    'V': ["X   X", "X   X", "X   X", "X   X", "X   X", " X X ", "  X  "],
    'W': ["X   X", "X   X", "X   X", "X X X", "X X X", "X X X", " X X "],
    'X': ["X   X", "X   X", " X X ", "  X  ", " X X ", "X   X", "X   X"],
    'Y': ["X   X", "X   X", " X X ", "  X  ", "  X  ", "  X  ", "  X  "],
    'Z': ["XXXXX", "    X", "   X ", "  X  ", " X   ", "X    ", "XXXXX"],
    '0': [" XXX ", "X   X", "X  XX", "X X X", "XX  X", "X   X", " XXX "],
    '1': ["  X  ", " XX  ", "  X  ", "  X  ", "  X  ", "  X  ", " XXX "],
    '2': [" XXX ", "X   X", "    X", "   X ", "  X  ", " X   ", "XXXXX"],
    '3': ["XXXXX", "   X ", "  X  ", "   X ", "    X", "X   X", " XXX "],
    '4': ["   X ", "  XX ", " X X ", "X  X ", "XXXXX", "   X ", "   X "],
    '5': ["XXXXX", "X    ", "XXXX ", "    X", "    X", "X   X", " XXX "],
    '6': ["  XX ", " X   ", "X    ", "XXXX ", "X   X", "X   X", " XXX "],
    '7': ["XXXXX", "    X", "   X ", "  X  ", " X   ", " X   ", " X   "],
    '8': [" XXX ", "X   X", "X   X", " XXX ", "X   X", "X   X", " XXX "],
    '9': [" XXX ", "X   X", "X   X", " XXXX", "    X", "   X ", " XX  "],
    '-': ["     ", "     ", "     ", "XXXXX", "     ", "     ", "     "],
    ':': ["     ", "  X  ", "  X  ", "     ", "  X  ", "  X  ", "     "],
    '.': ["     ", "     ", "     ", "     ", "     ", " XX  ", " XX  "],
    '!': ["  X  ", "  X  ", "  X  ", "  X  ", "  X  ", "     ", "  X  "],
    '/': ["    X", "   X ", "   X ", "  X  ", " X   ", " X   ", "X    "],
}


def font_rows():
    """Rows for ASCII 32-95, one byte per pixel row, bit 7 leftmost."""
    out = []
    for code in range(32, 96):
        glyph = FONT.get(chr(code), FONT[' '])
        rows = [0]
        for line in glyph:
            value = 0
            for i, ch in enumerate(line):
                if ch != ' ':
                    value |= 0x80 >> (i + 1)
            rows.append(value)
        out.append(rows)
    return out


def byte_lines(values, per_line=16, directive='.byte'):
    lines = []
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append('        %s %s' % (directive, ', '.join('0x%02X' % (v & 0xFF) for v in chunk)))
    return lines


def fm_fnum(freq, clock=7670442.0):
    """F-number and block for a note, keeping the number in the chip's 11 bits."""
    base = clock / 144.0
    for block in range(8):
        fnum = int(round(freq * (1 << 21) / base / (1 << block)))
        if fnum < 2048:
            return fnum, block
    return 2047, 7


def tile_longs(pixels):
    """An 8x8 tile of 4-bit colour indices as eight big-endian longs."""
    out = []
    for row in pixels:
        value = 0
        for c in row:
            value = (value << 4) | (c & 15)
        out.append(value)
    return out


def cells_column_major(image, width_cells, height_cells):
    """Splits an image into tiles in the order sprites use: down each column, then across."""
    tiles = []
    for cx in range(width_cells):
        for cy in range(height_cells):
            tiles.append([image[cy * 8 + y][cx * 8:cx * 8 + 8] for y in range(8)])
    return tiles


def background_tiles():
    blank = [[0] * 8 for _ in range(8)]
    solid1 = [[1] * 8 for _ in range(8)]
    brick = []
    for y in range(8):
        if y in (0, 4):
            brick.append([3] * 8)
        else:
            mortar = 0 if y < 4 else 4
            brick.append([3 if x == mortar else 2 for x in range(8)])
    star = [[0] * 8 for _ in range(8)]
    for (x, y, c) in [(3, 2, 5), (2, 3, 5), (3, 3, 4), (4, 3, 5), (3, 4, 5)]:
        star[y][x] = c
    checker = [[6 if ((x // 4) + (y // 4)) % 2 == 0 else 7 for x in range(8)] for y in range(8)]
    pillar = [[8 if x < 2 else (9 if x < 6 else 10) for x in range(8)] for y in range(8)]
    solid2 = [[2] * 8 for _ in range(8)]
    return [blank, solid1, brick, star, checker, pillar, solid2]


def circle_image(size, edge, body, shine):
    img = []
    r = size / 2.0
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = x + 0.5 - r, y + 0.5 - r
            d = math.hypot(dx, dy)
            if d > r - 0.2:
                row.append(0)
            elif d > r - 1.6:
                row.append(edge)
            elif math.hypot(dx + r / 3, dy + r / 3) < r / 3:
                row.append(shine)
            else:
                row.append(body)
        img.append(row)
    return img


def ship_image():
    img = []
    for y in range(32):
        row = []
        for x in range(32):
            d = abs(x - 15.5) + abs(y - 15.5)
            if d > 15:
                row.append(0)
            elif d > 13:
                row.append(6)
            elif d > 7:
                row.append(4)
            else:
                row.append(5)
        img.append(row)
    return img


def sprite_tiles():
    tiles = cells_column_major(circle_image(16, 1, 2, 3), 2, 2)
    tiles += cells_column_major(ship_image(), 4, 4)
    spot = [[14 if c else 0 for c in row] for row in circle_image(32, 1, 1, 1)]
    tiles += cells_column_major(spot, 4, 4)
    return tiles


def long_lines(tiles):
    lines = []
    for t in tiles:
        values = tile_longs(t)
        lines.append('        .long ' + ', '.join('0x%08X' % v for v in values))
    return lines


def main():
    out68k, outz80 = sys.argv[1], sys.argv[2]
    lines = ['| Generated by tools/demo_data.py.', '        .align 2', 'font_1bpp:']
    for rows in font_rows():
        lines += byte_lines(rows, 8)
    lines.append('        .align 2')
    lines.append('bg_tiles:')
    lines += long_lines(background_tiles())
    lines.append('bg_tiles_end:')
    lines.append('sprite_tiles:')
    lines += long_lines(sprite_tiles())
    lines.append('sprite_tiles_end:')
    lines.append('sine_table:')
    sine = [int(round(127 * math.sin(2 * math.pi * i / 256))) for i in range(256)]
    lines += byte_lines(sine)
    lines.append('        .align 2')
    # A kick drum: a falling sine with a fast decay, 8-bit unsigned for the DAC. It lives in
    # its own 32 KiB bank so the Z80 reads it through the bank window.
    lines.append('        .balign 0x8000')
    lines.append('drum_sample:')
    rate = 8000.0
    drum = []
    phase = 0.0
    for i in range(1536):
        t = i / rate
        freq = 160.0 * math.exp(-t * 18.0) + 45.0
        phase += 2 * math.pi * freq / rate
        amp = math.exp(-t * 9.0)
        noise = ((i * 1103515245 + 12345) >> 8 & 0xFF) / 255.0 - 0.5 if i < 200 else 0.0
        v = amp * (0.9 * math.sin(phase) + 0.3 * noise * math.exp(-t * 60))
        drum.append(max(0, min(255, int(128 + 120 * v))))
    drum.append(0x80)
    lines += byte_lines(drum)
    lines.append('drum_sample_end:')
    with open(out68k, 'w') as f:
        f.write('\n'.join(lines) + '\n')

    # Z80 tables: FM notes as (block << 11 | fnum) words, PSG tone periods, for MIDI notes 36-95.
    zl = ['; Generated by tools/demo_data.py.', 'fm_notes:']
    for note in range(36, 96):
        freq = 440.0 * 2 ** ((note - 69) / 12.0)
        fnum, block = fm_fnum(freq)
        zl.append('        defw 0x%04X' % ((block << 11) | fnum))
    zl.append('psg_notes:')
    for note in range(36, 96):
        freq = 440.0 * 2 ** ((note - 69) / 12.0)
        period = int(round(3579545.0 / (32.0 * freq)))
        zl.append('        defw 0x%04X' % min(period, 0x3FF))
    with open(outz80, 'w') as f:
        f.write('\n'.join(zl) + '\n')


if __name__ == '__main__':
    main()
