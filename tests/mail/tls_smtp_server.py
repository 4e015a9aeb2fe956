# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: LGPL-3.0-or-later

"""A loopback SMTP server with TLS and AUTH for the Mailrun tests (Debian's aiosmtpd).

Usage: tls_smtp_server.py OUTDIR [--mode plain|starttls|tls] [--cert PEM --key PEM]
                          [--auth USER:PASSWORD] [--no-plain] [--reject ADDR]... [--hold FILE]
                          [--size-limit BYTES] [--oauth USER:TOKEN] [--smtputf8] [--listen ADDR]
Listens on 127.0.0.1 (or ADDR) at a free port and prints "PORT <n>". Every accepted message goes to
OUTDIR/msg-<k>.eml and its envelope recipients, one a line, to OUTDIR/msg-<k>.rcpt. Everything a
client sends, as the server reads it (after TLS), is appended to OUTDIR/wire.log, and a line
to OUTDIR/closed.log when a connection has ended (after its last bytes are in wire.log).
With --oauth the server offers AUTH XOAUTH2 and OAUTHBEARER and takes exactly that user and token;
any other is refused as the big providers do: a 334 with a Base64 JSON error, the client's answer,
then 535.
"""
import argparse
import asyncio
import os
import ssl

import base64
import json

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

args = argparse.ArgumentParser()
args.add_argument("outdir")
args.add_argument("--mode", default="plain", choices=["plain", "starttls", "tls"])
args.add_argument("--cert")
args.add_argument("--key")
args.add_argument("--auth")
args.add_argument("--no-plain", action="store_true")
args.add_argument("--reject", action="append", default=[])
# Before answering a message's end of data: write OUTDIR/holding, then wait until FILE exists.
args.add_argument("--hold")
# Offer SIZE with this limit (and refuse bigger messages); none by default.
args.add_argument("--size-limit", type=int)
args.add_argument("--oauth")
args.add_argument("--smtputf8", action="store_true")
# The address to listen on (an IPv6 one such as ::1 as well).
args.add_argument("--listen", default="127.0.0.1")
opts = args.parse_args()


class Store:
    def __init__(self):
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in opts.reject:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if opts.hold:
            open(os.path.join(opts.outdir, "holding"), "w").close()
            while not os.path.exists(opts.hold):
                await asyncio.sleep(0.02)
        self.count += 1
        path = os.path.join(opts.outdir, "msg-%d" % self.count)
        with open(path + ".rcpt", "w", encoding="utf-8") as f:
            f.write("\n".join(envelope.rcpt_tos) + "\n")
        with open(path + ".part", "wb") as f:
            f.write(envelope.original_content)
        os.replace(path + ".part", path + ".eml")
        return "250 Message accepted"


def authenticate(server, session, envelope, mechanism, auth_data):
    user, _, password = (opts.auth or "").encode().partition(b":")
    ok = (opts.auth is not None and isinstance(auth_data, LoginPassword) and auth_data.login == user
          and auth_data.password == password)
    # Not handled here: aiosmtpd answers a failure with its 535.
    return AuthResult(success=ok, handled=False)


class Recording(SMTP):
    def data_received(self, data):
        with open(os.path.join(opts.outdir, "wire.log"), "ab") as f:
            f.write(data)
        super().data_received(data)

    def connection_lost(self, exc):
        with open(os.path.join(opts.outdir, "closed.log"), "a") as f:
            f.write("closed\n")
        super().connection_lost(exc)


def oauth_fields(message, mechanism):
    """The GS2 header (OAUTHBEARER) and the key=value fields of a client's OAuth message."""
    parts = message.split(b"\x01")
    if len(parts) < 3 or parts[-1] != b"" or parts[-2] != b"":
        return None, None
    header = parts.pop(0) if mechanism == "OAUTHBEARER" else b""
    return header, dict(p.split(b"=", 1) for p in parts[:-2] if b"=" in p)


class OAuthRecording(Recording):
    async def oauth(self, args, mechanism):
        user, _, token = opts.oauth.encode().partition(b":")
        if len(args) != 2:
            await self.push("501 5.5.2 Initial response required")
            return AuthResult(success=False, handled=True)
        try:
            message = base64.b64decode(args[1], validate=True)
        except Exception:
            await self.push("501 5.5.2 Can't decode base64")
            return AuthResult(success=False, handled=True)
        header, fields = oauth_fields(message, mechanism)
        if fields is None:
            await self.push("501 5.5.2 Malformed %s message" % mechanism)
            return AuthResult(success=False, handled=True)
        if mechanism == "OAUTHBEARER":
            ok_user = header == b"n,a=" + user.replace(b"=", b"=3D").replace(b",", b"=2C") + b","
        else:
            ok_user = fields.get(b"user") == user
        if ok_user and fields.get(b"auth") == b"Bearer " + token:
            return AuthResult(success=True, auth_data=LoginPassword(user, token))
        error = {"status": "invalid_token", "schemes": "Bearer", "scope": "https://mail.example/"}
        answer = await self.challenge_auth(json.dumps(error).encode())
        with open(os.path.join(opts.outdir, "oauth-answer.log"), "ab") as f:
            f.write(b"<missing>\n" if not isinstance(answer, bytes) else base64.b64encode(answer) + b"\n")
        return AuthResult(success=False, handled=False,
                          message="535 5.7.8 Username and token not accepted (%s)" % mechanism)

    async def auth_XOAUTH2(self, _, args):
        return await self.oauth(args, "XOAUTH2")

    async def auth_OAUTHBEARER(self, _, args):
        return await self.oauth(args, "OAUTHBEARER")


async def main():
    store = Store()
    context = None
    if opts.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(opts.cert, opts.key)
    kwargs = dict(decode_data=False, hostname="tls.localhost", data_size_limit=opts.size_limit)
    if opts.smtputf8:
        kwargs["enable_SMTPUTF8"] = True
    if opts.auth or opts.oauth:
        kwargs["authenticator"] = authenticate
        # Over implicit TLS aiosmtpd does not know the transport is encrypted.
        kwargs["auth_require_tls"] = opts.mode != "tls"
        if opts.no_plain:
            kwargs["auth_exclude_mechanism"] = ["PLAIN"]
    if opts.mode == "starttls":
        kwargs["tls_context"] = context
    loop = asyncio.get_running_loop()
    kind = OAuthRecording if opts.oauth else Recording
    server = await loop.create_server(lambda: kind(store, **kwargs), opts.listen, 0,
                                      ssl=context if opts.mode == "tls" else None)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    # Ends when the test closes our stdin or kills us.
    await loop.run_in_executor(None, __import__("sys").stdin.read)
    server.close()


asyncio.run(main())
