"""A real SMTP server on loopback for the notify tests (aiosmtpd).

Usage: smtp_receiver.py FOLDER USER PASSWORD
Prints "READY PORT" once it listens; each mail it accepts is parsed with Python's own mail parser and
written to FOLDER/N.json (decoded subject and body, envelope, headers) before the server answers 250.
With USER empty no AUTH is offered. Ends when its standard input closes.
"""
import email
import email.policy
import json
import os
import socket
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

folder, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
count = 0


class Handler:
    async def handle_DATA(self, server, session, envelope):
        global count
        raw = envelope.original_content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        raw_subject = ""
        for line in raw.split(b"\r\n\r\n", 1)[0].decode("ascii", "replace").split("\r\n"):
            if line.lower().startswith("subject:") or (raw_subject and line.startswith(" ")):
                raw_subject += line
            elif raw_subject:
                break
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "authenticated": bool(session.authenticated),
            "subject": str(message["subject"]),
            "raw_subject": raw_subject,
            "body": message.get_content(),
            "content_type": message.get_content_type(),
            "charset": message.get_content_charset(),
            "date": str(message["date"] or ""),
            "message_id": str(message["message-id"] or ""),
            "raw_is_ascii": all(b < 128 for b in raw),
        }
        count += 1
        path = os.path.join(folder, "%d.json" % count)
        with open(path + ".part", "w", encoding="utf-8") as out:
            json.dump(record, out, ensure_ascii=False)
        os.rename(path + ".part", path)
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword) and auth_data.login == user.encode() \
            and auth_data.password == password.encode():
        return AuthResult(success=True)
    return AuthResult(success=False, handled=False)


probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
options = {}
if user:
    options = {"authenticator": authenticate, "auth_require_tls": False, "auth_required": True}
controller = Controller(Handler(), hostname="127.0.0.1", port=port, **options)
controller.start()
print("READY %d" % port, flush=True)
sys.stdin.read()
controller.stop()
