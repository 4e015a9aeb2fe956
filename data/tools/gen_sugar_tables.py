#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Generates the three sugar tables of txt/ for a sucrose solution of
n/10 % by mass at 20 degC, n = 0 .. 840:

  plotnost.txt  specific gravity 20/20 (density over that of water at 20
                degC), as a densimeter reads it; line 0 is 1.
  vessah.txt    grams of sucrose per litre of syrup.
  voda.txt      millilitres of water (at 20 degC) per litre of syrup.

Source data: density of aqueous sucrose solutions at 20 degC, 0 .. 84 % by
mass, from the table "Concentrative properties of aqueous solutions:
sucrose" of the CRC Handbook of Chemistry and Physics (which rests on the
NBS measurements of Circular C440, "Polarimetry, saccharimetry and the
sugars", 1942). The table is printed to 0.1 kg/m3; a least-squares
polynomial through all its rows, solved in exact rational arithmetic so the
result is the same on every machine, smooths that rounding and gives the
values between the rows.

Usage: gen_sugar_tables.py [output data dir]   (default: this tree's data/)
"""

import os
import sys
from fractions import Fraction

import tablewriter

# (% sucrose by mass, density at 20 degC in kg/m3)
CRC_SUCROSE_20C = (
    (0.0, 998.2), (0.5, 1000.2), (1.0, 1002.1), (1.5, 1004.0), (2.0, 1006.0),
    (2.5, 1007.9), (3.0, 1009.9), (3.5, 1011.9), (4.0, 1013.9), (4.5, 1015.8),
    (5.0, 1017.8), (5.5, 1019.8), (6.0, 1021.8), (6.5, 1023.8), (7.0, 1025.9),
    (7.5, 1027.9), (8.0, 1029.9), (8.5, 1032.0), (9.0, 1034.0), (9.5, 1036.1),
    (10.0, 1038.1), (11.0, 1042.3), (12.0, 1046.5), (13.0, 1050.7),
    (14.0, 1054.9), (15.0, 1059.2), (16.0, 1063.5), (17.0, 1067.8),
    (18.0, 1072.2), (19.0, 1076.6), (20.0, 1081.0), (22.0, 1089.9),
    (24.0, 1099.0), (26.0, 1108.2), (28.0, 1117.5), (30.0, 1127.0),
    (32.0, 1136.6), (34.0, 1146.4), (36.0, 1156.2), (38.0, 1166.3),
    (40.0, 1176.5), (42.0, 1186.8), (44.0, 1197.2), (46.0, 1207.9),
    (48.0, 1218.6), (50.0, 1229.5), (52.0, 1240.6), (54.0, 1251.8),
    (56.0, 1263.2), (58.0, 1274.7), (60.0, 1286.4), (62.0, 1298.3),
    (64.0, 1310.3), (66.0, 1322.4), (68.0, 1334.8), (70.0, 1347.2),
    (72.0, 1359.9), (74.0, 1372.6), (76.0, 1385.5), (78.0, 1398.6),
    (80.0, 1411.7), (82.0, 1425.0), (84.0, 1438.3),
)

DEGREE = 6
SG_DECIMALS = 5
PER_LITRE_DECIMALS = 2


def fit_polynomial(points, degree):
    """Least-squares coefficients c0..cdegree (x = mass fraction), exact."""
    xs = [Fraction(str(w)) / 100 for w, _ in points]
    ys = [Fraction(str(r)) for _, r in points]
    size = degree + 1
    m = [[sum(x ** (i + j) for x in xs) for j in range(size)] + [sum(y * x ** i for x, y in zip(xs, ys))]
         for i in range(size)]
    for col in range(size):
        pivot = next(r for r in range(col, size) if m[r][col] != 0)
        m[col], m[pivot] = m[pivot], m[col]
        for r in range(size):
            if r != col and m[r][col] != 0:
                factor = m[r][col] / m[col][col]
                m[r] = [a - factor * b for a, b in zip(m[r], m[col])]
    return [float(m[i][size] / m[i][i]) for i in range(size)]


def evaluate(coefficients, x):
    result = 0.0
    for c in reversed(coefficients):
        result = result * x + c
    return result


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else tablewriter.data_dir()
    txt = os.path.join(out, "txt")
    coefficients = fit_polynomial(CRC_SUCROSE_20C, DEGREE)
    worst = max(abs(evaluate(coefficients, w / 100.0) - r) for w, r in CRC_SUCROSE_20C)
    if worst > 0.1:
        sys.exit(f"the fit departs from the table by {worst:.3f} kg/m3")

    rho_water = evaluate(coefficients, 0.0)
    gravity, sugar, water = [], [], []
    for n in range(841):
        w = n / 1000.0
        rho = evaluate(coefficients, w)  # kg/m3, the same as g/l
        gravity.append(rho / rho_water)
        sugar.append(w * rho)
        # The water's grams per litre over its density in g/ml: ml per litre.
        water.append((1.0 - w) * rho / (rho_water / 1000.0))
    tablewriter.write_table(os.path.join(txt, "plotnost.txt"), gravity, SG_DECIMALS)
    tablewriter.write_table(os.path.join(txt, "vessah.txt"), sugar, PER_LITRE_DECIMALS)
    tablewriter.write_table(os.path.join(txt, "voda.txt"), water, PER_LITRE_DECIMALS)
    print(f"fit degree {DEGREE}: largest departure from the table {worst:.3f} kg/m3")


if __name__ == "__main__":
    main()
