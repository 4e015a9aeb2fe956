# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: LGPL-3.0-or-later

"""Reads back the header fields of a stored message the way a mail reader does.

Usage: decode_headers.py FILE
Prints JSON: whether every line of the file is ASCII, and whether it is valid UTF-8; the Subject,
the From display name, the To addresses and each part's file name as Python's email package
decodes them (encoded words, RFC 2231, or raw UTF-8 as RFC 6532 allows); and the parser's defects.
A line that is not UTF-8 is read as windows-1251, the raw bytes that windows-1251 and KOI8-R
messages carry.
"""
import email
import email.header
import email.policy
import email.utils
import json
import sys

with open(sys.argv[1], "rb") as f:
    raw = f.read()
if b"\r\n" not in raw:
    raw = raw.replace(b"\n", b"\r\n")
lines = raw.split(b"\r\n")


def utf8(line):
    try:
        line.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


text = "\r\n".join(l.decode("utf-8") if utf8(l) else l.decode("cp1251") for l in lines)
msg = email.message_from_string(text, policy=email.policy.default)
defects = len(msg.defects)
files = []
for part in msg.walk():
    defects += len(part.defects)
    if part.is_multipart() or part.get_content_maintype() == "text":
        continue
    entry = {"filename": part.get_filename() or "", "content_id": part.get("Content-ID", "")}
    # The quoted parameter on its own, for readers that know no RFC 2231.
    old = email.message_from_string(str(part), policy=email.policy.compat32)
    for name, value in old.get_params(header="content-disposition") or []:
        if name == "filename" and not isinstance(value, tuple):
            entry["filename_2047"] = str(email.header.make_header(email.header.decode_header(
                email.utils.unquote(value))))
    files.append(entry)
sender = msg["From"]
print(json.dumps({
    "ascii": all(b < 128 for b in raw),
    "utf8": utf8(raw),
    "subject": str(msg["Subject"] or ""),
    "from_name": sender.addresses[0].display_name if sender and sender.addresses else "",
    "from_address": sender.addresses[0].addr_spec if sender and sender.addresses else "",
    "to": [a.addr_spec for a in msg["To"].addresses] if msg["To"] else [],
    "files": files,
    "defects": defects,
}, ensure_ascii=False))
