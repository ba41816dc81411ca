#!/usr/bin/python3
"""Plain-HTTP server that asks every request for Basic authentication only.

Prints its port on stdout, then one line per request: the Authorization header it received (or "-").
"""
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        print(self.headers.get("Authorization") or "-", flush=True)
        body = b"<html><body>401</body></html>"
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="reports"')
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
