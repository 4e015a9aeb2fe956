# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: LGPL-3.0-or-later

"""A loopback OAuth 2.0 token introspection endpoint (RFC 7662) for Dovecot's oauth2 passdb.

Usage: oauth_introspect.py USER:TOKEN
Listens on 127.0.0.1 at a free port and prints "PORT <n>". A POST with token=TOKEN answers
{"active": true, "username": USER}; any other token {"active": false}. Ends when stdin closes.
"""
import json
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

user, _, token = sys.argv[1].partition(":")


class Introspection(BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        form = urllib.parse.parse_qs(self.rfile.read(length).decode())
        active = form.get("token") == [token]
        body = json.dumps({"active": True, "username": user} if active else {"active": False}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Introspection)
print("PORT %d" % server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
