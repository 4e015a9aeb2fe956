# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: LGPL-3.0-or-later

"""Reads back the header fields of a stored message the way a mail reader does.

Usage: decode_headers.py FILE
Prints JSON: whether every line of the file is ASCII, and whether it is valid UTF-8; the Subject,
the From display name, the To addresses, the X- fields and Return-Path, and each part's file name
as Python's email package decodes them (encoded words, RFC 2231, or raw UTF-8 as RFC 6532 allows);
the MIME tree (depth, type, Content-ID, file name, the decoded payload of a leaf as hex, its text
when it is text); and the parser's defects.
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
tree = []


def walk(part, depth):
    entry = {"depth": depth, "type": part.get_content_type(), "content_id": part.get("Content-ID", ""),
             "disposition": part.get_content_disposition() or "", "filename": part.get_filename() or ""}
    if part.is_multipart():
        tree.append(entry)
        for sub in part.iter_parts():
            walk(sub, depth + 1)
        return
    payload = part.get_payload(decode=True) or b""
    entry["payload_hex"] = payload.hex()
    if part.get_content_maintype() == "text":
        entry["text"] = payload.decode(part.get_content_charset() or "ascii", "replace")
    tree.append(entry)


# Payloads from the bytes as they are: a parser given text would escape 8-bit bodies.
walk(email.message_from_bytes(raw, policy=email.policy.default), 0)
extra = {k: str(v) for k, v in msg.items() if k.lower().startswith("x-")}
sender = msg["From"]
print(json.dumps({
    "ascii": all(b < 128 for b in raw),
    "utf8": utf8(raw),
    "subject": str(msg["Subject"] or ""),
    "from_name": sender.addresses[0].display_name if sender and sender.addresses else "",
    "from_address": sender.addresses[0].addr_spec if sender and sender.addresses else "",
    "to": [a.addr_spec for a in msg["To"].addresses] if msg["To"] else [],
    "files": files,
    "tree": tree,
    "x_headers": extra,
    "return_path": str(msg["Return-Path"] or ""),
    "defects": defects,
}, ensure_ascii=False))
