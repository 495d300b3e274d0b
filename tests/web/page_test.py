#!/usr/bin/env python3
"""Loads the browser build's page in headless Chromium and checks what reaches the app.

The page directory (orvane.html, orvane.js, orvane.wasm) is served from 127.0.0.1; Chromium is
driven through its DevTools protocol (a small WebSocket client below, standard library only).

Test (default):
  1. orvane.html?lang=pt&uid=7 with empty local storage: after the first drawn frame the stored
     setting "languageid" in the page's local storage is 2, GetKey("uid") is "7", GetKey("lang")
     is "pt", a name never passed gives null; the address's query is not in the log; no script
     error. A screenshot of the page is written and must not be blank.
  2. orvane.html?uid=8 in the same browser profile: the app reads "languageid" 2 back from local
     storage, and GetKey("uid") is "8".
Bench (--bench N): N loads of orvane.html (cache off); prints the median time from the start of
navigation to the first drawn frame, with its range.
"""
import argparse
import base64
import functools
import http.server
import json
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

SETTINGS_KEY = "/persistent/settings.json"  # the app's settings file path, its local storage key
TIMEOUT = 30.0  # seconds for any one step; the test fails instead of hanging


class Failure(Exception):
    pass


# --- a static server for the page --------------------------------------------------------------

class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".html": "text/html"}

    def log_message(self, *args):
        pass


def serve(folder):
    handler = functools.partial(PageHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# --- the DevTools protocol over a WebSocket ----------------------------------------------------

class DevTools:
    def __init__(self, ws_url):
        rest = ws_url[len("ws://"):]
        hostport, path = rest.split("/", 1)
        host, port = hostport.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=TIMEOUT)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise Failure("DevTools closed the connection during the handshake")
            reply += chunk
        head, self.buffer = reply.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise Failure("DevTools refused the WebSocket: " + head.decode(errors="replace"))
        self.next_id = 0
        self.events = []

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise Failure("DevTools closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _message(self):
        payload = b""
        while True:
            b0, b1 = self._read(2)
            length = b1 & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            mask = self._read(4) if b1 & 0x80 else None
            data = self._read(length)
            if mask:
                data = bytes(c ^ mask[i % 4] for i, c in enumerate(data))
            opcode = b0 & 0x0F
            if opcode == 8:
                raise Failure("DevTools closed the WebSocket")
            if opcode in (9, 10):  # ping, pong: not part of a message
                continue
            payload += data
            if b0 & 0x80:
                return json.loads(payload)

    def send(self, method, **params):
        self.next_id += 1
        body = json.dumps({"id": self.next_id, "method": method, "params": params}).encode()
        header = bytes([0x81])
        if len(body) < 126:
            header += bytes([0x80 | len(body)])
        elif len(body) < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(body))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(body))
        mask = os.urandom(4)
        self.sock.sendall(header + mask + bytes(c ^ mask[i % 4] for i, c in enumerate(body)))
        while True:
            message = self._message()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise Failure(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def wait_event(self, method):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    return self.events.pop(i)
            self.events.append(self._message())
        raise Failure(f"no {method} within {TIMEOUT} s")

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True,
                           timeout=TIMEOUT * 1000)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise Failure(f"the page raised: {text}")
        return result["result"].get("value")


