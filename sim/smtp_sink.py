"""The mail sink: aiosmtpd's SMTP server on three listeners (plain, STARTTLS, implicit TLS)."""

import asyncio
import os
import threading
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class MailStore:
    def __init__(self, mail_dir, journal):
        self.mail_dir = mail_dir
        self.journal = journal
        self._lock = threading.Lock()
        self._counter = 0
        os.makedirs(mail_dir, exist_ok=True)

    def store(self, data):
        with self._lock:
            self._counter += 1
            number = self._counter
        name = "%04d-%d.eml" % (number, int(time.time() * 1000))
        path = os.path.join(self.mail_dir, name)
        tmp = path + ".part"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
        return path


class Handler:
    def __init__(self, store, listener, state=None, refused=None):
        self.store = store
        self.listener = listener
        self.state = state
        self.refused = refused if refused is not None else set()

    def _drop(self, server, operation):
        """Fault "drop" on "smtp:MAIL" or "smtp:DATA": the connection is closed instead of the reply."""
        fault = self.state.take_fault("smtp:" + operation, wildcard=False) if self.state else None
        if not fault or fault["kind"] != "drop":
            return False
        self.store.journal.write({"service": "smtp", "time": time.time(), "operation": operation,
                                  "listener": self.listener, "injected": "drop", "http_status": None, "fault": None})
        server.transport.abort()
        return True

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        """Fault "busy" on "smtp:EHLO": the server is overloaded for a moment, says 421 and closes."""
        fault = self.state.take_fault("smtp:EHLO", wildcard=False) if self.state else None
        if fault and fault["kind"] == "busy":
            self.store.journal.write({"service": "smtp", "time": time.time(), "operation": "EHLO",
                                      "listener": self.listener, "injected": "busy", "http_status": None,
                                      "fault": None})
            asyncio.get_running_loop().call_later(0.1, server.transport.close)
            return ["421 4.3.2 Service not available, closing transmission channel"]
        session.host_name = hostname  # this hook's duty once it is defined
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self._drop(server, "MAIL"):
            return "421 4.4.2 Connection dropped"  # never reaches the client
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        # Settings "smtp_refuse" and --smtp-refuse-rcpt: addresses the server does not know (a
        # colleague who has left, a deleted mailbox).
        refused = set(self.refused) | {a.lower() for a in (self.state.setting("smtp_refuse", []) if self.state else [])}
        if address.lower() in refused:
            self.store.journal.write({
                "service": "smtp", "time": time.time(), "operation": "RCPT", "listener": self.listener,
                "params": [["address", address]], "http_status": None, "fault": "refused",
            })
            return "550 5.1.1 Recipient address rejected"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content or envelope.content
        if isinstance(data, str):
            data = data.encode("utf-8")
        path = self.store.store(data)
        # Dropped after the letter arrived: the client cannot know the server has it.
        if self._drop(server, "DATA"):
            return "421 4.4.2 Connection dropped"
        self.store.journal.write({
            "service": "smtp", "time": time.time(), "operation": "DATA", "listener": self.listener,
            "params": [["mail_from", envelope.mail_from], ["rcpt_tos", list(envelope.rcpt_tos)]],
            "auth_user": session.auth_data.login.decode("utf-8", "replace")
            if isinstance(getattr(session, "auth_data", None), LoginPassword) else None,
            "tls": session.ssl is not None or self.listener == "tls", "file": path, "size": len(data),
            "http_status": None, "fault": None,
        })
        return "250 2.0.0 OK: queued as %s" % os.path.basename(path)


class Authenticator:
    def __init__(self, login, password, journal, listener):
        self.login, self.password = login, password
        self.journal, self.listener = journal, listener

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode("utf-8", "replace") == self.login
              and auth_data.password.decode("utf-8", "replace") == self.password)
        self.journal.write({
            "service": "smtp", "time": time.time(), "operation": "AUTH", "listener": self.listener,
            "params": [["mechanism", mechanism],
                       ["login", auth_data.login.decode("utf-8", "replace")
                        if isinstance(auth_data, LoginPassword) else None]],
            "http_status": None, "fault": None if ok else "rejected",
        })
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)


class SmtpSink:
    """Runs its own event loop in a thread; ports are known once start() returns."""

    def __init__(self, mail_dir, journal, server_ctx, login, password, auth_required, max_bytes, ports, state=None):
        self.store = MailStore(mail_dir, journal)
        self.state = state
        self.journal = journal
        self.server_ctx = server_ctx
        self.login, self.password = login, password
        self.auth_required = auth_required
        self.max_bytes = max_bytes
        self.wanted_ports = ports
        self.ports = {}
        self.refused_recipients = set()
        self.loop = None
        self._servers = []
        self._thread = None
        self._ready = threading.Event()
        self._error = None

    def _factory(self, listener):
        def make():
            # Settings "smtp_size": the limit announced as SIZE in the EHLO reply, and enforced.
            size = self.state.setting("smtp_size", 0) if self.state else 0
            return SMTP(
                Handler(self.store, listener, self.state, self.refused_recipients),
                data_size_limit=int(size) if size else self.max_bytes,
                hostname="localhost",
                ident="Telvarix simulator ESMTP",
                tls_context=self.server_ctx if listener == "starttls" else None,
                # Implicit TLS is encrypted from the first byte, which aiosmtpd cannot see for itself.
                auth_require_tls=listener != "tls",
                auth_required=self.auth_required,
                authenticator=Authenticator(self.login, self.password, self.journal, listener),
                enable_SMTPUTF8=True,
                loop=self.loop,
            )
        return make

    async def _start(self):
        for listener in ("plain", "starttls", "tls"):
            ssl = self.server_ctx if listener == "tls" else None
            server = await self.loop.create_server(self._factory(listener), "127.0.0.1",
                                                   self.wanted_ports.get(listener, 0), ssl=ssl)
            self._servers.append(server)
            self.ports[listener] = server.sockets[0].getsockname()[1]

    def _run(self):
        self.loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self.loop)
        try:
            self.loop.run_until_complete(self._start())
        except Exception as e:  # reported to the starting thread
            self._error = e
            self._ready.set()
            return
        self._ready.set()
        self.loop.run_forever()
        for server in self._servers:
            server.close()
        self.loop.run_until_complete(asyncio.sleep(0))
        self.loop.close()

    def start(self):
        self._thread = threading.Thread(target=self._run, name="smtp", daemon=True)
        self._thread.start()
        self._ready.wait(30)
        if self._error:
            raise self._error

    def stop(self):
        if self.loop and self.loop.is_running():
            self.loop.call_soon_threadsafe(self.loop.stop)
        if self._thread:
            self._thread.join(5)
