#!/usr/bin/env python3
"""The update endpoint of the tests: an HTTPS server on 127.0.0.1, or a
recording CONNECT proxy.

    update_server.py https --cert C --key K --root DIR --port-file F [--log L]
    update_server.py proxy --port-file F --log L

The HTTPS server serves the files of DIR. DIR/routes.json, read at every
request, may give a path its own answer: {"PATH": {"status": 204, "body":
"text", "file": "name", "delay": seconds, "pause_after": bytes,
"pause": seconds}}. Every request is appended to the log as one JSON line
(path and headers); the proxy logs the target of every CONNECT. Both stop
when their standard input closes, or after 15 minutes at most.
"""
import argparse
import json
import os
import select
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LIFETIME = 900


def log_line(path, record):
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


class Endpoint(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        opts = self.server.opts
        log_line(opts.log, {"path": self.path, "headers": dict(self.headers.items())})
        routes = {}
        routes_file = os.path.join(opts.root, "routes.json")
        if os.path.exists(routes_file):
            with open(routes_file, encoding="utf-8") as f:
                routes = json.load(f)
        route = routes.get(self.path, {})
        time.sleep(route.get("delay", 0))
        status = route.get("status", 200)
        body = b""
        if "body" in route:
            body = route["body"].encode("utf-8")
        else:
            name = route.get("file", self.path.lstrip("/"))
            full = os.path.realpath(os.path.join(opts.root, name))
            if full.startswith(os.path.realpath(opts.root) + os.sep) and os.path.isfile(full):
                with open(full, "rb") as f:
                    body = f.read()
            elif "status" not in route:
                status = 404
        self.send_response(status)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status == 204:
            return
        split = route.get("pause_after", len(body))
        self.wfile.write(body[:split])
        self.wfile.flush()
        if split < len(body):
            time.sleep(route.get("pause", 0))
            self.wfile.write(body[split:])


class Proxy(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_CONNECT(self):
        log_line(self.server.opts.log, {"connect": self.path})
        host, _, port = self.path.rpartition(":")
        try:
            upstream = socket.create_connection((host, int(port)), timeout=10)
        except OSError:
            self.send_error(502)
            return
        self.send_response(200, "Connection Established")
        self.end_headers()
        sockets = [self.connection, upstream]
        while True:
            ready, _, _ = select.select(sockets, [], [], 10)
            if not ready:
                break
            for s in ready:
                data = s.recv(65536)
                if not data:
                    upstream.close()
                    return
                (upstream if s is self.connection else self.connection).sendall(data)
        upstream.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["https", "proxy"])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--root", default=".")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log")
    opts = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Endpoint if opts.mode == "https" else Proxy)
    server.daemon_threads = True
    server.opts = opts
    if opts.mode == "https":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(opts.cert, opts.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(opts.port_file + ".part", "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(opts.port_file + ".part", opts.port_file)

    threading.Thread(target=server.serve_forever, daemon=True).start()
    deadline = time.monotonic() + LIFETIME
    while time.monotonic() < deadline:
        ready, _, _ = select.select([sys.stdin], [], [], 1)
        if ready and not sys.stdin.buffer.read1(4096):
            break
    server.shutdown()


if __name__ == "__main__":
    main()
