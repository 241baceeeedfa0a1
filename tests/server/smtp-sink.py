#!/usr/bin/python3
"""A local SMTP server for the mail tests.

  smtp-sink.py accept OUTDIR [USER PASSWORD]   takes every message (with USER/PASSWORD: only
                                               after that login) and writes each to OUTDIR
  smtp-sink.py drop                            greets, then drops every connection

Prints the port it listens on (127.0.0.1) as the first line, then runs until killed.
"""
import asyncio
import os
import socket
import sys
import uuid


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def accept(outdir, user=None, password=None):
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            name = os.path.join(outdir, uuid.uuid4().hex)
            with open(name + ".tmp", "wb") as f:
                f.write(b"X-Envelope-To: " + ",".join(envelope.rcpt_tos).encode() + b"\r\n")
                f.write(envelope.original_content)
            os.rename(name + ".tmp", name + ".eml")
            return "250 OK"

    def check(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == user.encode() and auth_data.password == password.encode()
        return AuthResult(success=ok, handled=False)

    port = free_port()
    kwargs = {}
    if user is not None:
        kwargs = dict(authenticator=check, auth_required=True, auth_require_tls=False)
    controller = Controller(Handler(), hostname="127.0.0.1", port=port, **kwargs)
    controller.start()
    print(port, flush=True)
    try:
        asyncio.new_event_loop().run_forever()
    finally:
        controller.stop()


def drop():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        try:
            conn.sendall(b"220 sink ESMTP\r\n")
            conn.recv(1024)
        finally:
            conn.close()


if __name__ == "__main__":
    if sys.argv[1] == "accept":
        accept(*sys.argv[2:])
    else:
        drop()
