# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: LGPL-3.0-or-later

"""Parses a stored message with Python's email package and prints what the tests compare.

Usage: check_message.py FILE
Prints JSON: the headers (Date also as seconds since the epoch and its offset, and the whole
header block line by line; the addresses of From, To and Cc read as UTF-8), whether it is multipart, and for each leaf part its content type,
charset, file name, decoded payload as hex, and (for text) the text decoded by its charset.
"""
import email
import email.header
import email.policy
import email.utils
import json
import sys

with open(sys.argv[1], "rb") as f:
    raw = f.read()
# A Maildir keeps the lines with LF alone.
if b"\r\n" not in raw:
    raw = raw.replace(b"\n", b"\r\n")
msg = email.message_from_bytes(raw, policy=email.policy.compat32)
parts = []
for part in msg.walk():
    if part.is_multipart():
        continue
    payload = part.get_payload(decode=True) or b""
    entry = {
        "content_type": part.get_content_type(),
        "charset": part.get_param("charset") or "",
        "filename": part.get_filename() or "",
        "payload_hex": payload.hex(),
    }
    if part.get_content_maintype() == "text":
        charset = entry["charset"] or "ascii"
        try:
            entry["text"] = payload.decode(charset)
        except (LookupError, UnicodeDecodeError):
            entry["text"] = payload.decode("latin-1")
    # Encoded file names: the RFC 2231 parameter and the encoded words, each decoded on its own.
    for name, value in part.get_params(header="content-disposition") or []:
        if name != "filename":
            continue
        if isinstance(value, tuple):
            entry["filename_2231"] = email.utils.collapse_rfc2231_value(value)
        else:
            entry["filename_2047"] = str(email.header.make_header(email.header.decode_header(
                email.utils.unquote(value))))
    parts.append(entry)
# Header values are raw windows-1251 bytes; read them from the header block itself.
head = raw.split(b"\r\n\r\n", 1)[0]
headers = {}
for line in head.split(b"\r\n"):
    name, sep, value = line.partition(b":")
    if sep and name.lower() not in headers:
        headers[name.lower()] = value.decode("cp1251")
# The address headers as UTF-8 (RFC 6532, with SMTPUTF8), each address parsed out of them.
addresses = {}
for line in head.split(b"\r\n"):
    name, sep, value = line.partition(b":")
    key = name.lower().decode("ascii", "replace")
    if sep and key in ("from", "to", "cc") and key not in addresses:
        text = value.decode("utf-8", "replace")
        addresses[key] = [address for _, address in email.utils.getaddresses([text])]
date = email.utils.parsedate_tz(headers.get(b"date", ""))
print(json.dumps({
    "from": headers.get(b"from", ""),
    "to": headers.get(b"to", ""),
    "cc": headers.get(b"cc", ""),
    "subject": headers.get(b"subject", ""),
    "date": headers.get(b"date", ""),
    "date_epoch": email.utils.mktime_tz(date) if date else None,
    "date_offset": date[9] if date else None,
    "message_id": headers.get(b"message-id", ""),
    "addresses_utf8": addresses,
    "head": [line.decode("cp1251") for line in head.split(b"\r\n")],
    "subject_decoded": str(email.message_from_bytes(raw, policy=email.policy.default)["subject"] or ""),
    "multipart": msg.is_multipart(),
    "defects": len(msg.defects),
    "parts": parts,
}))
