# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Density of water-ethanol mixtures: the general formula of the
International Alcoholometric Tables (OIML R 22, 1975), also published as
section 4 of the annex of Council Directive 76/766/EEC of 27 July 1976.

    rho(p, t) = A1 + sum_{k=2..12} A_k p^(k-1)
                   + sum_{k=1..6}  B_k (t-20)^k
                   + sum_{i=1..5} sum_{k=1..m_i} C_ik p^k (t-20)^i

rho in kg/m3, p the mass fraction of ethanol (0..1), t in degrees Celsius.
The formula is valid from -20 to +40 degC; m = (11, 10, 9, 4, 2).
"""

A = (
    9.982012300e2, -1.929769495e2, 3.891238958e2, -1.668103923e3,
    1.352215441e4, -8.829278388e4, 3.062874042e5, -6.138381234e5,
    7.470172998e5, -5.478461354e5, 2.234460334e5, -3.903285426e4,
)

B = (
    -2.0618513e-1, -5.2682542e-3, 3.6130013e-5, -3.8957702e-7,
    7.1693540e-9, -9.9739231e-11,
)

C = (
    (1.693443461530087e-1, -1.046914743455169e1, 7.196353469546523e1,
     -7.047478054272792e2, 3.924090430035045e3, -1.210164659068747e4,
     2.248646550400788e4, -2.605562982188164e4, 1.852373922069467e4,
     -7.420201433430137e3, 1.285617841998974e3),
    (-1.193013005057010e-2, 2.517399633803461e-1, -2.170575700536993,
     1.353034988843029e1, -5.029988758547014e1, 1.096355666577570e2,
     -1.422753946421155e2, 1.080435942856230e2, -4.414153236817392e1,
     7.442971530188783),
    (-6.802995733503803e-4, 1.876837790289664e-2, -2.002561813734156e-1,
     1.022992966719220, -2.895696483903638, 4.810060584300675,
     -4.672147440794683, 2.458043105903461, -5.411227621436812e-1),
    (4.075376675622027e-6, -8.763058573471110e-6, 6.515031360099368e-6,
     -1.515784836987210e-6),
    (-2.788074354782409e-8, 1.345612883493354e-8),
)

# Cubic expansion coefficient of the soda-lime glass of an alcoholmeter
# (the value the International Alcoholometric Tables use), per kelvin.
GLASS_ALPHA = 25e-6


def density(p, t):
    """Density in kg/m3 of a mixture of mass fraction p at t degC."""
    dt = t - 20.0
    rho = A[0]
    pk = 1.0
    for a in A[1:]:
        pk *= p
        rho += a * pk
    dti = 1.0
    for b in B:
        dti *= dt
        rho += b * dti
    dti = 1.0
    for row in C:
        dti *= dt
        pk = 1.0
        for c in row:
            pk *= p
            rho += c * pk * dti
    return rho


RHO_WATER_20 = density(0.0, 20.0)
RHO_ETHANOL_20 = density(1.0, 20.0)


def bisect(f, lo, hi, iterations=200):
    """Root of an increasing function f on [lo, hi] (f(lo) <= 0 <= f(hi))."""
    for _ in range(iterations):
        mid = 0.5 * (lo + hi)
        if mid == lo or mid == hi:
            break
        if f(mid) < 0.0:
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


def volume_from_mass(p):
    """Strength by volume (0..1) at 20 degC of a mixture of mass fraction p."""
    return p * density(p, 20.0) / RHO_ETHANOL_20


def mass_from_volume(q):
    """Mass fraction of a mixture whose strength by volume at 20 degC is q."""
    if q <= 0.0:
        return 0.0
    if q >= 1.0:
        return 1.0
    return bisect(lambda p: volume_from_mass(p) - q, 0.0, 1.0)


def density20_from_volume(q):
    return density(mass_from_volume(q), 20.0)
