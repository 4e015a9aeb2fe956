# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Each man page against its program's --help: the same long options (and
commands), both ways, and a page that groff renders without a warning.

    man_pages.py MAN_DIR PROGRAM=EXECUTABLE...

Every MAN_DIR/*.1 must have a row, and every row a page."""

import os
import re
import subprocess
import sys

LONG_OPTION = re.compile(r"--[a-z0-9][a-z0-9-]*")
# An option's own line in --help: QCommandLineParser's "  -h, --help" and
# "  --port <N>", or alembix's "  --home DIR".
HELP_OPTION_LINE = re.compile(r"^ {1,4}(?:-[^\s,]+, *)*(--[a-z0-9][a-z0-9-]*)")
# A command in the help's description: "  scan   ..." before the option list.
HELP_COMMAND_LINE = re.compile(r"^  ([a-z][a-z0-9-]*)(?:\s|$)")
HELP_SECTION = re.compile(r"^(Options|Arguments|Параметры):\s*$")


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, **kw)


def help_text(exe, flag):
    try:
        done = run([exe, flag], stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired) as e:
        return None, "", str(e)
    return done.returncode, done.stdout, done.stderr


def help_options(text):
    return {m.group(1) for line in text.splitlines() if (m := HELP_OPTION_LINE.match(line))}


def help_commands(text):
    commands = set()
    for line in text.splitlines()[1:]:  # past "Usage:"
        if HELP_SECTION.match(line):
            break
        if m := HELP_COMMAND_LINE.match(line):
            commands.add(m.group(1))
    return commands


def plain(roff_line):
    """The text of a roff line as the reader sees it, for matching names."""
    line = re.sub(r"\\f(?:\[[^]]*\]|\(..|.)", "", roff_line)  # font changes
    line = line.replace("\\-", "-").replace("\\%", "").replace("\\&", "").replace("\\c", "")
    return line


def sections(page_text):
    """{name: [lines]} of the page's .SH sections."""
    result, name = {}, None
    for line in page_text.splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            result[name] = []
        elif name is not None:
            result[name].append(line)
    return result


def tags(lines):
    """The tag lines of the .TP paragraphs."""
    found = [plain(lines[i + 1]) for i, line in enumerate(lines[:-1]) if line.strip() == ".TP"]
    return [re.sub(r"^\.[A-Z]+\s+", "", tag).replace('"', "") for tag in found]


def check(name, exe, page):
    faults = []
    where = os.path.basename(page)

    code, out, err = help_text(exe, "--help")
    if code != 0 or not out.strip():
        return [f"{name} --help: exit {code}, output:\n{out}{err}"]
    options = help_options(out)
    if "--help" not in options:
        faults.append(f"{name} --help: no option lines were recognised in:\n{out}")

    with open(page, encoding="utf-8") as f:
        text = f.read()
    parts = sections(text)
    documented = {o for tag in tags(parts.get("OPTIONS", [])) for o in LONG_OPTION.findall(tag)}
    for option in sorted(options - documented):
        faults.append(f"{name}: {option} is in --help but has no entry under OPTIONS in {where}")
    for option in sorted(documented - options):
        faults.append(f"{name}: {where} documents {option}, which --help does not list")
    # Mentions in the synopsis and the text too (examples may run other programs).
    for section, lines in parts.items():
        if section == "EXAMPLE":
            continue
        mentioned = {o for line in lines for o in LONG_OPTION.findall(plain(line))}
        for option in sorted(mentioned - options):
            faults.append(f"{name}: {where} mentions {option} under {section}, which --help does not list")

    commands = help_commands(out)
    paged = {tag.split()[0] for tag in tags(parts.get("COMMANDS", [])) if tag.split()}
    for command in sorted(commands - paged):
        faults.append(f"{name}: command {command} is in --help but not under COMMANDS in {where}")
    for command in sorted(paged - commands):
        faults.append(f"{name}: {where} documents command {command}, which --help does not list")

    # The Qt parser's --help-all must work where --help offers it.
    if "--help-all" in options:
        code, all_out, all_err = help_text(exe, "--help-all")
        if code != 0 or not options <= help_options(all_out):
            faults.append(f"{name} --help-all: exit {code}, output:\n{all_out}{all_err}")

    # -k: preconv, as man runs it; -ww: every warning.
    groff = run(["groff", "-k", "-ww", "-man", "-z", page])
    if groff.returncode != 0 or groff.stderr:
        faults.append(f"{where}: groff warns:\n{groff.stderr}")
    return faults


def main():
    man_dir, rows = sys.argv[1], dict(arg.split("=", 1) for arg in sys.argv[2:])
    pages = {f[:-2] for f in os.listdir(man_dir) if f.endswith(".1")}
    faults = [f"{p}.1 has no program in the table" for p in sorted(pages - rows.keys())]
    faults += [f"{p} has no page {p}.1" for p in sorted(rows.keys() - pages)]
    for name, exe in sorted(rows.items()):
        if name in pages:
            found = check(name, exe, os.path.join(man_dir, name + ".1"))
            print(f"{name}: {'ok' if not found else f'{len(found)} fault(s)'}")
            faults += found
    for fault in faults:
        print("FAIL: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
