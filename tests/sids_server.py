#!/usr/bin/env python3
"""A telemetry server of the tests' own: takes SiDS form posts on 127.0.0.1 over HTTP, or
HTTPS with --cert and --key, and logs each as one JSON line in FOLDER/received.jsonl with the
status it answered. How it answers is read from FOLDER/mode at each post:
  ok     201 Created
  500    500 Internal Server Error
  429    429 Too Many Requests, Retry-After: 1
  400    400 Bad Request
  slow   answers 201 only after 3 seconds (logged as "slow", since the client has gone)
  close  reads the headers, then closes the connection without a word
The port it listens on is written to FOLDER/port once it listens (--port 0: the kernel's choice).
"""
import argparse
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def mode(self):
        try:
            with open(os.path.join(self.server.folder, "mode")) as f:
                return f.read().strip() or "ok"
        except OSError:
            return "ok"

    def record(self, status, body):
        entry = {
            "status": status,
            "path": self.path,
            "content_type": self.headers.get("Content-Type", ""),
            "authorization": self.headers.get("Authorization", ""),
            "fields": dict(urllib.parse.parse_qsl(body, keep_blank_values=True)),
        }
        with LOCK, open(os.path.join(self.server.folder, "received.jsonl"), "a") as f:
            f.write(json.dumps(entry) + "\n")

    def answer(self, status, reason, headers=()):
        self.send_response(status, reason)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        mode = self.mode()
        if mode == "close":
            self.record("closed", "")
            self.close_connection = True
            self.connection.close()
            return
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        if mode == "slow":
            self.record("slow", body)
            time.sleep(3)
            self.answer(201, "Created")
        elif mode == "500":
            self.record(500, body)
            self.answer(500, "Internal Server Error")
        elif mode == "400":
            self.record(400, body)
            self.answer(400, "Bad Request")
        elif mode == "429":
            self.record(429, body)
            self.answer(429, "Too Many Requests", [("Retry-After", "1")])
        else:
            self.record(201, body)
            self.answer(201, "Created")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.folder = args.folder
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = os.path.join(args.folder, "port")
    with open(port_file + ".new", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".new", port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
