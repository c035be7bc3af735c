#!/usr/bin/env python3
"""A scripted web server for tests: HTTPS and plain HTTP on two ports of
127.0.0.1, both answering from the same routes.

Usage: https_server.py FOLDER

It makes a certificate authority and a server certificate for 127.0.0.1 and
localhost, writes the authority to FOLDER/ca.pem, and prints one line,
"HTTPS_PORT HTTP_PORT". FOLDER/routes.json, read anew for each request, maps
a path to its answer:
  {"status": 200, "file": "body-1", "gzip": false, "location": "",
   "chunk": 0, "delay_ms": 0}
"file" names the body's file in FOLDER; "gzip" sends it compressed
(Content-Encoding: gzip); "location" adds that header (for redirects); a
"chunk" above 0 sends the body in pieces of that many bytes with "delay_ms"
between them. A path without a route gets 404. Every request is appended to
FOLDER/requests.jsonl as {"scheme", "method", "path", "headers"} before it is
answered.
"""

import datetime
import gzip
import http.server
import ipaddress
import json
import os
import ssl
import sys
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

FOLDER = sys.argv[1]
record_lock = threading.Lock()


def make_certificates():
    now = datetime.datetime.now(datetime.timezone.utc)
    start, end = now - datetime.timedelta(days=1), now + datetime.timedelta(days=30)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "test authority")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(start).not_valid_after(end)
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    names = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    server = (x509.CertificateBuilder()
              .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")]))
              .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
              .not_valid_before(start).not_valid_after(end)
              .add_extension(x509.SubjectAlternativeName(names), critical=False)
              .sign(ca_key, hashes.SHA256()))
    pem = serialization.Encoding.PEM
    with open(os.path.join(FOLDER, "ca.pem"), "wb") as f:
        f.write(ca.public_bytes(pem))
    chain = os.path.join(FOLDER, "server.pem")
    with open(chain, "wb") as f:
        f.write(server.public_bytes(pem))
        f.write(key.private_bytes(pem, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
    return chain


def route(path):
    with open(os.path.join(FOLDER, "routes.json"), encoding="utf-8") as f:
        return json.load(f).get(path)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        entry = {"scheme": self.server.scheme, "method": self.command, "path": self.path,
                 "headers": {k.lower(): v for k, v in self.headers.items()}}
        with record_lock, open(os.path.join(FOLDER, "requests.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def do_GET(self):
        self.record()
        answer = route(self.path.split("?")[0])
        if answer is None:
            answer = {"status": 404}
        body = b""
        if answer.get("file"):
            with open(os.path.join(FOLDER, answer["file"]), "rb") as f:
                body = f.read()
        self.send_response(answer.get("status", 200))
        if answer.get("gzip"):
            body = gzip.compress(body)
            self.send_header("Content-Encoding", "gzip")
        if answer.get("location"):
            self.send_header("Location", answer["location"])
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.send_body(body, answer.get("chunk", 0), answer.get("delay_ms", 0))

    def send_body(self, body, chunk, delay_ms):
        try:
            if chunk <= 0:
                self.wfile.write(body)
                return
            for at in range(0, len(body), chunk):
                self.wfile.write(body[at:at + chunk])
                self.wfile.flush()
                time.sleep(delay_ms / 1000)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client stopped reading, as a capped read does


def serve(scheme, context=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.scheme = scheme
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(make_certificates())
    routes = os.path.join(FOLDER, "routes.json")
    if not os.path.exists(routes):
        with open(routes, "w", encoding="utf-8") as f:
            f.write("{}")
    https_port = serve("https", context)
    http_port = serve("http")
    print(f"{https_port} {http_port}", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
