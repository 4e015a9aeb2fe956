# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: LGPL-3.0-or-later

"""A loopback SMTP server for the Mailrun tests.

Usage: smtp_sink.py OUTDIR
Listens on 127.0.0.1 at a free port, prints "PORT <n>" on stdout, and stores every
accepted message, as received after the end of DATA, in OUTDIR/msg-<k>.eml.
"""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class Store:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(self.outdir, "msg-%d.eml" % self.count)
        with open(path + ".part", "wb") as f:
            f.write(envelope.original_content)
        os.replace(path + ".part", path)
        return "250 Message accepted"


async def main():
    store = Store(sys.argv[1])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(store, decode_data=False, hostname="sink.localhost", data_size_limit=None),
        "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)
    # Ends when the test closes our stdin or kills us.
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


asyncio.run(main())
