#!/usr/bin/python3
"""Simulator of the access-control server, the Reporting Services server and an SMTP sink.

Everything listens on 127.0.0.1. When all listeners are up, WORKDIR/ready.json is written
(atomically) and the same JSON is printed as one line on stdout. See README.md.
"""

import argparse
import json
import os
import secrets
import signal
import shutil
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import acs  # noqa: E402
import certs  # noqa: E402
import rs  # noqa: E402
from common import FAULT_KINDS, Journal, QuietThreadingServer, State, TlsThreadingServer  # noqa: E402
from smtp_sink import SmtpSink  # noqa: E402

REPO = os.path.dirname(HERE)


def default_namespace():
    with open(os.path.join(REPO, "data", "ServiceNamespace.txt"), encoding="utf-8") as f:
        return f.read().strip()


def parse_fault(text):
    """OP=KIND[:COUNT]"""
    op, sep, kind = text.partition("=")
    if not sep or not op:
        raise argparse.ArgumentTypeError("expected OP=KIND[:COUNT], got %r" % text)
    kind, _, count = kind.partition(":")
    if kind not in FAULT_KINDS:
        raise argparse.ArgumentTypeError("unknown fault kind %r (known: %s)" % (kind, ", ".join(FAULT_KINDS)))
    return op, {"kind": kind, "count": int(count) if count else None, "seconds": None}


def parse_set(text):
    key, sep, value = text.partition("=")
    if not sep:
        raise argparse.ArgumentTypeError("expected KEY=VALUE, got %r" % text)
    return key, value


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--workdir", required=True)
    p.add_argument("--fixture", default=os.path.join(HERE, "fixtures", "default.json"))
    p.add_argument("--namespace", default=None, help="ServiceNamespace of the access-control service")
    p.add_argument("--smtp-auth", default=None, metavar="USER:PASS",
                   help="require SMTP AUTH with these credentials")
    p.add_argument("--wcf-security-header", action="store_true",
                   help="answer with WCF's own Security header (mustUnderstand=1)")
    p.add_argument("--fault", action="append", type=parse_fault, default=[], metavar="OP=KIND[:COUNT]")
    p.add_argument("--set", action="append", type=parse_set, default=[], metavar="KEY=VALUE")
    p.add_argument("--big-render-mb", type=float, default=0)
    p.add_argument("--port-base", type=int, default=0,
                   help="fixed ports: acs, rs, control, smtp plain, starttls, tls from this one on")
    p.add_argument("--rs-auth-schemes", default="Basic",
                   help="schemes the reporting server offers in its 401 challenge, comma separated")
    p.add_argument("--smtp-max-mb", type=int, default=1024)
    p.add_argument("--cert-days", type=int, default=365,
                   help="days the server certificate stays valid; 0 or less: it expired that many days ago")
    p.add_argument("--cert-key", choices=certs.KEY_KINDS, default="ec",
                   help="key kind of the throwaway root and the server certificate")
    p.add_argument("--cert-names", type=certs.parse_names, default=list(certs.DEFAULT_NAMES), metavar="NAME,...",
                   help="the DNS names and addresses the server certificate names (addresses as iPAddress entries)")
    p.add_argument("--smtp-refuse-rcpt", action="append", default=[], metavar="ADDRESS",
                   help="a recipient the SMTP sink refuses with 550 5.1.1 (repeatable)")
    p.add_argument("--smtp-starttls-port", type=int, default=None,
                   help="fixed port of the STARTTLS listener (587 is STARTTLS by its number; other ports are found out)")
    p.add_argument("--stop-with-parent", action="store_true",
                   help="stop when the starting process ends or WORKDIR goes (a starter that cannot send signals, as "
                        "a program under wine; it stops the simulator with the control command {\"stop\": true})")
    p.add_argument("--lifeline", action="store_true",
                   help="listen on one more port (lifeline_port in ready.json) for the starter to connect to; stop and "
                        "remove WORKDIR when that connection closes: the starter ended, however it ended")
    p.add_argument("--lifetime", type=float, default=0, metavar="SECONDS",
                   help="stop after this long whatever happens (0: no bound)")
    return p.parse_args(argv)


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None

    def log_message(self, fmt, *args):
        pass

    def _reply(self, status, obj):
        body = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        if self.path != "/control":
            return self._reply(404, {"ok": False, "error": "not found"})
        with self.state.lock:
            return self._reply(200, {"ok": True, "faults": self.state.faults, "settings": self.state.settings})

    def do_POST(self):
        if self.path != "/control":
            return self._reply(404, {"ok": False, "error": "not found"})
        try:
            length = int(self.headers.get("Content-Length") or 0)
            command = json.loads(self.rfile.read(length) or b"{}")
            apply_control(self.state, command)
        except (ValueError, KeyError, TypeError) as e:
            return self._reply(400, {"ok": False, "error": str(e)})
        return self._reply(200, {"ok": True})


