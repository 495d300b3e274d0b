#!/usr/bin/env python3
"""The browser build's page in headless Chromium: the launcher's whole job in a page.

It publishes a signed sample release for the platform "WebGL" with the desktop's orvane-publish
(HotUpdate 1.0.0 in the package beside the page, 1.0.1 with its "slotmachine" bundle on the
update server), serves the page and the update server from 127.0.0.1 on two ports (so the update
server is another origin, answered with CORS headers), and drives Chromium through its DevTools
protocol (a small WebSocket client below, standard library only). Each case starts from an empty
origin (IndexedDB and local storage cleared), except where it says it goes on from the one before.

Cases (--only NAME[,NAME...] runs some):
  url-parameters   orvane.html?lang=pt&uid=7: "languageid" 2 in local storage, GetKey("uid") "7",
                   GetKey("lang") "pt", GetKey of a name never passed null; the query stays out of
                   the log; no script error; a later visit reads "languageid" back
  visits           first visit: 1.0.1 and its bundle are downloaded and the slot machine runs;
                   reload: the stored 1.0.1 runs and no request for the module reaches the server;
                   the slot machine's frame on a manual clock matches the desktop player's
                   (docs/pictures/demo-rest.png) within a tolerance; offline reload (the update
                   server stopped): the stored 1.0.1 runs
  tampered         a release statement with a changed byte: refused, the package's 1.0.0 runs
  wrong-md5        a module bundle with a changed byte (same size), its compressed copy too:
                   each refused after its download, the package's 1.0.0 runs
  older            the server's only release (0.9.0, signed) is older than the package: refused,
                   1.0.0 runs, no module is downloaded
  endless          version.txt never ends: cut at its limit, 1.0.0 runs, the page's memory stays
                   under MaxHeapBytes
  quota            an origin quota too small for the data folder: IndexedDB refuses the saves, an
                   error line says so, the package's 1.0.0 runs
  save-race        a file renamed into the data folder and removed before its save reads it: the
                   save passes it over and holds, no script error, nothing left after a reload
Bench (--bench N): N loads of orvane.html (cache off), online (each an empty origin: 1.0.1 is downloaded) and offline (the update server stopped, the
stored 1.0.1 runs): the median time from the start of navigation to the first drawn frame and
the frame of the module's entry point, with their ranges.
"""
import argparse
import base64
import functools
import http.server
import json
import os
import re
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
MaxHeapBytes = 256 << 20  # the page's wasm memory after a refused endless answer
FRAME_TIME = 1 / 60       # the manual clock of the screenshot case, as scripts/pictures.sh's
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Failure(Exception):
    pass


# --- the page's server and the update server ---------------------------------------------------

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".html": "text/html"}

    def log_message(self, *args):
        pass


