"""The stand-in platform: test panel pages and the single-sign-on endpoints over real TLS.

One server object listens with TLS on 127.0.0.1:443 and :8443 and in plain HTTP on :80, for every host
name that the sandbox maps to loopback. Tests script replies per path, read what was received, and run
code in pages through the driver script that every default page loads.
"""
import json
import os
import socket
import ssl
import threading
import time
import urllib.parse
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DRIVER_JS = r"""
(function () {
  if (window.__driverId) return;
  var hello = {
    id: Math.random().toString(36).slice(2) + Date.now().toString(36),
    href: location.href,
    host: location.host,
    title: document.title,
    referrer: document.referrer,
    panel_url: typeof window.__VQ_PANEL_URL === "string" ? window.__VQ_PANEL_URL : null,
    boot_lang: typeof window.__VQ_BOOT_LANG === "string" ? window.__VQ_BOOT_LANG : null,
    desktop: window.__VELKA_DESKTOP__ === true,
    shell: !!(window.__SHELL__ && typeof window.__SHELL__.invoke === "function"),
    top: window.top === window
  };
  window.__driverId = hello.id;
  var AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  function post(path, obj) {
    return fetch(path, { method: "POST", headers: { "Content-Type": "application/json" },
                         body: JSON.stringify(obj), cache: "no-store" });
  }
  async function run(cmd) {
    try {
      var value = await new AsyncFunction(cmd.code)();
      return { seq: cmd.seq, ok: true, value: value === undefined ? null : value };
    } catch (e) {
      var text = typeof e === "string" ? e : String(e && e.message !== undefined ? e.message : e);
      return { seq: cmd.seq, ok: false, error: text, kind: typeof e };
    }
  }
  async function loop() {
    for (;;) {
      try { await post("/__hello", hello); break; } catch (e) { await new Promise(function (r) { setTimeout(r, 200); }); }
    }
    for (;;) {
      var r;
      try { r = await fetch("/__cmd?id=" + hello.id, { cache: "no-store" }); }
      catch (e) { await new Promise(function (res) { setTimeout(res, 200); }); continue; }
      if (r.status !== 200) continue;
      var cmd = await r.json();
      var res = await run(cmd);
      try { JSON.stringify(res); } catch (e) { res = { seq: cmd.seq, ok: false, error: "unserialisable result" }; }
      try { await post("/__result?id=" + hello.id, res); } catch (e) {}
    }
  }
  loop();
})();
"""