def apply_control(state, command):
    if not isinstance(command, dict):
        raise ValueError("a JSON object is expected")
    unknown = set(command) - {"reset", "fixture", "set", "fault", "faults", "refuse", "stop"}
    if unknown:
        raise ValueError("unknown command keys: %s" % ", ".join(sorted(unknown)))
    if command.get("reset"):
        state.reset()
    if "fixture" in command:
        with state.lock:
            state.fixture = command["fixture"]
    if "set" in command:
        if not isinstance(command["set"], dict):
            raise ValueError("'set' takes an object")
        state.set(command["set"])
    faults = list(command.get("faults", []))
    if "fault" in command:
        faults.append(command["fault"])
    for f in faults:
        state.set_fault(f["operation"], f["kind"], f.get("count"), f.get("seconds"))
    if "refuse" in command:
        refuse = command["refuse"]
        state.refuse(refuse["server"], float(refuse["seconds"]))
    if command.get("stop") and getattr(state, "quit", None) is not None:
        state.quit.set()


def refuse_for(server, seconds):
    """Stops listening for a while, as a host whose service restarts: connections are refused, then
    the same port listens again. Returns once the port refuses."""
    server.shutdown()
    server.socket.close()

    def reopen():
        time.sleep(seconds)
        server.socket = socket.socket(server.address_family, server.socket_type)
        server.server_bind()
        server.server_activate()
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
    threading.Thread(target=reopen, daemon=True).start()


def hold_lifeline(listener, on_closed):
    """Waits for the one connection, then for its end: a process that ends, however it ends, has its
    sockets closed by the system (wine's too, which hands a Linux child no pipe of its own)."""
    try:
        connection, _ = listener.accept()
        listener.close()
        with connection:
            while connection.recv(4096):
                pass
    except OSError:
        return
    on_closed()


