#!/usr/bin/python3
"""SMTP server for the mail tests and the benchmark: several aiosmtpd listeners on loopback.

Every letter received is summarised as JSON (msg-N.json in the output folder) the way Python's
email parser reads it, so the tests compare decoded texts rather than raw bytes. Login attempts
are appended to auth.log. Prints "LISTEN <name> <port>" per listener, then "READY" (or writes them to
the --announce file).
"""
import argparse
import asyncio
import email
import email.policy
import hashlib
import io
import itertools
import json
import logging
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import warnings
import zipfile
from email.header import decode_header, make_header

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

USER = "robot@example.test"
PASSWORD = "Пароль 1"


def make_certs(folder):
    """A throwaway CA and a server certificate for "localhost" only."""
    def run(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Mail Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost")
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf")
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    return ctx


def zip_members(payload):
    """An attached archive as Python's zipfile reads it back."""
    try:
        with zipfile.ZipFile(io.BytesIO(payload)) as z:
            return [{"name": i.filename, "utf8_flag": bool(i.flag_bits & 0x800),
                     "deflated": i.compress_type == zipfile.ZIP_DEFLATED,
                     "size": i.file_size, "sha256": hashlib.sha256(z.read(i)).hexdigest()} for i in z.infolist()]
    except zipfile.BadZipFile as e:
        return [{"error": str(e)}]


def summarise(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)

    def header(name):
        value = msg[name]
        return None if value is None else str(value)

    parts = []
    defects = [str(d) for d in msg.defects]
    for part in msg.walk():
        defects += [str(d) for d in part.defects]
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        name = part.get_param("name")
        extra = {}
        if part.get_content_type() == "text/plain":
            extra["text"] = payload.decode(part.get_content_charset() or "ascii", "replace")
        if (part.get_filename() or "").lower().endswith(".zip"):
            extra["zip_members"] = zip_members(payload)
        parts.append({**extra,
            "content_type": part.get_content_type(),
            "disposition": part.get_content_disposition(),
            "filename": part.get_filename(),
            "fallback_name": str(make_header(decode_header(str(name)))) if name else None,
            "size": len(payload),
            "sha256": hashlib.sha256(payload).hexdigest(),
        })
    date = msg["date"]
    return {
        "subject": header("subject"),
        "from": header("from"),
        "reply_to": header("reply-to"),
        "to": header("to"),
        "to_addresses": [a.addr_spec for a in msg["to"].addresses] if msg["to"] else [],
        "to_names": [a.display_name for a in msg["to"].addresses] if msg["to"] else [],
        "date_epoch": date.datetime.timestamp() if date is not None and date.datetime else None,
        "message_id": header("message-id"),
        "mime_version": header("mime-version"),
        "content_type": msg.get_content_type(),
        "header_names": list(msg.keys()),
        "parts": parts,
        "defects": defects,
    }


class Sink:
    def __init__(self, outdir, listener, parse, refuse=()):
        self.outdir = outdir
        self.listener = listener
        self.parse = parse
        self.refuse = {a.lower() for a in refuse}

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        # A colleague who has left: the server knows the domain but not the mailbox.
        if address.lower() in self.refuse:
            return "550 5.1.1 Recipient address rejected"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        # A session that ends politely leaves quit-N.json.
        with _lock:
            n = next(_counter)
        with open(os.path.join(self.outdir, "quit-%d.json" % n), "w", encoding="utf-8") as f:
            json.dump({"listener": self.listener}, f)
        return "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content
        summary = {
            "listener": self.listener,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "authenticated": bool(session.authenticated),
            "size": len(raw),
        }
        if self.parse:
            summary.update(summarise(raw))
            summary["raw"] = raw.decode("ascii", "replace")
        write_summary(self.outdir, summary)
        return "250 OK"


_counter = itertools.count(1)
_lock = threading.Lock()


def write_summary(outdir, summary):
    with _lock:
        n = next(_counter)
    path = os.path.join(outdir, "msg-%d.json" % n)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(summary, f, ensure_ascii=False)
    os.replace(path + ".tmp", path)


def authenticator(outdir, listener):
    def check(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER.encode() \
            and auth_data.password == PASSWORD.encode()
        with _lock, open(os.path.join(outdir, "auth.log"), "a", encoding="utf-8") as f:
            f.write("%s %s %s\n" % (listener, mechanism, "ok" if ok else "denied"))
        return AuthResult(success=ok, handled=False)
    return check


async def stall_greeting(reader, writer):
    # Accepts the connection and never says a word.
    while await reader.read(65536):
        pass
    writer.close()


async def stall_data(reader, writer):
    # Plays along until DATA, then neither reads the letter nor answers.
    writer.write(b"220 stall ESMTP\r\n")
    while True:
        line = await reader.readline()
        if not line:
            return
        verb = line[:4].upper()
        if verb == b"EHLO":
            writer.write(b"250-stall\r\n250 8BITMIME\r\n")
        elif verb == b"DATA":
            writer.write(b"354 go ahead\r\n")
            await writer.drain()
            await asyncio.sleep(3600)
        elif verb == b"QUIT":
            writer.write(b"221 bye\r\n")
            return
        else:
            writer.write(b"250 OK\r\n")
        await writer.drain()


def discard(outdir):
    """A bare SMTP server that reads the letter in large blocks and keeps only its size, so a
    benchmark measures the sender rather than aiosmtpd's line-by-line reading."""
    async def session(reader, writer):
        writer.write(b"220 discard ESMTP\r\n")
        while True:
            line = await reader.readline()
            if not line:
                return
            verb = line[:4].upper()
            if verb == b"EHLO":
                writer.write(b"250-discard\r\n250 8BITMIME\r\n")
            elif verb == b"DATA":
                writer.write(b"354 go ahead\r\n")
                await writer.drain()
                size, tail = 0, b""
                while not tail.endswith(b"\r\n.\r\n"):
                    block = await reader.read(1 << 20)
                    if not block:
                        return
                    size += len(block)
                    tail = (tail + block)[-5:]
                write_summary(outdir, {"listener": "discard", "size": size - 5})
                writer.write(b"250 OK\r\n")
            elif verb == b"QUIT":
                writer.write(b"221 bye\r\n")
                await writer.drain()
                return
            else:
                writer.write(b"250 OK\r\n")
            await writer.drain()
    return session


async def main(args):
    loop = asyncio.get_running_loop()
    os.makedirs(args.outdir, exist_ok=True)
    tls = make_certs(args.outdir) if args.certs else None
    # aiosmtpd announces its limit as SIZE in the EHLO reply and refuses larger letters.
    limit = args.size if args.size else None if args.unlimited else 64 * 1024 * 1024

    def smtp(name, **kw):
        auth = kw.pop("auth", False)
        return lambda: SMTP(Sink(args.outdir, name, not args.no_parse, args.refuse), hostname="sink.test", loop=loop,
                            data_size_limit=limit, auth_required=auth,
                            authenticator=authenticator(args.outdir, name), **kw)

    listeners = {
        # No TLS, no login offered.
        "plain": (smtp("plain"), None),
        # No TLS, login offered and required.
        "plain_auth": (smtp("plain_auth", auth=True, auth_require_tls=False), None),
    }
    if tls:
        # STARTTLS offered and required, login after it.
        listeners["starttls"] = (smtp("starttls", tls_context=tls, require_starttls=True, auth=True), None)
        # TLS from the first byte, login required.
        listeners["tls"] = (smtp("tls", auth=True, auth_require_tls=False), tls)
    servers = []
    for name, (factory, ctx) in listeners.items():
        server = await loop.create_server(factory, "127.0.0.1", 0, ssl=ctx)
        servers.append((name, server))
    if args.discard:
        servers.append(("discard", await asyncio.start_server(discard(args.outdir), "127.0.0.1", 0)))
    if args.stall:
        servers.append(("stall_greeting", await asyncio.start_server(stall_greeting, "127.0.0.1", 0)))
        servers.append(("stall_data", await asyncio.start_server(stall_data, "127.0.0.1", 0)))
    lines = ["LISTEN %s %d" % (name, server.sockets[0].getsockname()[1]) for name, server in servers]
    # A port nobody listens on: connections are refused.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        lines.append("LISTEN closed %d" % s.getsockname()[1])
    lines.append("READY")
    if not args.announce:
        print("\n".join(lines), flush=True)
        # Ends when the test closes our stdin.
        await loop.run_in_executor(None, sys.stdin.read)
        return
    with open(args.announce + ".part", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(args.announce + ".part", args.announce)
    parent = os.getppid()
    deadline = time.monotonic() + 3600  # under wine the parent may already be init: a crashed test's sink ends too
    stop = os.path.join(args.outdir, "stop")
    while os.getppid() == parent and os.path.isdir(args.outdir) and not os.path.exists(stop) \
            and time.monotonic() < deadline:
        await asyncio.sleep(0.2)


if __name__ == "__main__":
    # Login without TLS is what some listeners are for.
    warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--certs", action="store_true", help="TLS listeners with a throwaway CA (ca.pem)")
    parser.add_argument("--stall", action="store_true", help="listeners that stop answering")
    parser.add_argument("--no-parse", action="store_true", help="record sizes only (large letters)")
    parser.add_argument("--discard", action="store_true", help="a fast listener that only counts (benchmarks)")
    parser.add_argument("--unlimited", action="store_true", help="no limit on the letter's size")
    parser.add_argument("--size", type=int, default=0, help="the letter size limit, announced as SIZE")
    parser.add_argument("--refuse", action="append", default=[], metavar="ADDRESS",
                        help="answer RCPT for this address with 550 5.1.1")
    parser.add_argument("--announce", metavar="FILE",
                        help="write the lines to FILE instead, then run until OUTDIR/stop appears, OUTDIR goes or "
                             "the starter ends (a starter under wine has no way to close our stdin)")
    asyncio.run(main(parser.parse_args()))
