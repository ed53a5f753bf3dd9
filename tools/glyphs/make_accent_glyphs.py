#!/usr/bin/env python3
"""Writes terminal/services/accent_glyphs.cpp: the small (6 by 8) and large
(8 by 16) glyphs of the accented letters and signs that the engine installs
at start-up. Letters are a base shape and an accent; the large glyphs are
the small designs scaled up. Run from the checkout's root."""

CAP = {  # 5 by 5, rows 2 to 6 of the small cell
    'A': [" ### ", "#   #", "#####", "#   #", "#   #"],
    'C': [" ####", "#    ", "#    ", "#    ", " ####"],
    'E': ["#####", "#    ", "#### ", "#    ", "#####"],
    'I': [" ### ", "  #  ", "  #  ", "  #  ", " ### "],
    'N': ["#   #", "##  #", "# # #", "#  ##", "#   #"],
    'O': [" ### ", "#   #", "#   #", "#   #", " ### "],
    'U': ["#   #", "#   #", "#   #", "#   #", " ### "],
    'Y': ["#   #", " # # ", "  #  ", "  #  ", "  #  "],
    'AE': [" ####", "# #  ", "#### ", "# #  ", "# ###"],
    'ETH': ["#### ", " #  #", "### #", " #  #", "#### "],
}
LOW = {  # 5 by 4, rows 3 to 6 (a fifth row is the descender, row 7)
    'a': [" ### ", "#  # ", "#  # ", " ## #"],
    'c': [" ### ", "#    ", "#    ", " ### "],
    'e': [" ### ", "#####", "#    ", " ### "],
    'i': [" ##  ", "  #  ", "  #  ", " ### "],
    'n': ["#### ", "#   #", "#   #", "#   #"],
    'o': [" ### ", "#   #", "#   #", " ### "],
    'u': ["#   #", "#   #", "#   #", " ####"],
    'y': ["#   #", "#   #", " ####", "    #", " ### "],
    'ae': [" # # ", "# ###", "# #  ", " # ##"],
}
ACCENT = {  # two rows above the body
    'grave': [" #   ", "  #  "],
    'acute': ["   # ", "  #  "],
    'circ': ["  #  ", " # # "],
    'tilde': [" #  #", "# ## "],
    'diaer': ["     ", " # # "],
    'ring': [" ### ", " # # "],
}
FULL = {  # 5 by 8, the whole small cell
    '!': ["  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  ", "     "],
    'iexcl': ["     ", "  #  ", "     ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    'iquest': ["  #  ", "     ", "  #  ", " #   ", "#    ", "#   #", " ### ", "     "],
    'i': ["  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### ", "     "],
    't': [" #   ", " #   ", "#### ", " #   ", " #   ", " #  #", "  ## ", "     "],
    'cent': ["  #  ", " ### ", "# #  ", "# #  ", "# #  ", " ### ", "  #  ", "     "],
    'pound': ["  ## ", " #  #", " #   ", "###  ", " #   ", " #  #", "#### ", "     "],
    'yen': ["#   #", " # # ", "#####", "  #  ", "#####", "  #  ", "  #  ", "     "],
    'sect': [" ### ", "#    ", " ##  ", "#  # ", " ##  ", "   # ", "###  ", "     "],
    'ordf': [" ### ", "#  # ", " ## #", "     ", "#### ", "     ", "     ", "     "],
    'ordm': [" ##  ", "#  # ", " ##  ", "     ", "#### ", "     ", "     ", "     "],
    'laquo': ["     ", "  # #", " # # ", "# #  ", " # # ", "  # #", "     ", "     "],
    'raquo': ["     ", "# #  ", " # # ", "  # #", " # # ", "# #  ", "     ", "     "],
    'deg': [" ##  ", "#  # ", "#  # ", " ##  ", "     ", "     ", "     ", "     "],
    'frac14': ["#    ", "#   #", "#  # ", "  # #", " # ##", "#  ##", "    #", "     "],
    'frac12': ["#    ", "#   #", "#  # ", "  #  ", " # ##", "#   #", "   # ", "  ###"],
    'szlig': ["     ", " ##  ", "#  # ", "# #  ", "#  # ", "#   #", "# ## ", "#    "],
}
COLUMN_MAP = [0, 1, 1, 2, 3, 3, 4]  # large dot column 1 to 7 -> small column


def blank():
    return [[0] * 5 for _ in range(8)]


def paint(grid, art, top):
    for r, line in enumerate(art):
        for c, ch in enumerate(line):
            if ch == '#':
                grid[top + r][c] = 1


def scale(grid, row_map):
    """Large 8 by 16 grid from a small one: row_map[r] is the small row of
    large row r (None for none); columns through COLUMN_MAP into 1 to 7."""
    large = [[0] * 8 for _ in range(16)]
    for r in range(16):
        if row_map[r] is None:
            continue
        for c in range(7):
            large[r][c + 1] = grid[row_map[r]][COLUMN_MAP[c]]
    return large


def even_rows():
    return [r // 2 for r in range(16)]


def letter_rows(lower):
    # Capitals: accent rows 0-1 -> 1-3, body 2-6 -> 5-14. Lower case:
    # accent rows 1-2 -> 4-6, body 3-6 -> 8-14, descender 7 -> 15.
    m = [None] * 16
    if lower:
        for r, s in zip(range(4, 7), [1, 1, 2]):
            m[r] = s
        for r, s in zip(range(8, 15), [3, 3, 4, 4, 5, 5, 6]):
            m[r] = s
        m[15] = 7
    else:
        for r, s in zip(range(1, 4), [0, 1, 1]):
            m[r] = s
        for r, s in zip(range(5, 15), [2, 2, 3, 3, 4, 4, 5, 5, 6, 6]):
            m[r] = s
    return m


def small_bytes(grid):
    return [sum(grid[r][c] << r for r in range(8)) for c in range(5)] + [0]


def large_bytes(grid):
    upper = [sum(grid[r][c] << r for r in range(8)) for c in range(8)]
    lower = [sum(grid[r + 8][c] << r for r in range(8)) for c in range(8)]
    return upper + lower


def letter(base, accent=None, cedilla=False):
    grid = blank()
    lower = base in LOW
    if lower:
        paint(grid, LOW[base], 3)
        if accent:
            paint(grid, ACCENT[accent], 1)
    else:
        paint(grid, CAP[base], 2)
        if accent:
            paint(grid, ACCENT[accent], 0)
    if cedilla:
        paint(grid, ["  ## "], 7)
    return small_bytes(grid), large_bytes(scale(grid, letter_rows(lower)))


def full(name):
    grid = blank()
    paint(grid, FULL[name], 0)
    return small_bytes(grid), large_bytes(scale(grid, even_rows()))


def latin1_letters():
    accents = ['grave', 'acute', 'circ', 'tilde', 'diaer', 'ring']
    table = {}
    for i, a in enumerate(accents):
        table[0xC0 + i] = letter('A', a)
        table[0xE0 + i] = letter('a', a)
    table[0xC6], table[0xE6] = letter('AE'), letter('ae')
    table[0xC7], table[0xE7] = letter('C', cedilla=True), letter('c', cedilla=True)
    for i, a in enumerate(['grave', 'acute', 'circ', 'diaer']):
        table[0xC8 + i] = letter('E', a)
        table[0xE8 + i] = letter('e', a)
        table[0xCC + i] = letter('I', a)
        table[0xEC + i] = letter('i', a)
        table[0xD9 + i] = letter('U', a)
        table[0xF9 + i] = letter('u', a)
    table[0xD0] = letter('ETH')
    table[0xD1], table[0xF1] = letter('N', 'tilde'), letter('n', 'tilde')
    for i, a in enumerate(['grave', 'acute', 'circ', 'tilde', 'diaer']):
        table[0xD2 + i] = letter('O', a)
        table[0xF2 + i] = letter('o', a)
    table[0xDD], table[0xFD] = letter('Y', 'acute'), letter('y', 'acute')
    table[0xFF] = letter('y', 'diaer')
    table[0xDF] = full('szlig')
    # The example glyph of O with grave, as the terminal's own table has it.
    table[0xD2] = ([0x38, 0x45, 0x46, 0x44, 0x38, 0x00],
                   [0x00, 0xC0, 0x20, 0x22, 0x24, 0x28, 0x20, 0xC0,
                    0x00, 0x3F, 0x40, 0x40, 0x40, 0x40, 0x40, 0x3F])
    return table


def main():
    letters = latin1_letters()
    signs = {0x21: full('!'), 0x69: full('i'), 0x74: full('t'), 0x83: letter('a', 'circ'),
             0xA1: full('iexcl'), 0xA2: full('cent'), 0xA3: full('pound'), 0xA5: full('yen'),
             0xA7: full('sect'), 0xAA: full('ordf'), 0xAB: full('laquo'), 0xB0: full('deg'),
             0xBA: full('ordm'), 0xBB: full('raquo'), 0xBC: full('frac14'), 0xBD: full('frac12'),
             0xBF: full('iquest')}
    codes = ([0x21, 0x69, 0x74, 0x83, 0xA1, 0xA2, 0xA3, 0xA5, 0xA7, 0xAA, 0xAB, 0xB0, 0xBA, 0xBB, 0xBC,
              0xBD, 0xBF] + list(range(0xC0, 0xD7)) + list(range(0xD9, 0xDE)) + [0xDF] +
             list(range(0xE0, 0xF0)) + list(range(0xF1, 0xF7)) + list(range(0xF9, 0xFE)) + [0xFF])
    assert len(codes) == 74, len(codes)
    glyphs = {**letters, **signs}
    fixed = [(0x21, full('!')), (0xAD, full('iexcl')), (0xA8, full('iquest'))]

    def row(values):
        return ", ".join("0x%02X" % v for v in values)

    out = ["// Generated by tools/glyphs/make_accent_glyphs.py; edit the designs there.",
           '#include "terminal/services/national_charset.h"', "", "namespace engine {", "",
           "const std::array<GlyphPair, 3> kFixedGlyphPairs = {{"]
    for code, (small, large) in fixed:
        out.append("    {0x%02X, {%s}, {%s}}," % (code, row(small), row(large)))
    out += ["}};", "", "const std::array<GlyphPair, 74> kAccentGlyphs = {{"]
    for code in codes:
        small, large = glyphs[code]
        out.append("    {0x%02X, {%s},\n     {%s}}," % (code, row(small), row(large)))
    out += ["}};", "", "}  // namespace engine", ""]
    with open("terminal/services/accent_glyphs.cpp", "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
