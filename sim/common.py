"""Pieces shared by both simulated SOAP services: XML parsing, state, journal, fault injection."""

import copy
import json
import os
import re
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from lxml import etree

SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
XML_NS = "http://www.w3.org/XML/1998/namespace"

FAULT_KINDS = ("fault", "http500", "hang", "drop", "empty", "nil", "absent", "wrong_password", "big", "busy")


def hardened_parser():
    # A SOAP peer never needs entities, DTDs or network access; refuse them all.
    return etree.XMLParser(resolve_entities=False, no_network=True, load_dtd=False,
                           dtd_validation=False, huge_tree=True, remove_blank_text=False)


class SoapError(Exception):
    """A request the service refuses; carries everything its fault answer needs."""

    def __init__(self, faultcode, faultstring, *, code_ns=None, code_prefix=None, lang="en-US",
                 detail=None, http_status=500, error_code=None):
        super().__init__(faultstring)
        self.faultcode = faultcode
        self.faultstring = faultstring
        self.code_ns = code_ns
        self.code_prefix = code_prefix
        self.lang = lang
        self.detail = detail
        self.http_status = http_status
        self.error_code = error_code


def qname(el):
    q = etree.QName(el)
    return q.namespace, q.localname


def element_children(el):
    return [c for c in el if isinstance(c.tag, str)]


def is_nil(el):
    v = el.get("{%s}nil" % XSI)
    return v is not None and v.strip() in ("true", "1")


class Journal:
    """JSON lines, one per request, appended and flushed at once so a test can read it any time."""

    def __init__(self, path):
        self.path = path
        self._lock = threading.Lock()
        open(path, "a", encoding="utf-8").close()

    def write(self, entry):
        line = json.dumps(entry, ensure_ascii=False)
        with self._lock:
            with open(self.path, "a", encoding="utf-8") as f:
                f.write(line + "\n")


class State:
    """Everything the control endpoint can change at run time, behind one lock."""

    def __init__(self, fixture, namespace, journal, options):
        self.lock = threading.RLock()
        self.initial_fixture = fixture
        self.namespace = namespace
        self.journal = journal
        self.options = options
        self.release = threading.Event()
        self.stopping = threading.Event()
        self.executions = {}
        self._held = 0
        self._held_done = threading.Condition()
        self._reset_locked()

    def hold_begin(self):
        with self._held_done:
            self._held += 1

    def hold_end(self):
        with self._held_done:
            self._held -= 1
            self._held_done.notify_all()

    def _reset_locked(self):
        self.fixture = copy.deepcopy(self.initial_fixture)
        self.faults = {}
        for op, fault in self.options.get("faults", {}).items():
            self.faults[op] = dict(fault)
        self.settings = {
            "version": self.fixture.get("version", "3.5.12"),
            "rs_version": self.fixture.get("rs_version", "14.5"),
            "wcf_security_header": bool(self.options.get("wcf_security_header")),
        }
        self.settings.update(self.options.get("set", {}))

    def reset(self):
        with self.lock:
            # Wake every request that hangs on purpose before forgetting the faults.
            self.release.set()
            self.release = threading.Event()
            self._reset_locked()
            self.executions.clear()
        # A released request writes its journal line as it ends; a test that counts lines after a reset must
        # not see one arrive late.
        with self._held_done:
            self._held_done.wait_for(lambda: self._held == 0, timeout=5)

    def set_fault(self, operation, kind, count=None, seconds=None):
        if kind not in FAULT_KINDS and kind != "none":
            raise ValueError("unknown fault kind %r" % kind)
        with self.lock:
            if kind == "none":
                self.faults.pop(operation, None)
            else:
                self.faults[operation] = {"kind": kind, "count": count, "seconds": seconds}

    def take_fault(self, operation, wildcard=True):
        """The fault to apply to this call of operation, if any; counts down limited faults."""
        with self.lock:
            fault = self.faults.get(operation) or (self.faults.get("*") if wildcard else None)
            if not fault:
                return None
            key = operation if operation in self.faults else "*"
            if fault.get("count") is not None:
                fault["count"] -= 1
                if fault["count"] <= 0:
                    del self.faults[key]
            return dict(fault)

    def setting(self, name, default=None):
        with self.lock:
            return self.settings.get(name, default)

    def set(self, values):
        with self.lock:
            self.settings.update(values)