def write_atomic(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    workdir = os.path.abspath(args.workdir)
    os.makedirs(workdir, exist_ok=True)
    with open(args.fixture, encoding="utf-8") as f:
        fixture = json.load(f)
    namespace = args.namespace or default_namespace()
    if namespace.endswith("/"):
        print("simulator: the namespace must not end with '/'", file=sys.stderr)
        return 2

    paths = certs.make_certificates(workdir, args.cert_days, args.cert_key, args.cert_names)
    server_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server_ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    server_ctx.load_cert_chain(paths["cert"], paths["key"])

    journal = Journal(os.path.join(workdir, "journal.jsonl"))
    options = {
        "faults": dict(args.fault),
        "set": dict(args.set),
        "wcf_security_header": args.wcf_security_header,
        "rs_auth_schemes": [s.strip() + (' realm="127.0.0.1"' if s.strip().lower() == "basic" else "")
                            for s in args.rs_auth_schemes.split(",") if s.strip()],
    }
    if args.big_render_mb:
        options["set"]["big_render_mb"] = args.big_render_mb
    state = State(fixture, namespace, journal, options)

    base = args.port_base
    port = (lambda i: base + i) if base else (lambda i: 0)

    rs_server = TlsThreadingServer(("127.0.0.1", port(1)), type("RsH", (rs.RsHandler,), {}), server_ctx)
    rs_url = "https://127.0.0.1:%d%s" % (rs_server.server_address[1], rs.BASE_PATH)
    rs.schemas()  # compile the WSDL schemas before the first request
    rs_server.RequestHandlerClass.state = state
    rs_server.RequestHandlerClass.logic = rs.RsLogic(state)

    acs_server = TlsThreadingServer(("127.0.0.1", port(0)), type("AcsH", (acs.AcsHandler,), {}), server_ctx)
    acs_server.RequestHandlerClass.state = state
    acs_server.RequestHandlerClass.logic = acs.AcsLogic(state, rs_url)

    control_server = QuietThreadingServer(("127.0.0.1", port(2)), type("CtlH", (ControlHandler,), {}))
    control_server.RequestHandlerClass.state = state

    if args.smtp_auth:
        smtp_login, _, smtp_password = args.smtp_auth.partition(":")
    else:
        smtp_login, smtp_password = "reports@telvarix.example", "smtp-" + secrets.token_hex(4)
    smtp_ports = {"plain": port(3), "starttls": port(4), "tls": port(5)}
    if args.smtp_starttls_port is not None:
        smtp_ports["starttls"] = args.smtp_starttls_port
    smtp = SmtpSink(os.path.join(workdir, "mail"), journal, server_ctx, smtp_login, smtp_password,
                    bool(args.smtp_auth), args.smtp_max_mb * 1024 * 1024, smtp_ports, state)
    smtp.refused_recipients = {a.lower() for a in args.smtp_refuse_rcpt}
    smtp.start()

    servers = {"acs": acs_server, "rs": rs_server}

    def refuse(name, seconds):
        if name not in servers:
            raise ValueError("'refuse' takes server 'acs' or 'rs'")
        refuse_for(servers[name], seconds)
    state.refuse = refuse

    threads = []
    for server in (acs_server, rs_server, control_server):
        t = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
        t.start()
        threads.append(t)

    lifeline = None
    if args.lifeline:
        lifeline = socket.create_server(("127.0.0.1", 0))
    acs_port = acs_server.server_address[1]
    rs_creds = fixture.get("rs", {})
    acs_creds = fixture.get("acs", {})
    ready = {
        "acs_address": "127.0.0.1:%d" % acs_port,
        "acs_url": "https://127.0.0.1:%d%s" % (acs_port, acs.ENDPOINT_PATH),
        "rs_url": rs_url,
        "ca_cert": paths["ca"],
        "acs_login": acs_creds.get("login", ""),
        "acs_password": acs_creds.get("password", ""),
        "rs_login": rs_creds.get("login", ""),
        "rs_password": rs_creds.get("password", ""),
        "smtp_plain_port": smtp.ports["plain"],
        "smtp_starttls_port": smtp.ports["starttls"],
        "smtp_tls_port": smtp.ports["tls"],
        "smtp_login": smtp_login,
        "smtp_password": smtp_password,
        "mail_dir": os.path.join(workdir, "mail"),
        "journal": journal.path,
        "control_url": "http://127.0.0.1:%d/control" % control_server.server_address[1],
        "namespace": namespace,
        "pid": os.getpid(),
    }
    if lifeline:
        ready["lifeline_port"] = lifeline.getsockname()[1]
    text = json.dumps(ready, ensure_ascii=False)
    write_atomic(os.path.join(workdir, "ready.json"), text + "\n")

    stop = threading.Event()

    def on_signal(signum, frame):
        stop.set()
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    state.quit = stop
    if args.stop_with_parent:
        parent = os.getppid()

        def watch_parent():
            # Started through wine, the parent may already be init: then the folder going is the sign.
            while not stop.wait(0.5):
                if os.getppid() != parent or not os.path.isdir(workdir):
                    stop.set()
        threading.Thread(target=watch_parent, daemon=True).start()
    orphaned = threading.Event()
    if lifeline:
        def starter_gone():
            if not stop.is_set():  # a starter that stopped it first removes the folder itself
                orphaned.set()
            stop.set()
        threading.Thread(target=hold_lifeline, args=(lifeline, starter_gone), daemon=True).start()
    if args.lifetime > 0:
        bound = threading.Timer(args.lifetime, stop.set)
        bound.daemon = True
        bound.start()

    print(text, flush=True)
    while not stop.wait(0.5):
        pass

    state.stopping.set()
    state.release.set()
    for server in (acs_server, rs_server, control_server):
        server.shutdown()
        server.server_close()
    smtp.stop()
    if orphaned.is_set():
        shutil.rmtree(workdir, ignore_errors=True)  # nobody is left to remove it
    return 0


if __name__ == "__main__":
    sys.exit(main())