class UpdateHandler(QuietHandler):
    """The update server: the published tree, with the faults a case asks for (server.mode)."""

    def cors(self):
        self.send_header("Access-Control-Allow-Origin", self.server.page_origin)
        self.send_header("Access-Control-Expose-Headers", "Content-Length, Content-Range, Content-Encoding")

    def end_headers(self):
        self.cors()
        super().end_headers()

    def do_OPTIONS(self):
        self.send_response(204)
        self.send_header("Access-Control-Allow-Methods", "GET, HEAD")
        self.send_header("Access-Control-Allow-Headers", "Range")
        self.end_headers()

    def translate_path(self, path):
        return super().translate_path(path.split("?", 1)[0])

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        self.server.requests.append(path)
        mode = self.server.mode
        if mode == "endless" and path.endswith("/version.txt"):
            return self.endless()
        changed = {"tampered": lambda p: p.endswith("versions.csv.sig"), "wrong-md5": is_module}.get(mode)
        if changed and changed(path):
            with open(self.translate_path(path), "rb") as f:
                body = bytearray(f.read())
            at = len(body) // 2
            body[at] = ord("A") if body[at] != ord("A") else ord("B")  # stays text in a statement
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(bytes(body))
            return
        super().do_GET()

    def endless(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        piece = b'{"channel": 1, "version": "1.0.1"},' * 1000
        chunk = b"%x\r\n%s\r\n" % (len(piece), piece)
        self.wfile.write(b"1\r\n[\r\n")
        deadline = time.monotonic() + TIMEOUT
        try:
            while time.monotonic() < deadline:  # until the page hangs up (bounded all the same)
                self.wfile.write(chunk)
                self.server.endless_bytes += len(piece)
        except OSError:
            pass


class QuietServer(http.server.ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a page that hangs up (an aborted transfer) is no fault of the server


class Server:
    def __init__(self, handler, folder, port=0, **attributes):
        self.handler, self.folder = handler, folder
        self.attributes = attributes
        self.port = port
        self.start()

    def start(self):
        self.httpd = QuietServer(("127.0.0.1", self.port), functools.partial(self.handler, directory=self.folder))
        for name, value in self.attributes.items():
            setattr(self.httpd, name, value)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.attributes = {name: getattr(self.httpd, name) for name in self.attributes}
        self.httpd.shutdown()
        self.httpd.server_close()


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
                "--window-size=540,960", "--hide-scrollbars", "--mute-audio", "--no-first-run",
                "--disable-gpu", "--disable-dev-shm-usage", "--disable-quic", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "about:blank"]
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


def is_module(path):
    """A request of the module bundle: the file itself or its compressed copy (delta/)."""
    return path.endswith("/hotupdatedll") or "/delta/hotupdatedll." in path


# --- the fixtures ------------------------------------------------------------------------------

class Fixtures:
    """A signed release tree, an older one, and the page's folder with its package."""

    def __init__(self, args, work):
        self.work = work
        publish = args.publish
        modules = args.modules
        run = lambda *a: subprocess.run([publish, *a], check=True, stdout=subprocess.DEVNULL)
        run("keygen", "--out", f"{work}/keys")
        key = f"{work}/keys/release.key"
        for version, files in (("1.0.0", []), ("1.0.1", ["--files", args.slot_files])):
            run("release", "--server", f"{work}/server/ClientUpdate", "--platform", "WebGL", "--channel", "1",
                "--version", version, "--module", f"{modules}/libHotUpdate-{version}.wasm", *files, "--key", key)
        run("release", "--server", f"{work}/old/ClientUpdate", "--platform", "WebGL", "--channel", "1",
            "--version", "0.9.0", "--module", f"{modules}/libHotUpdate-1.0.0.wasm", "--key", key)
        self.site = f"{work}/site"
        os.makedirs(self.site)
        for name in os.listdir(args.page_dir):
            shutil.copy(os.path.join(args.page_dir, name), self.site)
        self.update = Server(UpdateHandler, f"{work}/server", requests=[], mode="normal", page_origin="",
                             endless_bytes=0)
        self.page = Server(QuietHandler, self.site)
        self.base = f"http://127.0.0.1:{self.page.port}"
        self.update.httpd.page_origin = self.base
        self.update.attributes["page_origin"] = self.base
        run("package", "--out", f"{self.site}/package", "--platform", "WebGL", "--channel", "1", "--version", "1.0.0",
            "--module", f"{modules}/libHotUpdate-1.0.0.wasm", "--release-pub", f"{work}/keys/release.pub",
            "--update-url", f"http://127.0.0.1:{self.update.port}/ClientUpdate",
            "--start-screen", os.path.join(REPO, "samples/package"))

    def serve(self, tree="server", mode="normal"):
        self.update.httpd.RequestHandlerClass = functools.partial(UpdateHandler, directory=f"{self.work}/{tree}")
        self.update.httpd.mode = mode
        self.update.httpd.requests = []
        self.update.httpd.endless_bytes = 0

    def close(self):
        for server in (self.update, self.page):
            try:
                server.stop()
            except Exception:
                pass


# --- driving the page --------------------------------------------------------------------------

def expect(what, got, wanted):
    if got != wanted:
        raise Failure(f"{what}: got {got!r}, expected {wanted!r}")


def fresh_origin(browser, base):
    """Leaves the page and clears its origin's storage (IndexedDB, local storage) and quota."""
    browser.tools.send("Page.navigate", url="about:blank")
    browser.tools.wait_event("Page.loadEventFired")
    browser.tools.send("Storage.clearDataForOrigin", origin=base, storageTypes="all")


def open_page(browser, url, options=None):
    """Opens the page (with window.OrvaneOptions set first) and waits for the launch to end:
    the module's entry point ran, or the launch failed. Returns (report, console lines)."""
    browser.tools.events.clear()
    script = "window.OrvaneOptions = %s;" % json.dumps(options or {})
    added = browser.tools.send("Page.addScriptToEvaluateOnNewDocument", source=script)
    try:
        browser.tools.send("Page.navigate", url=url)
        browser.tools.wait_event("Page.loadEventFired")
        report = browser.tools.evaluate(
            "new Promise((resolve, reject) => {"
            "  const until = Date.now() + %d;"
            "  const look = () => {"
            "    if (window.Orvane && Module.calledRun && Module._orvane_launch_report) {"
            "      const r = Orvane.Report();"
            "      if (r.entryPointRan || r.failure) return resolve(r);"
            "    }"
            "    if (Date.now() > until) return reject(new Error('the launch did not end within %d s'));"
            "    setTimeout(look, 20);"
            "  };"
            "  look(); })" % (int(TIMEOUT * 1000), int(TIMEOUT)))
    except Failure as e:
        raise Failure(f"{e}; the page's log:\n" + "\n".join(browser.console()[-40:]))
    finally:
        browser.tools.send("Page.removeScriptToEvaluateOnNewDocument", identifier=added["identifier"])
    return report, browser.console()


def wait_for_line(browser, text, seconds=TIMEOUT):
    """Waits until a console line holds `text`; returns that line."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for line in browser.console():
            if text in line:
                return line
        browser.tools.evaluate("new Promise(r => setTimeout(r, 50))")
    raise Failure(f"no log line with {text!r} within {seconds} s:\n" + "\n".join(browser.console()[-40:]))


def storage_idle(browser):
    browser.tools.evaluate("Orvane.StorageIdle()")


def settle(browser, proved=True):
    """Before a reload: the module reported ready and (proved) ran on long enough to be the last
    good one, and the data folder is saved. A module loaded on two starts in a row without
    proving itself is set aside, as on the desktop: leaving the page proves it too, but its record
    may not reach IndexedDB before the page is gone."""
    wait_for_line(browser, "reported ready")
    if proved:
        wait_for_line(browser, "ran well: kept as the last good module", 20)
    storage_idle(browser)


def ran(lines, version):
    return any(f"HotUpdate {version}: Entry.Run" in line for line in lines)


def heap_bytes(browser):
    return browser.tools.evaluate("HEAPU8.length")


def frame_of(line):
    found = re.match(r"\[frame (\d+)\]", line)
    if not found:
        raise Failure(f"no frame number in the log line {line!r}")
    return int(found.group(1))


def canvas_png(browser):
    data = browser.tools.evaluate("Module.canvas.toDataURL('image/png')")
    return base64.b64decode(data.split(",", 1)[1])


def compare_pictures(got_png, wanted_png):
    """(share of pixels off by more than 24 in some channel, mean difference per channel)."""
    gw, gh, gc, grows = png_pixels(got_png)
    ww, wh, wc, wrows = png_pixels(wanted_png)
    if (gw, gh) != (ww, wh):
        raise Failure(f"the page's frame is {gw}x{gh}, the reference {ww}x{wh}")
    off, total, count = 0, 0, 0
    for y in range(gh):
        g, w = grows[y], wrows[y]
        for x in range(gw):
            a, b = g[x * gc:x * gc + 3], w[x * wc:x * wc + 3]
            d = [abs(a[i] - b[i]) for i in range(3)]
            total += sum(d)
            count += 3
            if max(d) > 24:
                off += 1
    return off / (gw * gh), total / count


# --- the cases ---------------------------------------------------------------------------------

def case_url_parameters(browser, fx, args):
    fresh_origin(browser, fx.base)
    fx.serve()
    open_page(browser, fx.base + "/orvane.html?lang=pt&uid=7")
    stored = browser.tools.evaluate(f"localStorage.getItem({json.dumps(SETTINGS_KEY)})")
    if stored is None:
        raise Failure(f"nothing stored under {SETTINGS_KEY} in the page's local storage")
    expect("languageid in local storage", json.loads(stored).get("languageid"), 2)
    expect('GetKey("uid")', browser.tools.evaluate('Orvane.GetKey("uid")'), "7")
    expect('GetKey("lang")', browser.tools.evaluate('Orvane.GetKey("lang")'), "pt")
    expect('GetKey("never")', browser.tools.evaluate('Orvane.GetKey("never")'), None)
    log = browser.console()
    if not any(line.endswith("OnUrlCallback = " + fx.base + "/orvane.html") for line in log):
        raise Failure("no OnUrlCallback line with the address (query left out) in the log:\n" + "\n".join(log))
    leaked = [line for line in log if "uid=7" in line or "lang=pt" in line]
    if leaked:
        raise Failure("the page's query reached the log: " + "; ".join(leaked))
    if browser.errors():
        raise Failure(f"script errors: {browser.errors()}")
    open_page(browser, fx.base + "/orvane.html?uid=8")
    expect("languageid read back by the app", browser.tools.evaluate('Orvane.StoredInt("languageid", 0)'), 2)
    expect('GetKey("uid") on the second visit', browser.tools.evaluate('Orvane.GetKey("uid")'), "8")
    expect('GetKey("lang") on the second visit', browser.tools.evaluate('Orvane.GetKey("lang")'), None)
    return "languageid 2 in local storage and read back; uid 7, then 8"


def case_visits(browser, fx, args):
    fresh_origin(browser, fx.base)
    fx.serve()
    page = fx.base + "/orvane.html"
    report, log = open_page(browser, page)
    if not ran(log, "1.0.1"):
        raise Failure("the first visit did not run HotUpdate 1.0.1:\n" + "\n".join(log))
    if not any("hotdll  size:" in line for line in log):
        raise Failure("the first visit did not download the module")
    wait_for_line(browser, "slot machine: built")
    if not any("slot machine: downloaded slotmachine" in line for line in browser.console()):
        raise Failure("the first visit did not download the slot machine's bundle")
    downloads = [p for p in fx.update.httpd.requests if is_module(p)]
    expect("module requests of the first visit", len(downloads), 1)
    settle(browser)
    first_entry = report["entryFrame"]

    fx.update.httpd.requests = []
    report, log = open_page(browser, page)
    if not ran(log, "1.0.1"):
        raise Failure("the reload did not run the stored HotUpdate 1.0.1:\n" + "\n".join(log))
    wait_for_line(browser, "slot machine: built")
    asked = [p for p in fx.update.httpd.requests if is_module(p) or "slotmachine" in p]
    if asked:
        raise Failure(f"the reload asked the server for {asked}")
    settle(browser)

    # The slot machine at rest, on the manual clock of the README's pictures: the frame of the
    # wheel's rest comes from one run, the picture from the next (the same frames each run).
    open_page(browser, page, {"frameTime": FRAME_TIME})
    rested = frame_of(wait_for_line(browser, "lucky wheel stopped", 60))
    settle(browser)
    shot_frame = rested + 16  # as scripts/pictures.sh takes demo-rest.png
    open_page(browser, page, {"frameTime": FRAME_TIME, "stopAt": shot_frame})
    stopped = browser.tools.evaluate("Orvane.stopped")
    settle(browser, proved=False)
    expect("the frame the page stopped at", stopped, shot_frame)
    shot = canvas_png(browser)
    with open(args.screenshot, "wb") as out:  # the page as a person sees it
        out.write(base64.b64decode(browser.tools.send("Page.captureScreenshot", format="png")["data"]))
    with open(args.reference, "rb") as f:
        off, mean = compare_pictures(shot, f.read())
    if off > 0.01 or mean > 2.0:
        raise Failure(f"the page's frame {shot_frame} ({args.screenshot}) differs from {args.reference}: "
                      f"{off:.2%} of its pixels off by more than 24, mean difference {mean:.2f}")

    fx.update.stop()
    try:
        report, log = open_page(browser, page)
        if not ran(log, "1.0.1"):
            raise Failure("the offline reload did not run the stored HotUpdate 1.0.1:\n" + "\n".join(log))
        wait_for_line(browser, "slot machine: built")
    finally:
        fx.update.start()
    return (f"first visit downloaded and ran 1.0.1 (entry at frame {first_entry}); reload and offline reload "
            f"ran the stored copy; frame {shot_frame} within {off:.2%} / {mean:.2f} of {os.path.basename(args.reference)}")


def refused_case(browser, fx, mode, why, tree="server", downloads=None):
    """A fresh visit against a faulty server: the package's module runs, a log line holds `why`,
    `downloads` module requests reached the server (when given), and memory stays bounded."""
    fresh_origin(browser, fx.base)
    fx.serve(tree, mode)
    report, log = open_page(browser, fx.base + "/orvane.html")
    if not ran(log, "1.0.0") or ran(log, "1.0.1"):
        raise Failure(f"{mode}: expected the package's HotUpdate 1.0.0 to run:\n" + "\n".join(log))
    if not any(why in line for line in log):
        raise Failure(f"{mode}: no log line says {why!r}:\n" + "\n".join(log))
    if downloads is not None:
        asked = [p for p in fx.update.httpd.requests if is_module(p)]
        expect(f"{mode}: module requests", len(asked), downloads)
    heap = heap_bytes(browser)
    if heap > MaxHeapBytes:
        raise Failure(f"{mode}: the page's memory grew to {heap} bytes")
    return log, heap


def case_tampered(browser, fx, args):
    log, heap = refused_case(browser, fx, "tampered", "not signed by the release key config.bytes pins; refused",
                             downloads=0)
    return f"refused, 1.0.0 ran; memory {heap >> 20} MiB"


def case_wrong_md5(browser, fx, args):
    # The compressed copy first, then the plain file, each with a changed byte.
    log, heap = refused_case(browser, fx, "wrong-md5", "do not match the manifest row", downloads=2)
    return f"both ways downloaded and refused, 1.0.0 ran; memory {heap >> 20} MiB"


def case_older(browser, fx, args):
    log, heap = refused_case(browser, fx, "normal", "is older than the package's own", tree="old", downloads=0)
    return f"0.9.0 refused, 1.0.0 ran; memory {heap >> 20} MiB"


def case_endless(browser, fx, args):
    log, heap = refused_case(browser, fx, "endless", "sent more than 1048576 bytes", downloads=0)
    sent = fx.update.httpd.endless_bytes
    return f"cut after {sent >> 10} KiB sent, 1.0.0 ran; memory {heap >> 20} MiB"


def case_quota(browser, fx, args):
    fresh_origin(browser, fx.base)
    fx.serve()
    browser.tools.send("Storage.overrideQuotaForOrigin", origin=fx.base, quotaSize=4096)
    try:
        report, log = open_page(browser, fx.base + "/orvane.html")
        if not ran(log, "1.0.0") or ran(log, "1.0.1"):
            raise Failure("quota: expected the package's HotUpdate 1.0.0 to run:\n" + "\n".join(log))
        lines = [line for line in log if "quota" in line.lower() and "error" in line]
        if not lines:
            raise Failure("quota: no error line names the storage quota:\n" + "\n".join(log))
    finally:
        browser.tools.send("Storage.overrideQuotaForOrigin", origin=fx.base)
    return "saves refused, 1.0.0 ran: " + lines[0][:160]


def case_save_race(browser, fx, args):
    fresh_origin(browser, fx.base)
    fx.serve()
    report, log = open_page(browser, fx.base + "/orvane.html")
    if not ran(log, "1.0.1"):
        raise Failure("save-race: the first visit did not run 1.0.1:\n" + "\n".join(log))
    browser.tools.evaluate("Orvane.StorageIdle()")
    # An atomic write renamed into the data folder starts a save, whose listing holds the file;
    # the file is removed before the save reads it (a file written and removed at once), and a
    # stored file is removed in the same save.
    result = browser.tools.evaluate(
        "(async () => {"
        "  const S = Module.orvaneStorage, f = S.folder, before = S.failures;"
        "  FS.writeFile(f + '/race.part', 'gone soon'); FS.rename(f + '/race.part', f + '/race');"
        "  FS.writeFile(f + '/kept.part', 'kept'); FS.rename(f + '/kept.part', f + '/kept');"
        "  await Orvane.StorageIdle();"
        "  FS.writeFile(f + '/race2.part', 'gone soon'); FS.rename(f + '/race2.part', f + '/race2');"
        "  FS.unlink(f + '/race2'); FS.unlink(f + '/race'); FS.unlink(f + '/kept');"
        "  await Orvane.StorageIdle();"
        "  return {failures: S.failures - before, error: S.error};"
        "})()")
    expect("saves failed", result["failures"], 0)
    expect("the latest save's error", result["error"], "")
    if browser.errors():
        raise Failure(f"save-race: script errors: {browser.errors()}")
    # The page again, from what IndexedDB holds: none of the three files.
    open_page(browser, fx.base + "/orvane.html")
    left = browser.tools.evaluate(
        "(() => { const f = Module.orvaneStorage.folder;"
        " return ['race', 'race2', 'kept'].filter(n => FS.analyzePath(f + '/' + n).exists); })()")
    expect("files left in the data folder after the reload", left, [])
    return "a file removed before its save read it is passed over; the save and the next hold"


CASES = {"url-parameters": case_url_parameters, "visits": case_visits, "tampered": case_tampered,
         "wrong-md5": case_wrong_md5, "older": case_older, "endless": case_endless, "quota": case_quota,
         "save-race": case_save_race}


def run_bench(browser, fx, runs):
    """online: a first visit (empty origin), which downloads 1.0.1; offline: the update server
    stopped, the stored 1.0.1 runs. Prints one line per kind."""
    browser.tools.send("Network.enable")
    browser.tools.send("Network.setCacheDisabled", cacheDisabled=True)
    rows = {"online": [], "offline": []}
    for _ in range(runs):
        fresh_origin(browser, fx.base)
        fx.serve()
        report, log = open_page(browser, fx.base + "/orvane.html")
        if not ran(log, "1.0.1"):
            raise Failure("bench: the first visit did not run 1.0.1")
        rows["online"].append((browser.tools.evaluate("Orvane.firstFrameMs"), report["entryFrame"]))
        settle(browser)
    fx.update.stop()
    try:
        for _ in range(runs):
            report, log = open_page(browser, fx.base + "/orvane.html")
            if not ran(log, "1.0.1"):
                raise Failure("bench: the offline visit did not run the stored 1.0.1")
            rows["offline"].append((browser.tools.evaluate("Orvane.firstFrameMs"), report["entryFrame"]))
            settle(browser)
    finally:
        fx.update.start()
    for name, values in rows.items():
        firsts = [v[0] for v in values]
        frames = [v[1] for v in values]
        print(f"page {name}: first drawn frame {statistics.median(firsts):.1f} ms after navigation "
              f"(range {min(firsts):.1f}-{max(firsts):.1f}); entry point at frame {statistics.median(frames):.0f} "
              f"(range {min(frames)}-{max(frames)}) ({runs} loads, cache off, 127.0.0.1)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page-dir", required=True, help="orvane.html, orvane.js, orvane.wasm, orvane.data")
    parser.add_argument("--modules", required=True, help="libHotUpdate-1.0.0.wasm and -1.0.1.wasm")
    parser.add_argument("--publish", required=True, help="the desktop build's orvane-publish")
    parser.add_argument("--slot-files", required=True, help="the desktop build's share/hotupdate/1.0.1")
    parser.add_argument("--chromium", default=shutil.which("chromium-headless-shell") or "chromium-headless-shell")
    parser.add_argument("--screenshot", default="page-screenshot.png")
    parser.add_argument("--reference", default=os.path.join(REPO, "docs/pictures/demo-rest.png"))
    parser.add_argument("--only", help="comma-separated case names: " + ", ".join(CASES))
    parser.add_argument("--bench", type=int, metavar="N", help="time N loads online and offline instead of testing")
    args = parser.parse_args()
    for name in ("orvane.html", "orvane.js", "orvane.wasm", "orvane.data"):
        if not os.path.exists(os.path.join(args.page_dir, name)):
            print(f"page_test: {name} missing in {args.page_dir}: build the browser preset first", file=sys.stderr)
            return 1
    names = args.only.split(",") if args.only else list(CASES)
    unknown = [n for n in names if n not in CASES]
    if unknown:
        print(f"page_test: unknown case(s) {', '.join(unknown)} (cases: {', '.join(CASES)})", file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="orvane-page-")
    fx = browser = None
    passed, failed = 0, 0
    try:
        fx = Fixtures(args, work)
        browser = Browser(args.chromium)
        if args.bench:
            run_bench(browser, fx, args.bench)
            return 0
        for name in names:
            start = time.monotonic()
            try:
                said = CASES[name](browser, fx, args)
                passed += 1
                print(f"page: {name}: ok ({time.monotonic() - start:.1f} s): {said}")
            except (Failure, OSError) as e:
                failed += 1
                print(f"page: {name}: FAILED: {e}", file=sys.stderr)
    except (Failure, OSError, subprocess.CalledProcessError) as e:
        print(f"page_test: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        if browser:
            browser.close()
        if fx:
            fx.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"page: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
