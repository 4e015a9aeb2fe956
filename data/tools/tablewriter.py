# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Writes a numeric table file in the program's common form: one number per
line, decimal comma, CR LF line ends, plain 8-bit (windows-1251) text."""

import os


def format_number(value, decimals):
    text = f"{value:.{decimals}f}"
    if text.startswith("-") and float(text) == 0.0:
        text = text[1:]
    return text.replace(".", ",")


def write_lines(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = "".join(line + "\r\n" for line in lines).encode("cp1251")
    with open(path, "wb") as f:
        f.write(data)


def write_table(path, values, decimals):
    write_lines(path, [format_number(v, decimals) for v in values])


def data_dir():
    """data/ of the source tree (this file lives in data/tools/)."""
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
