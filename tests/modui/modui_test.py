#!/usr/bin/python3
"""Both LV2 pedals on a MOD-style pedalboard page, in a real browser.

Starts a JACK server on its dummy driver, mod-host and mod-ui (built by
prepare.sh from the sources beside the project) and Debian's headless
Chromium, all on 127.0.0.1 with every other host name unresolvable; adds each
pedal to the board through mod-ui's API, and checks on the page that it shows
its own face at the editor's size with every picture loaded and each knob
bound to its port; that a drag on a knob reaches mod-host and changes what the
pedal plays; that values sent from elsewhere (another page, a factory preset)
move the knobs; and that the footswitch bypasses the pedal, its light
following. The same checks, run on a copy of the face with a knob picture
missing and a knob bound to a symbol the pedal lacks, must find both faults.
Saves a screenshot of the board. Exits 77 (skipped) when the pedalboard
sources are not there.

The sound is measured by a JACK client of the test's own that plays a sine
into every pedal input and takes the level of every pedal output; each
measurement waits for periods the server has run, never for a time. The
server runs in synchronous mode, so a cycle waits for a slow client and none
is dropped; and the test stands between mod-ui and mod-host, so it measures
once mod-host has answered for the value, the bypass or the preset in
question, never while the sound may still be on its way.
"""

import argparse
import array
import base64
import collections
import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
from pathlib import Path

SKIPPED = 77
# jack (python3-jack-client) and websocket (python3-websocket) are imported
# where they are used, so that a machine without them still hears why the
# test is skipped.
HERE = Path(__file__).resolve().parent

# What the pedals' faces are drawn with, as the editor has it.
FACE_SIZE = (280, 400)
KNOBS = ("sustain", "tone", "volume")