class Browser:
    def __init__(self, chromium):
        self.profile = tempfile.mkdtemp(prefix="orvane-chromium-")
        args = [chromium, "--headless", "--remote-debugging-port=0", f"--user-data-dir={self.profile}",
                "--window-size=360,640", "--hide-scrollbars", "--mute-audio", "--no-first-run",
                "--disable-gpu", "--disable-dev-shm-usage", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium refuses to run as root with its sandbox
        # A process group of its own: Debian's chromium-headless-shell is a script that starts the
        # browser, and the browser's helpers outlive a signal sent to the script alone.
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + TIMEOUT
        while not (os.path.exists(port_file) and open(port_file).read().count("\n") >= 1):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise Failure("Chromium did not open its DevTools port")
            time.sleep(0.05)
        port = int(open(port_file).read().split()[0])
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=TIMEOUT) as reply:
            pages = [t for t in json.load(reply) if t.get("type") == "page"]
        if not pages:
            self.close()
            raise Failure("Chromium opened no page")
        self.tools = DevTools(pages[0]["webSocketDebuggerUrl"])
        self.tools.send("Page.enable")
        self.tools.send("Runtime.enable")

    def load(self, url):
        """Opens `url` and waits for the app's first drawn frame; returns its time in ms."""
        self.tools.events.clear()
        self.tools.send("Page.navigate", url=url)
        self.tools.wait_event("Page.loadEventFired")
        return self.tools.evaluate(
            "new Promise((resolve, reject) => {"
            "  const until = Date.now() + %d;"
            "  const look = () => window.Orvane ? Orvane.firstFrame.then(resolve, reject)"
            "    : Date.now() > until ? reject(new Error('orvane.html set up no Orvane object'))"
            "    : setTimeout(look, 10);"
            "  look(); })" % int(TIMEOUT * 1000))

    def console(self):
        lines = []
        for event in self.tools.events:
            if event.get("method") == "Runtime.consoleAPICalled":
                lines.append(" ".join(str(a.get("value", a.get("description", ""))) for a in event["params"]["args"]))
        return lines

    def errors(self):
        return [e["params"]["exceptionDetails"] for e in self.tools.events
                if e.get("method") == "Runtime.exceptionThrown"]

    def close(self):
        """Ends the browser and every process it started, then removes its profile."""
        group = self.process.pid  # the group's id: the session leader's pid
        for sig, wait in ((signal.SIGTERM, 10.0), (signal.SIGKILL, 10.0)):
            try:
                os.killpg(group, sig)
            except ProcessLookupError:
                break
            deadline = time.monotonic() + wait
            while time.monotonic() < deadline and (self.process.poll() is None or group_alive(group)):
                time.sleep(0.05)
            if not group_alive(group):
                break
        self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def group_alive(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


# --- reading the screenshot --------------------------------------------------------------------

def png_pixels(data):
    """(width, height, rows of RGBA or RGB bytes) of an 8-bit truecolour PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("the screenshot is not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise Failure(f"unexpected screenshot format: depth {depth}, colour type {colour}")
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        filt, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if filt == 1:
                line[i] = (line[i] + a) & 0xFF
            elif filt == 2:
                line[i] = (line[i] + b) & 0xFF
            elif filt == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def check_not_blank(png):
    width, height, channels, rows = png_pixels(png)
    colours = set()
    for row in rows[::4]:
        for x in range(0, width * channels, channels * 4):
            colours.add(row[x:x + 3])
    # The start screen: its background, the logo's ring and centre, the bar and its track.
    if len(colours) < 4:
        raise Failure(f"the screenshot looks blank: {len(colours)} colour(s) in {width}x{height}")
    return width, height, len(colours)


# --- the checks --------------------------------------------------------------------------------

def expect(what, got, wanted):
    if got != wanted:
        raise Failure(f"{what}: got {got!r}, expected {wanted!r}")


def run_test(browser, base, screenshot):
    browser.load(base + "/orvane.html?lang=pt&uid=7")
    stored = browser.tools.evaluate(f"localStorage.getItem({json.dumps(SETTINGS_KEY)})")
    if stored is None:
        raise Failure(f"nothing stored under {SETTINGS_KEY} in the page's local storage")
    expect("languageid in local storage", json.loads(stored).get("languageid"), 2)
    expect('GetKey("uid")', browser.tools.evaluate('Orvane.GetKey("uid")'), "7")
    expect('GetKey("lang")', browser.tools.evaluate('Orvane.GetKey("lang")'), "pt")
    expect('GetKey("never")', browser.tools.evaluate('Orvane.GetKey("never")'), None)
    log = browser.console()
    if not any(line.endswith("OnUrlCallback = " + base + "/orvane.html") for line in log):
        raise Failure("no OnUrlCallback line with the address (query left out) in the log:\n" + "\n".join(log))
    leaked = [line for line in log if "uid=7" in line or "lang=pt" in line]
    if leaked:
        raise Failure("the page's query reached the log: " + "; ".join(leaked))
    if browser.errors():
        raise Failure(f"script errors: {browser.errors()}")
    shot = base64.b64decode(browser.tools.send("Page.captureScreenshot", format="png")["data"])
    with open(screenshot, "wb") as out:
        out.write(shot)
    width, height, colours = check_not_blank(shot)
    print(f"page: languageid 2 in local storage, uid 7; screenshot {screenshot} {width}x{height}, {colours} colours")

    # A later visit without "lang": the setting comes back from local storage.
    browser.load(base + "/orvane.html?uid=8")
    expect("languageid read back by the app", browser.tools.evaluate('Orvane.StoredInt("languageid", 0)'), 2)
    expect('GetKey("uid") on the second visit', browser.tools.evaluate('Orvane.GetKey("uid")'), "8")
    expect('GetKey("lang") on the second visit', browser.tools.evaluate('Orvane.GetKey("lang")'), None)
    print("page: second visit read languageid 2 back from local storage")


def run_bench(browser, base, runs):
    browser.tools.send("Network.enable")
    browser.tools.send("Network.setCacheDisabled", cacheDisabled=True)
    times = []
    for i in range(runs):
        times.append(browser.load(f"{base}/orvane.html?lang=en&uid={i}"))
    print(f"first drawn frame after navigation start: median {statistics.median(times):.1f} ms "
          f"(range {min(times):.1f}-{max(times):.1f} ms, {runs} loads, cache off, 127.0.0.1)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page-dir", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium-headless-shell") or "chromium-headless-shell")
    parser.add_argument("--screenshot", default="page-screenshot.png")
    parser.add_argument("--bench", type=int, metavar="N", help="time N loads instead of testing")
    args = parser.parse_args()
    for name in ("orvane.html", "orvane.js", "orvane.wasm"):
        if not os.path.exists(os.path.join(args.page_dir, name)):
            print(f"page_test: {name} missing in {args.page_dir}: build the browser preset first", file=sys.stderr)
            return 1
    server = serve(args.page_dir)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    browser = None
    try:
        browser = Browser(args.chromium)
        if args.bench:
            run_bench(browser, base, args.bench)
        else:
            run_test(browser, base, args.screenshot)
    except (Failure, OSError) as e:
        print(f"page_test: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        if browser:
            browser.close()
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