class QuietThreadingServer(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that hangs up mid-answer is normal here (time-outs, drops); keep stderr clean.
        import sys
        exc = sys.exc_info()[1]
        if isinstance(exc, (ConnectionError, socket.timeout, OSError)):
            return
        super().handle_error(request, client_address)


class TlsThreadingServer(QuietThreadingServer):
    """Accepts TCP and wraps each connection in TLS inside the worker thread, so a slow
    handshake never blocks the accept loop."""

    def __init__(self, address, handler, ssl_context):
        self.ssl_context = ssl_context
        super().__init__(address, handler)

    def finish_request(self, request, client_address):
        try:
            request.settimeout(30)
            tls = self.ssl_context.wrap_socket(request, server_side=True)
            tls.settimeout(None)
        except (OSError, ValueError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass


class BaseSoapHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "Microsoft-HTTPAPI/2.0"
    sys_version = ""
    state: State = None  # set on the subclass per server

    def log_message(self, fmt, *args):
        if os.environ.get("TELVARIX_SIM_VERBOSE"):
            super().log_message(fmt, *args)

    def read_body(self):
        length = self.headers.get("Content-Length")
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size_line = self.rfile.readline()
                size = int(size_line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    break
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
            return b"".join(chunks)
        if length is None:
            return b""
        return self.rfile.read(int(length))

    def send_bytes(self, status, body, content_type="text/xml; charset=utf-8", extra_headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra_headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def drop_connection(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def hang(self, seconds):
        # Holds the request until the control endpoint resets, the simulator stops, or time runs out.
        release = self.state.release
        self.state.hold_begin()
        self.holding = True  # ended once the request's journal line is written
        deadline = time.monotonic() + (seconds if seconds else 3600)
        while time.monotonic() < deadline:
            if release.wait(0.2) or self.state.stopping.is_set():
                break
        self.drop_connection()


def parse_soapaction(raw):
    """Gives (value, quoted) for a SOAPAction header; value None when the header is missing."""
    if raw is None:
        return None, False
    raw = raw.strip()
    if len(raw) >= 2 and raw[0] == '"' and raw[-1] == '"':
        return raw[1:-1], True
    return raw, False


def content_type_ok(raw, media_type="text/xml"):
    """True for the media type in UTF-8 (letter case and blanks as HTTP allows). A missing charset means
    UTF-8 to WCF and ASMX alike; the journal still shows what came."""
    if not raw:
        return False
    parts = [p.strip() for p in raw.split(";")]
    if parts[0].lower() != media_type:
        return False
    params = {}
    for p in parts[1:]:
        if "=" in p:
            k, v = p.split("=", 1)
            params[k.strip().lower()] = v.strip().strip('"').lower()
    return params.get("charset", "utf-8") == "utf-8"


def parse_envelope(body):
    """Parses a SOAP 1.1 envelope; gives (header element or None, body element)."""
    try:
        root = etree.fromstring(body, hardened_parser())
    except etree.XMLSyntaxError as e:
        raise SoapError("s:Client", "The message is not well-formed XML: %s" % e) from None
    if qname(root) != (SOAP_ENV, "Envelope"):
        ns, local = qname(root)
        raise SoapError("s:VersionMismatch",
                        "Expected a SOAP 1.1 Envelope; found element '%s' in namespace '%s'." % (local, ns))
    children = element_children(root)
    header = None
    body_el = None
    for c in children:
        cq = qname(c)
        if cq == (SOAP_ENV, "Header") and header is None and body_el is None:
            header = c
        elif cq == (SOAP_ENV, "Body") and body_el is None:
            body_el = c
        else:
            raise SoapError("s:Client", "Unexpected element '%s' in the SOAP envelope." % etree.QName(c).localname)
    if body_el is None:
        raise SoapError("s:Client", "The SOAP envelope has no Body.")
    return header, body_el


_DT_RE = re.compile(r"^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2})?$")


def parse_xsd_datetime(text):
    """Gives a timezone-aware datetime, or None when the text has no zone, or raises ValueError."""
    import datetime
    m = _DT_RE.match(text or "")
    if not m:
        raise ValueError("not an xsd:dateTime: %r" % text)
    y, mo, d, h, mi, s = (int(m.group(i)) for i in range(1, 7))
    frac = m.group(7)
    micro = int(round(float(frac) * 1_000_000)) if frac else 0
    if micro >= 1_000_000:
        micro = 999_999
    zone = m.group(8)
    if zone is None:
        return None
    if zone == "Z":
        tz = datetime.timezone.utc
    else:
        sign = 1 if zone[0] == "+" else -1
        tz = datetime.timezone(sign * datetime.timedelta(hours=int(zone[1:3]), minutes=int(zone[4:6])))
    return datetime.datetime(y, mo, d, h, mi, s, micro, tzinfo=tz)
