#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Writes the starting heater-formula files txt/Fopmula_p.txt (pressure) and
txt/Fopmula_t.txt (temperature) in the form the formula editors write:
five lines i0, im, A, B, k; i0..B whole, k with up to 7 significant digits
and the decimal comma; each number with a blank in front when it is not
negative and a blank after it; CR LF line ends.

The curve is y(x) = B + (A - B) * ((x - i0) / (im - i0)) ** k.
  pressure:    from 2 steps at x = 0 up to 20 at x = 20, rising as x^1.5;
               the editor's vertical ticks every 2 suit a top of 20.
  temperature: from 10 steps at x = 0 up to 100 at x = 20, rising as x^2;
               its ticks every 5 suit a top of 100.
Both keep (x - i0) / (im - i0) non-negative over the drawing (x = 1 .. im),
so a fractional k has a real value everywhere.

Usage: gen_formula_files.py [output data dir]   (default: this tree's data/)
"""

import os
import sys

import tablewriter

FORMULAS = {
    "Fopmula_p.txt": (0, 20, 20, 2, 1.5),
    "Fopmula_t.txt": (0, 20, 100, 10, 2.0),
}


def editor_number(value, whole):
    text = str(int(value)) if whole else f"{value:.7g}".replace(".", ",")
    return (" " if value >= 0 else "") + text + " "


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else tablewriter.data_dir()
    for name, (i0, im, a, b, k) in FORMULAS.items():
        lines = [editor_number(v, True) for v in (i0, im, a, b)] + [editor_number(k, False)]
        tablewriter.write_lines(os.path.join(out, "txt", name), lines)


if __name__ == "__main__":
    main()
