# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: LGPL-3.0-or-later

"""A loopback SMTP server with TLS and AUTH for the Mailrun tests (Debian's aiosmtpd).

Usage: tls_smtp_server.py OUTDIR [--mode plain|starttls|tls] [--cert PEM --key PEM]
                          [--auth USER:PASSWORD] [--no-plain] [--reject ADDR]... [--hold FILE]
                          [--size-limit BYTES]
Listens on 127.0.0.1 at a free port and prints "PORT <n>". Every accepted message goes to
OUTDIR/msg-<k>.eml and its envelope recipients, one a line, to OUTDIR/msg-<k>.rcpt. Everything a
client sends, as the server reads it (after TLS), is appended to OUTDIR/wire.log, and a line
to OUTDIR/closed.log when a connection has ended (after its last bytes are in wire.log).
"""
import argparse
import asyncio
import os
import ssl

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
        with open(path + ".rcpt", "w") as f:
            f.write("\n".join(envelope.rcpt_tos) + "\n")
        with open(path + ".part", "wb") as f:
            f.write(envelope.original_content)
        os.replace(path + ".part", path + ".eml")
        return "250 Message accepted"


def authenticate(server, session, envelope, mechanism, auth_data):
    user, _, password = opts.auth.encode().partition(b":")
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == user and auth_data.password == password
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


async def main():
    store = Store()
    context = None
    if opts.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(opts.cert, opts.key)
    kwargs = dict(decode_data=False, hostname="tls.localhost", data_size_limit=opts.size_limit)
    if opts.auth:
        kwargs["authenticator"] = authenticate
        # Over implicit TLS aiosmtpd does not know the transport is encrypted.
        kwargs["auth_require_tls"] = opts.mode != "tls"
        if opts.no_plain:
            kwargs["auth_exclude_mechanism"] = ["PLAIN"]
    if opts.mode == "starttls":
        kwargs["tls_context"] = context
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: Recording(store, **kwargs), "127.0.0.1", 0,
                                      ssl=context if opts.mode == "tls" else None)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    # Ends when the test closes our stdin or kills us.
    await loop.run_in_executor(None, __import__("sys").stdin.read)
    server.close()


asyncio.run(main())
