#!/usr/bin/env python3
"""tests/support/update_server.py with bodies that no file holds: the
update tests' hostile endpoint.

    flood_server.py https --cert C --key K --root DIR --port-file F [--log L]

A route of DIR/routes.json may also say {"PATH": {"endless": true}}: a
success whose body never ends (no Content-Length; the connection closes
after it), or {"PATH": {"content_length": N, "stall": seconds}}: a success
announcing N bytes, which waits `stall` seconds after the headers (0 when
not given) and then sends them. Such bodies repeat "fill" (default "x") and
stop when the client goes away, or after 8 GiB.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import update_server  # noqa: E402

CHUNK = 1 << 16
MOST = 8 << 30


class FloodEndpoint(update_server.Endpoint):
    def do_GET(self):
        routes_file = os.path.join(self.server.opts.root, "routes.json")
        routes = {}
        if os.path.exists(routes_file):
            with open(routes_file, encoding="utf-8") as f:
                routes = json.load(f)
        route = routes.get(self.path, {})
        if not route.get("endless") and "content_length" not in route:
            return super().do_GET()
        update_server.log_line(self.server.opts.log, {"path": self.path, "headers": dict(self.headers.items())})
        self.send_response(200)
        if route.get("endless"):
            length = MOST
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            length = int(route["content_length"])
            self.send_header("Content-Length", str(length))
        self.end_headers()
        try:
            self.wfile.flush()
            time.sleep(route.get("stall", 0))
            fill = route.get("fill", "x").encode("utf-8")
            chunk = (fill * (CHUNK // len(fill) + 1))[:CHUNK]
            sent = 0
            while sent < min(length, MOST):
                piece = chunk[: min(length, MOST) - sent]
                self.wfile.write(piece)
                sent += len(piece)
        except OSError:
            self.close_connection = True


if __name__ == "__main__":
    update_server.Endpoint = FloodEndpoint
    update_server.main()
