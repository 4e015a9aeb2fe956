#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Generates the three alcohol tables of txt/ from the formula of the
International Alcoholometric Tables (see oiml.py):

  proc_voda.txt      1001 lines, line n: strength s = n/10 % vol at 20 degC;
                     ml of water (at 20 degC) in 100 ml of the mixture.
  sjatie_obiema.txt  1001 lines, same index; contraction in ml per 100 ml
                     of mixture, s + W(s) - 100.
  temper_proc.txt    13200 lines, block b = n div 200 is the temperature
                     T = 40 - b degC, position r = n mod 200 the alcoholmeter
                     reading S = 100 - r/2 % vol; the true strength at 20 degC
                     of a liquid in which a soda-lime glass alcoholmeter
                     calibrated at 20 degC reads S at T, clamped to 0..100.

Usage: gen_alcohol_tables.py [output data dir]   (default: this tree's data/)
"""

import os
import sys

import oiml
import tablewriter

WATER_DECIMALS = 4
TRUE_STRENGTH_DECIMALS = 3


def water_per_100ml(s):
    """ml of water at 20 degC in 100 ml of a mixture of s % vol at 20 degC."""
    q = s / 100.0
    rho = oiml.density20_from_volume(q)
    water_mass = 100.0 * rho - s * oiml.RHO_ETHANOL_20
    return water_mass / oiml.RHO_WATER_20


def true_strength(reading, t):
    """% vol at 20 degC of a liquid in which the alcoholmeter reads `reading`
    at t degC. The glass expands with temperature, so the instrument floats
    as in a liquid denser by the factor 1 + alpha (t - 20)."""
    rho_reading = oiml.density20_from_volume(reading / 100.0)
    rho_t = rho_reading / (1.0 + oiml.GLASS_ALPHA * (t - 20.0))
    f = lambda p: rho_t - oiml.density(p, t)  # increasing in p
    if f(0.0) >= 0.0:
        return 0.0    # as dense as water or denser at t
    if f(1.0) <= 0.0:
        return 100.0  # lighter than pure ethanol at t
    p = oiml.bisect(f, 0.0, 1.0)
    return min(100.0, max(0.0, 100.0 * oiml.volume_from_mass(p)))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else tablewriter.data_dir()
    txt = os.path.join(out, "txt")

    water = []
    contraction = []
    for n in range(1001):
        s = n / 10.0
        w = 0.0 if n == 1000 else (100.0 if n == 0 else water_per_100ml(s))
        w = round(w, WATER_DECIMALS)
        water.append(w)
        # From the rounded water value, so that C = s + W - 100 holds in the files.
        contraction.append(round(s + w - 100.0, WATER_DECIMALS))
    tablewriter.write_table(os.path.join(txt, "proc_voda.txt"), water, WATER_DECIMALS)
    tablewriter.write_table(os.path.join(txt, "sjatie_obiema.txt"), contraction, WATER_DECIMALS)

    strengths = []
    for b in range(66):
        t = 40.0 - b
        for r in range(200):
            strengths.append(true_strength(100.0 - r / 2.0, t))
    tablewriter.write_table(os.path.join(txt, "temper_proc.txt"), strengths, TRUE_STRENGTH_DECIMALS)


if __name__ == "__main__":
    main()