DEFAULT_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>stand-in {path}</title>
<script src="/__driver.js"></script></head>
<body><h1>stand-in platform</h1><p>{path}</p></body></html>
"""


class PageError(Exception):
    def __init__(self, message, kind=None):
        super().__init__(message)
        self.message = message
        self.kind = kind


class Request:
    def __init__(self, method, host, path, query, headers, body):
        self.method = method
        self.host = host
        self.path = path
        self.query = query
        self.headers = headers
        self.body = body
        self.time = time.time()

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return "Request(%s %s%s)" % (self.method, self.host, self.path)


class Reply:
    """A scripted reply. `body_size` streams a JSON array of empty objects of that many bytes with its
    Content-Length; `endless` streams one chunk after another until the client goes away."""

    def __init__(self, status=200, json_value=None, body=None, headers=None, head_delay=0.0, body_delay=0.0,
                 body_size=None, endless=False):
        self.status = status
        self.body_size = body_size
        self.endless = endless
        if body is None:
            body = b"" if json_value is None else json.dumps(json_value).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.body = body
        self.headers = dict(headers or {})
        if json_value is not None:
            self.headers.setdefault("Content-Type", "application/json")
        self.head_delay = head_delay
        self.body_delay = body_delay


class _PageChannel:
    def __init__(self, hello):
        self.hello = hello
        self.commands = []
        self.results = {}
        self.cond = threading.Condition()
        self.last_poll = time.time()


class Platform:
    TLS_PORTS = (443, 8443)
    PLAIN_PORTS = (80,)

    def __init__(self, cert=None, key=None):
        self.cert = cert or os.environ["VELKA_E2E_CERT"]
        self.key = key or os.environ["VELKA_E2E_KEY"]
        self._lock = threading.Condition()
        self._replies = {}
        self._pages = {}
        self._requests = []
        self._hellos = []
        self._channels = {}
        self._seq = 0
        self._connection_count = 0
        self._servers = []
        self._threads = []

    # ---- scripting -------------------------------------------------------------------------------
    def reply(self, path, status=200, json=None, body=None, headers=None, head_delay=0.0, body_delay=0.0,
              body_size=None, endless=False):
        with self._lock:
            self._replies[path] = Reply(status, json, body, headers, head_delay, body_delay, body_size, endless)

    def connections(self):
        """How many connections the servers have accepted so far."""
        with self._lock:
            return self._connection_count

    def page(self, path, html):
        with self._lock:
            self._pages[path] = html.encode() if isinstance(html, str) else html

    def requests(self, path=None):
        with self._lock:
            return [r for r in self._requests if path is None or r.path == path]

    def wait_request(self, path, timeout=20, count=1):
        deadline = time.time() + timeout
        with self._lock:
            while True:
                found = [r for r in self._requests if r.path == path]
                if len(found) >= count:
                    return found[count - 1]
                left = deadline - time.time()
                if left <= 0:
                    raise TimeoutError("no request to %s within %ss" % (path, timeout))
                self._lock.wait(left)

    # ---- pages and the driver --------------------------------------------------------------------
    def pages(self):
        with self._lock:
            return list(self._hellos)

    def wait_page(self, pred=None, timeout=20, after=None):
        """The newest hello matching pred (and, with `after`, newer than that hello)."""
        deadline = time.time() + timeout
        with self._lock:
            while True:
                for h in reversed(self._hellos):
                    if after is not None and h["seq"] <= after["seq"]:
                        break
                    if pred is None or pred(h):
                        return h
                left = deadline - time.time()
                if left <= 0:
                    raise TimeoutError("no page hello matched within %ss; pages: %s"
                                       % (timeout, [h["href"] for h in self._hellos]))
                self._lock.wait(left)

    def eval(self, js, page=None, timeout=15):
        with self._lock:
            if page is None:
                if not self._hellos:
                    raise PageError("no page has said hello")
                page = self._hellos[-1]
            page_id = page["id"] if isinstance(page, dict) else page
            channel = self._channels.get(page_id)
            if channel is None:
                raise PageError("unknown page %s" % page_id)
            self._seq += 1
            seq = self._seq
        with channel.cond:
            channel.commands.append({"seq": seq, "code": js})
            channel.cond.notify_all()
            deadline = time.time() + timeout
            while seq not in channel.results:
                left = deadline - time.time()
                if left <= 0:
                    raise TimeoutError("page %s gave no result for: %s" % (page_id, js[:200]))
                channel.cond.wait(left)
            result = channel.results.pop(seq)
        if result.get("ok"):
            return result.get("value")
        raise PageError(result.get("error"), result.get("kind"))

    # ---- serving ---------------------------------------------------------------------------------
    def start(self):
        handler = self._make_handler()
        for port in self.TLS_PORTS + self.PLAIN_PORTS:
            server = ThreadingHTTPServer(("127.0.0.1", port), handler)
            server.daemon_threads = True
            server.block_on_close = False
            server.handle_error = lambda request, address: None
            if port in self.TLS_PORTS:
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                ctx.load_cert_chain(self.cert, self.key)
                server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
            thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
            thread.start()
            self._servers.append(server)
            self._threads.append(thread)
        return self

    def stop(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._servers = []

    def _record(self, req):
        with self._lock:
            self._requests.append(req)
            self._lock.notify_all()

    def _make_handler(self):
        platform = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            server_version = "velka-standin/1"

            def log_message(self, fmt, *args):
                pass

            def setup(self):
                super().setup()
                with platform._lock:
                    platform._connection_count += 1
                    self.connection_number = platform._connection_count
                sock = self.connection
                # As a production web server does: without it, a reply's head and body written apart
                # wait out the client's delayed acknowledgement (40 ms a request).
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                if isinstance(sock, ssl.SSLSocket):
                    sock.settimeout(10)
                    try:
                        sock.do_handshake()
                    except (ssl.SSLError, OSError):
                        self.close_connection = True
                        raise
                    sock.settimeout(None)

            def _body(self):
                length = int(self.headers.get("Content-Length") or 0)
                return self.rfile.read(length) if length else b""

            def _send(self, status, body, ctype="text/plain; charset=utf-8", extra=None):
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for k, v in (extra or {}).items():
                    self.send_header(k, v)
                self.end_headers()
                self.wfile.write(body)

            def _handle(self):
                url = urllib.parse.urlsplit(self.path)
                path, query = url.path, url.query
                body = self._body()
                host = (self.headers.get("Host") or "").lower()
                headers = {k.lower(): v for k, v in self.headers.items()}
                if path.startswith("/__"):
                    return self._driver(path, query, body, host)
                request = Request(self.command, host, path, query, headers, body)
                request.connection = self.connection_number
                platform._record(request)
                with platform._lock:
                    reply = platform._replies.get(path)
                    page = platform._pages.get(path)
                if reply is not None:
                    return self._scripted(reply)
                if self.command == "GET":
                    html = page if page is not None else DEFAULT_PAGE.format(path=path).encode()
                    return self._send(200, html, "text/html; charset=utf-8")
                return self._send(404, b"not scripted")

            def _scripted(self, reply):
                if reply.head_delay:
                    time.sleep(reply.head_delay)
                self.send_response(reply.status)
                headers = dict(reply.headers)
                headers.setdefault("Content-Type", "text/plain")
                for k, v in headers.items():
                    self.send_header(k, v)
                if reply.endless or reply.body_size is not None:
                    return self._stream(reply)
                self.send_header("Content-Length", str(len(reply.body)))
                self.end_headers()
                if reply.body_delay:
                    self.wfile.flush()
                    time.sleep(reply.body_delay)
                self.wfile.write(reply.body)

            def _stream(self, reply):
                piece = b"{}," * 21845  # about 64 KiB
                try:
                    if reply.endless:
                        self.send_header("Transfer-Encoding", "chunked")
                        self.end_headers()
                        self.wfile.write(b"1\r\n[\r\n")
                        chunk = b"%x\r\n%s\r\n" % (len(piece), piece)
                        while True:
                            self.wfile.write(chunk)
                    self.send_header("Content-Length", str(reply.body_size))
                    self.end_headers()
                    left = reply.body_size - 4
                    self.wfile.write(b"[")
                    while left > 0:
                        part = piece[:left]
                        self.wfile.write(part)
                        left -= len(part)
                    self.wfile.write(b"{}]")
                except OSError:
                    self.close_connection = True

            def _driver(self, path, query, body, host):
                params = urllib.parse.parse_qs(query)
                if path == "/__driver.js":
                    return self._send(200, DRIVER_JS.encode(), "application/javascript")
                if path == "/__hello":
                    hello = json.loads(body)
                    with platform._lock:
                        platform._seq += 1
                        hello["seq"] = platform._seq
                        hello["time"] = time.time()
                        platform._channels[hello["id"]] = _PageChannel(hello)
                        platform._hellos.append(hello)
                        platform._lock.notify_all()
                    return self._send(200, b"{}", "application/json")
                if path == "/__cmd":
                    channel = platform._channels.get(params.get("id", [""])[0])
                    if channel is None:
                        return self._send(404, b"unknown page")
                    with channel.cond:
                        channel.last_poll = time.time()
                        deadline = time.time() + 5
                        while not channel.commands and time.time() < deadline:
                            channel.cond.wait(deadline - time.time())
                        if not channel.commands:
                            return self._send(204, b"")
                        cmd = channel.commands.pop(0)
                    return self._send(200, json.dumps(cmd).encode(), "application/json")
                if path == "/__result":
                    channel = platform._channels.get(params.get("id", [""])[0])
                    if channel is not None:
                        result = json.loads(body)
                        with channel.cond:
                            channel.results[result["seq"]] = result
                            channel.cond.notify_all()
                    return self._send(200, b"{}", "application/json")
                return self._send(404, b"unknown driver path")

            def do_GET(self):
                self._handle()

            def do_POST(self):
                self._handle()

            def do_PUT(self):
                self._handle()

            def do_DELETE(self):
                self._handle()

        return Handler