def log(message):
    print(f"modui: {message}", flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# Every wait is for an event; this bound only keeps a hang from lasting for
# ever, far beyond anything a busy machine explains (as tests/support/Waiting.h).
HANG_GUARD = 180.0


def retry(what, attempt, seen=None):
    """Runs attempt until it returns something true, a tenth of a second
    apart, for as long as the hang guard allows; seen says what was there
    instead when it gives up."""
    pause = threading.Event()
    give_up = time.monotonic() + HANG_GUARD
    while True:
        result = attempt()
        if result:
            return result
        if time.monotonic() > give_up:
            raise AssertionError(f"gave up waiting for {what} after {HANG_GUARD:.0f} s"
                                 + (f": {seen()}" if seen else ""))
        pause.wait(0.1)


class Processes:
    """The servers the test starts, stopped in reverse order at the end."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.running = []

    def start(self, name, command, **options):
        output = open(self.scratch / f"{name}.log", "w")
        process = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT, start_new_session=True, **options)
        self.running.append((name, process))
        return process

    def log_of(self, name):
        return (self.scratch / f"{name}.log").read_text(errors="replace")

    def show_logs(self):
        """What each server said, for the test log when the test fails."""
        for name, _ in self.running:
            print(f"--- {name}'s output, its end:\n{self.log_of(name)[-4000:]}", flush=True)

    def check_alive(self):
        for name, process in self.running:
            if process.poll() is not None:
                raise AssertionError(f"{name} stopped ({process.returncode}):\n{self.log_of(name)[-3000:]}")

    def stop(self):
        for name, process in reversed(self.running):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()


class Probe:
    """A JACK client that plays a sine into the pedals and measures the level
    of what comes back, port by port, over whole periods."""

    def __init__(self, server):
        import jack  # Debian's python3-jack-client

        self.client = jack.Client("kv7-probe", no_start_server=True, servername=server)
        self.output = self.client.outports.register("sine")
        self.inputs = {}
        self.lock = threading.Lock()
        self.energy = {}
        self.frames = 0
        self.periods = 0
        self.period_done = threading.Condition(self.lock)
        self.sine = None
        self.client.set_process_callback(self.process)

    def listen(self, name):
        self.inputs[name] = self.client.inports.register(name)
        return self.inputs[name]

    def start(self):
        size = self.client.blocksize
        # 750 Hz at 48 kHz repeats every 64 samples: every period starts in phase.
        samples = [0.1 * math.sin(2.0 * math.pi * n / 64.0) for n in range(size)]
        self.sine = array.array("f", samples).tobytes()
        self.input_level = math.sqrt(sum(x * x for x in samples) / size)
        self.client.activate()

    def process(self, frames):
        self.output.get_buffer()[:] = self.sine
        with self.lock:
            for name, port in self.inputs.items():
                values = memoryview(port.get_buffer()).cast("f")
                self.energy[name] = self.energy.get(name, 0.0) + sum(x * x for x in values)
            self.frames += frames
            self.periods += 1
            self.period_done.notify_all()

    def levels(self, settle=40, periods=40):
        """The RMS level of each input over whole periods, after some periods
        in which a change just made settles (the pedal's knobs glide for some
        tens of milliseconds: 40 periods are 213 ms)."""
        with self.lock:
            self.wait_periods(settle)
            self.energy = {}
            self.frames = 0
            self.wait_periods(periods)
            return {name: math.sqrt(energy / self.frames) for name, energy in self.energy.items()}

    def wait_periods(self, count):
        start = self.periods
        while self.periods < start + count:
            if not self.period_done.wait(timeout=HANG_GUARD):
                raise AssertionError(f"the JACK server ran no period in {HANG_GUARD:.0f} s "
                                     f"({self.periods - start} of {count} run)")


class HostWatch:
    """Stands between mod-ui and mod-host's command socket, passes every
    message on, and keeps the commands mod-host has carried out. mod-host
    sets a value, a bypass or a preset before it answers, so an answered
    command is what the pedals play from the next period on. mod-ui sends a
    command only once the one before it is answered, so each answer belongs
    to the oldest command not yet answered. (mod-host serves one client at
    a time, and that is mod-ui: the test cannot ask it itself.)"""

    def __init__(self, host_port):
        self.host_port = host_port
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.changed = threading.Condition()
        self.sent = collections.deque()
        self.done = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            ui, _ = self.listener.accept()
            host = socket.create_connection(("127.0.0.1", self.host_port))
            threading.Thread(target=self.pump, args=(ui, host, self.command_sent), daemon=True).start()
            threading.Thread(target=self.pump, args=(host, ui, self.answered), daemon=True).start()

    @staticmethod
    def pump(source, destination, seen):
        """Passes the bytes on, each message (they end in a NUL) seen before
        it goes."""
        pending = b""
        try:
            while data := source.recv(65536):
                *messages, pending = (pending + data).split(b"\0")
                for message in messages:
                    seen(message.decode("utf-8", errors="replace"))
                destination.sendall(data)
        except OSError:
            pass
        for end in (source, destination):
            end.close()

    def command_sent(self, command):
        with self.changed:
            self.sent.append(command.split())

    def answered(self, answer):
        with self.changed:
            command = self.sent.popleft() if self.sent else ["(none)"]
            words = answer.split()
            # "resp N": N below zero is an error, and nothing was done.
            ok = len(words) < 2 or words[0] != "resp" or not words[1].lstrip("-").isdigit() or int(words[1]) >= 0
            if ok:
                self.done.append(command)
            self.changed.notify_all()

    def wait_for(self, what, holds):
        """Waits until mod-host has carried out what holds (a test of the
        commands it carried out, in order) says."""
        with self.changed:
            if not self.changed.wait_for(lambda: holds(self.done), timeout=HANG_GUARD):
                raise AssertionError(f"gave up waiting for mod-host to have {what} after {HANG_GUARD:.0f} s; "
                                     f"its last commands: {[' '.join(c) for c in self.done[-8:]]}, "
                                     f"unanswered: {[' '.join(c) for c in self.sent]}")

    @staticmethod
    def last(done, verb, instance_id, *more):
        """The words after the last carried-out command of this verb for
        this instance (and these next words), or None."""
        head = [verb, str(instance_id), *more]
        for command in reversed(done):
            if command[:len(head)] == head:
                return command[len(head):]
        return None

    def instance_id(self, uri):
        """The number mod-host knows a pedal by, once it has added it."""
        found = {}

        def added(done):
            found.update({c[1]: int(c[2]) for c in done if c[0] == "add" and len(c) == 3})
            return uri in found

        self.wait_for(f"added {uri}", added)
        return found[uri]


class Browser:
    """Debian's Chromium, headless, driven through its DevTools protocol."""

    def __init__(self, processes, scratch):
        import websocket

        port = free_port()
        processes.start(
            "chromium",
            [
                "/usr/bin/chromium",
                "--headless",
                "--no-sandbox",
                "--disable-gpu",
                "--no-first-run",
                "--no-default-browser-check",
                "--disable-background-networking",
                "--disable-component-update",
                "--disable-sync",
                "--remote-debugging-address=127.0.0.1",
                f"--remote-debugging-port={port}",
                "--remote-allow-origins=*",
                # Nothing reaches past this machine: every name but the
                # loopback address fails to resolve.
                "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
                f"--user-data-dir={scratch / 'chromium'}",
                "--window-size=1500,900",
                "about:blank",
            ],
        )

        def page_target():
            processes.check_alive()
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/json", timeout=HANG_GUARD) as response:
                    return next((t for t in json.load(response) if t["type"] == "page"), None)
            except OSError:
                return None

        target = retry("Chromium's DevTools", page_target)
        self.socket = websocket.create_connection(target["webSocketDebuggerUrl"], suppress_origin=True,
                                                  timeout=HANG_GUARD)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise AssertionError(f"{method}: {message['error']}")
                return message["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise AssertionError(f"in the page: {result['exceptionDetails']}\n{expression}")
        return result["result"].get("value")

    def wait_for(self, what, expression):
        return retry(what, lambda: self.evaluate(expression))

    def mouse(self, kind, x, y, buttons=1):
        self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", buttons=buttons, clickCount=1)

    def click(self, x, y):
        self.mouse("mousePressed", x, y)
        self.mouse("mouseReleased", x, y, buttons=0)

    def drag(self, x, y, dy):
        self.mouse("mousePressed", x, y)
        steps = 20
        for step in range(1, steps + 1):
            self.mouse("mouseMoved", x, y + dy * step / steps)
        self.mouse("mouseReleased", x, y + dy, buttons=0)


# What the page shows of one pedal: its face, the size of it, each picture's
# load, each knob's port and frame. Runs in the page.
FACE_REPORT = """
(async (instance) => {
    const pedal = document.querySelector(`.mod-pedal[mod-instance="${instance}"]`);
    if (!pedal) return null;
    const face = pedal.querySelector('[class*="kv7-face"]');
    const report = { generic: !!pedal.querySelector('.mod-pedal-default') || pedal.classList.contains('mod-pedal-default'),
                     face: !!face, width: face ? face.offsetWidth : 0, height: face ? face.offsetHeight : 0,
                     images: {}, knobs: {}, light: null, footswitch: null,
                     text: pedal.innerText };
    if (!face) return report;
    const load = (url) => new Promise((done) => {
        const image = new Image();
        image.onload = () => done(image.naturalWidth > 0 && image.naturalHeight > 0);
        image.onerror = () => done(false);
        image.src = url;
    });
    for (const element of [face, ...face.querySelectorAll('*')]) {
        const match = /url\\(["']?([^"')]+)["']?\\)/.exec(getComputedStyle(element).backgroundImage);
        if (match) report.images[match[1].replace(/\\?.*/, '')] = await load(match[1]);
    }
    for (const knob of face.querySelectorAll('[mod-role="input-control-port"]')) {
        report.knobs[knob.getAttribute('mod-port-symbol')] = {
            port: knob.getAttribute('mod-port'),
            working: $(knob).data('initialized') === true,
            frame: -parseFloat(getComputedStyle(knob).backgroundPositionX) / knob.offsetWidth,
            frames: $(knob).data('filmSteps') + 1,
            text: knob.innerText };
    }
    const light = face.querySelector('[mod-role="bypass-light"]');
    const footswitch = face.querySelector('[mod-role="bypass"]');
    report.light = light && light.className;
    report.footswitch = footswitch && footswitch.className;
    return report;
})
"""


def face_report(browser, instance):
    return browser.evaluate(f"{FACE_REPORT}({json.dumps(instance)})")


def face_faults(report):
    """What a user would find wrong with the pedal's face on the board."""
    if report is None:
        return ["the pedal is not on the board"]
    faults = []
    if report["generic"] or not report["face"]:
        faults.append("mod-ui shows its generic face")
        return faults
    if (report["width"], report["height"]) != FACE_SIZE:
        faults.append(f"the face is {report['width']}x{report['height']}, not {FACE_SIZE[0]}x{FACE_SIZE[1]}")
    faults += [f"{url} does not load" for url, loaded in report["images"].items() if not loaded]
    for symbol in KNOBS:
        knob = report["knobs"].get(symbol)
        if knob is None:
            faults.append(f"no {symbol} knob")
        elif not knob["working"] or not knob["port"] or not knob["port"].endswith("/" + symbol):
            faults.append(f"the {symbol} knob is dead ({knob['text'] or 'no picture'})")
    faults += [f"a knob bound to {symbol}, which the pedal lacks" for symbol in report["knobs"] if symbol not in KNOBS]
    if "No such symbol" in report["text"]:
        faults.append("mod-ui says: " + report["text"].strip())
    return faults


def settled_report(browser, instance):
    """The pedal's face once mod-ui has set it up: its knobs working (each
    does once its picture has loaded) or saying what is wrong, a picture
    that could not load, or its generic face shown; or, when none of these
    comes, what it shows by then."""
    last = [None]

    def settled():
        last[0] = face_report(browser, instance)
        report = last[0]
        ready = report and (report["generic"] or (report["face"] and (
            all(knob["working"] or knob["text"] for knob in report["knobs"].values())
            or not all(report["images"].values()))))
        return report if ready else None

    try:
        return retry(f"{instance}'s face", settled)
    except AssertionError:
        return last[0]


def load_board(browser, base):
    """Opens the board page and waits until mod-ui has finished loading it
    (until then a blocker lies over the whole page)."""
    browser.call("Page.navigate", url=base + "/")
    browser.wait_for("the board to load", """document.readyState === 'complete' && typeof $ === 'function'
        && $('.screen-loading:visible').length === 0""")


def open_websocket(base):
    """Another page's connection to mod-ui: what it sends, mod-ui passes on
    to mod-host and to every other page."""
    import websocket

    return websocket.create_connection(base.replace("http:", "ws:") + "/websocket", timeout=HANG_GUARD)


def element_centre(browser, instance, selector):
    return browser.evaluate(
        f"""(() => {{
        const e = document.querySelector('.mod-pedal[mod-instance="{instance}"] {selector}');
        const r = e.getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];
    }})()"""
    )


def http_get(base, path):
    with urllib.request.urlopen(base + path, timeout=HANG_GUARD) as response:
        return json.load(response)


def preset_values(bundle, name):
    """The port values the bundle's presets.ttl gives the preset of this name."""
    text = (bundle / "presets.ttl").read_text()
    for block in text.split("\n\n"):
        if f'rdfs:label "{name}"' in block:
            uri = re.search(r"^<([^>]+)>", block, re.M).group(1)
            values = dict(re.findall(r'lv2:symbol "(\w+)" ;\s*pset:value ([-\d.e]+)', block))
            return uri, {symbol: float(value) for symbol, value in values.items()}
    raise AssertionError(f"no preset {name} in {bundle}")


def specification_bundles(scratch_lv2):
    """LV2's own specifications (they hold no plug-in), beside our pedals,
    so mod-ui sees the pedals alone."""
    for bundle in Path("/usr/lib/lv2").glob("*.lv2"):
        if not any(bundle.glob("*.so")):
            (scratch_lv2 / bundle.name).symlink_to(bundle)


def start_servers(processes, tree, scratch, lv2_path):
    server = f"kv7-modui-{os.getpid()}"
    environment = dict(os.environ, JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1", LV2_PATH=str(lv2_path))
    environment.pop("DISPLAY", None)

    # Synchronous, with a long client timeout, as the suite's own server
    # (tests/standalone/JackServer.cpp): each cycle waits for every client,
    # so a busy machine slows the cycles down but drops none. (In its default
    # asynchronous mode, jackd 1.9.21 under load took a client still running
    # as an xrun, and the pedals' output then stood still.)
    processes.start("jackd", ["jackd", "--no-realtime", "--sync", "--timeout", "20000", "-n", server,
                              "-d", "dummy", "-r", "48000", "-p", "256"], env=environment)
    retry("the JACK server", lambda: processes.check_alive() or subprocess.run(
        ["jack_wait", "-c", "-s", server], env=environment, capture_output=True, text=True).stdout.strip() == "running")

    # mod-ui reaches mod-host's commands through the watch, and its feedback
    # at the port after the watch's, as it takes them to be.
    host_port = free_port()
    watch = HostWatch(host_port)
    processes.start("mod-host", [str(tree / "mod-host" / "mod-host"), "-n", "-p", str(host_port), "-f",
                                 str(watch.port + 1)], env=environment, cwd=scratch)
    retry("mod-host", lambda: processes.check_alive() or "mod-host ready!" in processes.log_of("mod-host"))

    web_port = free_port()
    data = scratch / "data"
    data.mkdir()
    # As after a user agreed to the terms the desktop build asks about once.
    (data / "prefs.json").write_text(json.dumps({"cloud-terms-accepted": "true"}))
    closed = "http://127.0.0.1:9"  # the page's cloud addresses go nowhere
    mod_environment = dict(
        environment,
        MOD_DEV_ENVIRONMENT="0", MOD_DEV_HOST="0", MOD_DEV_HMI="1", MOD_DESKTOP="1", MOD_LOG="1",
        MOD_DATA_DIR=str(data), MOD_USER_FILES_DIR=str(data / "user-files"), MOD_KEYS_PATH=str(data / "keys"),
        MOD_DOWNLOAD_TMP_DIR=str(scratch / "download"), MOD_PEDALBOARD_TMP_DIR=str(data / "pedalboard-tmp"),
        MOD_USER_PLUGINS_DIR=str(lv2_path), MOD_USER_PEDALBOARDS_DIR=str(data / "pedalboards"),
        MOD_FACTORY_PEDALBOARDS_DIR=str(data / "factory-pedalboards"),
        MOD_FACTORY_BANKS_JSON=str(data / "factory-banks.json"),
        MOD_IMAGE_VERSION_PATH=str(data / "release"), MOD_HARDWARE_DESC_FILE=str(data / "hardware.json"),
        MOD_HTML_DIR=str(tree / "mod-ui" / "html"), MOD_DEFAULT_PEDALBOARD=str(tree / "mod-ui" / "default.pedalboard"),
        MOD_DEVICE_WEBSERVER_PORT=str(web_port), MOD_DEVICE_HOST_PORT=str(watch.port),
        MOD_CLOUD_HTTP_ADDRESS=closed, MOD_CLOUD_LABS_HTTP_ADDRESS=closed, MOD_PLUGINS_HTTP_ADDRESS=closed,
        MOD_PEDALBOARDS_HTTP_ADDRESS=closed, MOD_PEDALBOARDS_LABS_HTTP_ADDRESS=closed,
        MOD_CONTROLCHAIN_HTTP_ADDRESS=closed,
    )
    processes.start("mod-ui", ["/usr/bin/python3", "-c", "from mod import webserver; webserver.run()"],
                    env=mod_environment, cwd=tree / "mod-ui")
    base = f"http://127.0.0.1:{web_port}"

    def answers():
        processes.check_alive()
        try:
            with urllib.request.urlopen(base + "/ping", timeout=HANG_GUARD):
                return True
        except OSError:
            return False

    retry("mod-ui", answers)
    # mod-ui answers before it has set mod-host up: it then removes every
    # plug-in, loads its last pedalboard and, that done, lets mod-host
    # process again. A pedal added before then was removed with the rest.
    watch.wait_for("finished mod-ui's start (processing on after its pedalboard)",
                   lambda done: ["feature_enable", "processing", "2"] in done)
    return server, base, watch


# The pedals on the board: their mod-ui instances, bundles, URIs and places.
def board_pedals(args):
    return {"/graph/kv7": (args.stereo, "urn:quenmar-pedals:kv7-fuzz", 300),
            "/graph/kv7mono": (args.mono, "urn:quenmar-pedals:kv7-fuzz-mono", 700)}


# Each pedal's audio channels, in and out.
CHANNELS = {"/graph/kv7": 2, "/graph/kv7mono": 1}


def wire_probe(probe, pedals):
    """The sine into every pedal input, each pedal output back to a probe
    input of its own. mod-host runs the pedals as the JACK clients effect_0,
    effect_1, ... in the order they were added, and registers their ports
    once mod-ui has its answer: the ports are waited for. Returns each
    pedal's probe inputs."""

    def ports_of(index):
        return [port.name for port in probe.client.get_ports(f"effect_{index}:audio_", is_audio=True)]

    retry("mod-host's JACK ports of both pedals",
          lambda: all(len(ports_of(index)) == 2 * CHANNELS[instance] for index, instance in enumerate(pedals)))
    cables, outputs = [], {}
    for index, instance in enumerate(pedals):
        for port in ports_of(index):
            if ":audio_in" in port:
                cables.append((probe.output, port))
            else:
                name = f"{instance.rsplit('/', 1)[1]}_{port.rsplit('_', 1)[1]}"
                cables.append((port, probe.listen(name)))
                outputs.setdefault(instance, []).append(name)
    probe.start()
    for source, destination in cables:
        probe.client.connect(source, destination)
    return outputs


def check_playing_pedal(browser, probe, watch, outputs, other_page, instance, bundle, uri):
    """The knobs, the presets and the footswitch of one pedal on the board,
    both ways: from the page to the sound, and from elsewhere to the page.
    Each sound is measured once mod-host has carried out what the page sent."""
    number = watch.instance_id(uri)

    def level():
        levels = probe.levels()
        return max(levels[name] for name in outputs[instance])

    def frame(symbol):
        return face_report(browser, instance)["knobs"][symbol]["frame"]

    frames = face_report(browser, instance)["knobs"]["volume"]["frames"]

    # A drag down on Volume turns the pedal down. The page sends each value
    # the knob passes; the last is the one it shows.
    playing = level()
    knob = f'.mod-pedal[mod-instance="{instance}"] [mod-port-symbol="volume"]'
    browser.evaluate(f"""(() => {{ window.kv7Turned = null;
        $(document.querySelector('{knob}')).on('valuechange', (e, value) => {{ window.kv7Turned = value }}); }})()""")
    browser.drag(*element_centre(browser, instance, '[mod-port-symbol="volume"]'), 60)
    turned = browser.evaluate("window.kv7Turned")
    assert turned is not None, f"{instance}: the drag did not turn the Volume knob"

    def volume_is_turned(done):
        value = watch.last(done, "param_set", number, "volume")
        return value is not None and abs(float(value[0]) - turned) <= 1e-6

    watch.wait_for(f"{instance}'s Volume at {turned:.6f}, where the drag left it", volume_is_turned)
    quieter = level()
    log(f"{instance}: Volume dragged down to {turned:.4f} (frame {frame('volume')}): the level went from "
        f"{playing:.4f} to {quieter:.4f}")
    assert quieter < 0.8 * playing, f"{instance} plays at {quieter:.4f} after the drag, as loud as {playing:.4f}"

    # A value from another page moves the knob.
    other_page.send(f"param_set {instance}/sustain 0.100000")
    retry(f"{instance}'s Sustain knob to follow another page", lambda: frame("sustain") == round(0.1 * (frames - 1)),
          seen=lambda: f"frame {frame('sustain')}")

    # A factory preset chosen on the page (the call its preset menu makes)
    # sets every knob.
    preset, values = preset_values(bundle, "Classic Lead")
    assert browser.evaluate(f"fetch('/effect/preset/load{instance}?uri=' + encodeURIComponent("
                            f"{json.dumps(preset)})).then(r => r.json())")
    expected = {symbol: round(values[symbol] * (frames - 1)) for symbol in KNOBS}
    retry(f"{instance}'s knobs to show Classic Lead {expected}",
          lambda: {symbol: frame(symbol) for symbol in KNOBS} == expected,
          seen=lambda: {symbol: frame(symbol) for symbol in KNOBS})
    log(f"{instance}: a value from another page and the preset Classic Lead moved the knobs to frames {expected}")

    # The footswitch bypasses the pedal (the sine comes out as it went in)
    # and puts its light out; pressed again, the pedal plays as before. mod-host
    # works through mod-ui's commands in order: the preset after the drag's
    # values, the footswitch after the preset.
    watch.wait_for(f"loaded Classic Lead into {instance}",
                   lambda done: watch.last(done, "preset_load", number) == [preset])
    fuzzed = level()
    footswitch = element_centre(browser, instance, '[mod-role="bypass"]')
    browser.click(*footswitch)
    watch.wait_for(f"bypassed {instance}", lambda done: watch.last(done, "bypass", number) == ["1"])
    passed = level()
    assert abs(passed - probe.input_level) < 1e-4, \
        f"{instance} bypassed plays at {passed:.6f}, not at its input's {probe.input_level:.6f}"
    report = face_report(browser, instance)
    assert "off" in report["light"].split() and "on" in report["footswitch"].split(), report
    browser.click(*footswitch)
    watch.wait_for(f"switched {instance} on again", lambda done: watch.last(done, "bypass", number) == ["0"])
    again = level()
    assert abs(again - fuzzed) < 0.01 * fuzzed, f"{instance} plays at {again:.4f} again, not at {fuzzed:.4f}"
    assert "on" in face_report(browser, instance)["light"].split()
    log(f"{instance}: the footswitch bypassed the pedal (the level {probe.input_level:.4f} of its input) and put "
        "its light out")


def save_board_picture(browser, base, screenshot):
    """The board as a guitarist would wire it, at full size."""
    for cable in ("/graph/capture_1,/graph/kv7/audio_in_1", "/graph/capture_2,/graph/kv7/audio_in_2",
                  "/graph/kv7/audio_out_1,/graph/kv7mono/audio_in_1",
                  "/graph/kv7mono/audio_out_1,/graph/playback_1", "/graph/kv7mono/audio_out_1,/graph/playback_2"):
        assert http_get(base, "/effect/connect/" + cable), cable
    browser.evaluate("desktop.pedalboard.pedalboard('zoom', 1, 700, 260, 750, 330, 0)")
    browser.wait_for("the cables", "document.querySelectorAll('.mod-pedal .mod-input.input-connected').length >= 3")
    screenshot.write_bytes(base64.b64decode(browser.call("Page.captureScreenshot", format="png")["data"]))
    log(f"the board: {screenshot}")


def check_broken_face_is_caught(browser, base, bundle):
    """A face with its knob picture gone and a knob bound to a symbol the
    pedal lacks: mod-ui shows dead knobs, and the checks must say so."""
    faces = bundle / "modgui"
    (faces / "knob.png").unlink()
    template = (faces / "icon.html").read_text()
    (faces / "icon.html").write_text(template.replace('mod-port-symbol="tone"', 'mod-port-symbol="treble"'))
    load_board(browser, base)
    faults = face_faults(settled_report(browser, "/graph/kv7"))
    assert any("knob.png does not load" in fault for fault in faults), faults
    assert any("treble" in fault for fault in faults), faults
    log(f"a broken face is caught: {faults}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sources", type=Path, required=True, help="the pedalboard web UI's sources")
    parser.add_argument("--cache", type=Path, required=True, help="where they are built, once")
    parser.add_argument("--stereo", type=Path, required=True, help="the stereo LV2 bundle")
    parser.add_argument("--mono", type=Path, required=True, help="the mono LV2 bundle")
    parser.add_argument("--screenshot", type=Path, required=True, help="the board's picture, written here")
    args = parser.parse_args()

    if not args.sources.is_dir():
        print(f"skipped: no pedalboard web UI sources at {args.sources} (mod-ui, mod-host and tornado, "
              "as in the team's shared folder); the pedalboard face is not tried in mod-ui")
        return SKIPPED

    prepared = subprocess.run(["bash", str(HERE / "prepare.sh"), str(args.sources), str(args.cache)],
                              check=True, capture_output=True, text=True)
    tree = Path(prepared.stdout.strip().splitlines()[-1])

    scratch = Path(tempfile.mkdtemp(prefix="kv7-modui."))
    processes = Processes(scratch)
    probe = None
    try:
        # The pedals, copies of the built bundles, beside LV2's specifications.
        lv2 = scratch / "lv2"
        lv2.mkdir()
        pedals = board_pedals(args)
        for bundle, _, _ in pedals.values():
            shutil.copytree(bundle, lv2 / bundle.name)
        specification_bundles(lv2)

        server, base, watch = start_servers(processes, tree, scratch, lv2)
        for instance, (_, uri, x) in pedals.items():
            info = http_get(base, f"/effect/get?uri={urllib.parse.quote(uri)}")
            assert info["gui"].get("iconTemplate"), f"mod-ui read no face for {uri}: {info.get('gui')}"
            assert http_get(base, f"/effect/add{instance}?uri={urllib.parse.quote(uri)}&x={x}&y=60"), uri

        probe = Probe(server)
        outputs = wire_probe(probe, pedals)

        browser = Browser(processes, scratch)
        load_board(browser, base)
        for instance in pedals:
            faults = face_faults(settled_report(browser, instance))
            assert not faults, f"{instance}: {faults}"
        log("both pedals show their own face, every picture loaded, every knob bound to its port")

        other_page = open_websocket(base)
        for instance, (bundle, uri, _) in pedals.items():
            check_playing_pedal(browser, probe, watch, outputs, other_page, instance, bundle, uri)

        save_board_picture(browser, base, args.screenshot)
        check_broken_face_is_caught(browser, base, lv2 / args.stereo.name)
        return 0
    except BaseException:
        processes.show_logs()
        raise
    finally:
        if probe is not None:
            probe.client.close()
        processes.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
