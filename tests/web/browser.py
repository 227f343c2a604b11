"""The page in headless chromium against an archive the real recorder makes
while the test runs: vorta records the private PulseAudio server's time code
under a faked clock across an hour's end (from 13:59:53 until a loudness
reading of silence), with --status and --dead-air. While it records, the
live meter must follow the sound and the banner must raise dead air when the
code stops; then the day's page must play from a clicked hour and a typed
clock time (the time code heard must be the clock's), across the hour's end,
export a clip that decodes, and draw the silent stretch as dead air. A
server with a users file refuses a wrong password. Screenshots of the day
view go to the build folder's web-screenshots."""
import base64
import calendar
import http.client
import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

import webtest

SHOTS = os.path.join(webtest.BUILD, "web-screenshots")
SHIM = os.path.join(webtest.BUILD, "tests/libvorta_fault_shim.so")
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
PULSE = os.path.join(os.path.dirname(__file__), "../../scripts/pulse-private.sh")
# The recorder's clock starts before 14:00 on a day long past, so that the
# files' own (real) times are later than their hours, as they would be.
HOUR_MS = calendar.timegm((2026, 12, 1, 14, 0, 0)) * 1000
DAY = "2026-12-01"
# The audio the page's player sends out, as mono 16-bit samples from the
# first that is not silence.
CAPTURE = """
const a = document.getElementById('player'), ctx = new AudioContext();
const tap = ctx.createScriptProcessor(4096, 1, 1);
window.pcm = [];
tap.onaudioprocess = (e) => { if (window.capturing) window.pcm.push(...e.inputBuffer.getChannelData(0)); };
ctx.createMediaElementSource(a).connect(tap);
tap.connect(ctx.destination);
window.heard = () => {
  const from = window.pcm.findIndex((x) => Math.abs(x) > 1e-3);
  const s = Int16Array.from(window.pcm.slice(from < 0 ? 0 : from), (x) => Math.round(x * 32767));
  const bytes = new Uint8Array(s.buffer);
  let text = '';
  for (let i = 0; i < bytes.length; i += 4096) text += String.fromCharCode(...bytes.subarray(i, i + 4096));
  return [ctx.sampleRate, btoa(text)];
};
"""
# Stretches of a day as the server gives them, and where a moment plays:
# a moment in a gap plays from the next stretch, after the last from none.
TIMELINE = """
const done = arguments[arguments.length - 1];
import('/page/timeline.js').then(({ Timeline }) => {
  const t = new Timeline({ kbps: 8, segments: [{ startMs: 1000, endMs: 3000, streamStart: 0, streamEnd: 2000 },
                                              { startMs: 5000, endMs: 6000, streamStart: 2000, streamEnd: 3000 }] });
  done([500, 1000, 2000, 2999, 3000, 4000, 5500, 6000].map((ms) => t.streamTimeOf(ms))
    .concat([0, 1, 2.5, 3, 9].map((s) => t.momentOf(s))));
});
"""


def circular(a, b):
    return abs((a - b + 4) % 8 - 4)


def read_code(*args):
    return [float(x) for x in subprocess.run([webtest.MAKER, "--read", *args], check=True,
                                             capture_output=True, text=True).stdout.split()]


class Page(webtest.ServerCase):
    def prepare(self):
        self.pulse = tempfile.mkdtemp(prefix="vorta-web-pulse.")
        self.addCleanup(shutil.rmtree, self.pulse)
        self.addCleanup(subprocess.run, [PULSE, "stop", self.pulse])
        subprocess.run([PULSE, "start", self.pulse], check=True)
        self.pulse_env = dict(os.environ)
        with open(os.path.join(self.pulse, "env")) as f:
            self.pulse_env.update(line[len("export "):].strip().split("=", 1) for line in f)
        self.status = os.path.join(self.dir, "status.json")
        self.server_args = ["--status", f"studio={self.status}"]
        self.recorder = self.player = None

    def record(self):
        """Plays 16 s of the code and starts the recorder."""
        # The faked clock runs at the real one's pace, a whole number of
        # seconds on: started on a whole second, it starts at 13:59:53, so
        # the first file is long enough for the time map's first stamp to
        # settle (3 s) before the hour's file begins.
        time.sleep(1 - time.time() % 1)
        self.offset = (HOUR_MS - 7000) // 1000 - round(time.time())
        raw = os.path.join(self.dir, "code.raw")
        subprocess.run([webtest.MAKER, "--code", str(round((time.time() + self.offset) % 8, 1)), "16", raw], check=True)
        self.player = subprocess.Popen(["paplay", "--raw", "--rate=48000", "--channels=2", "--format=s16le",
                                        "--device=vsink", raw], env=self.pulse_env)
        env = dict(self.pulse_env, LD_PRELOAD=f"{SHIM}:{FAKETIME}", VORTA_FAULT="none", TZ="UTC",
                   FAKETIME=f"{self.offset:+d}", FAKETIME_DONT_FAKE_MONOTONIC="1")
        self.recorder = subprocess.Popen(
            [os.path.join(webtest.BUILD, "vorta"), "--dir", self.archive, "--name", "%Y-%m-%d/%H.mp3", "--meter",
             "--dead-air", "0.02", "--status", self.status, "-x", "stop.now", "r"],
            cwd=self.dir, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def tearDown(self):
        for process in filter(None, [self.recorder, self.player]):
            process.kill()
            process.wait()
        super().tearDown()

    def status_doc(self):
        try:
            with open(self.status) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def wait_until(self, check, seconds):
        end = time.monotonic() + seconds
        while not check():
            self.assertLess(time.monotonic(), end, "waited in vain")
            time.sleep(0.05)

    def setUp(self):
        super().setUp()
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,900",
                  "--autoplay-policy=no-user-gesture-required", "--mute-audio"]:
            options.add_argument(a)
        self.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.addCleanup(self.browser.quit)

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def wait_for(self, script, seconds=40):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            value = self.js(script)
            if value:
                return value
            time.sleep(0.1)
        self.fail(f"never true: {script}")

    def hear(self, start, seconds):
        """Plays from what `start` does, and reads the time code heard."""
        self.js("document.getElementById('player').pause(); window.capturing = false; window.pcm = [];")
        time.sleep(0.3)
        self.js("window.capturing = true;")
        start()
        self.wait_for(f"return window.pcm.filter((x) => Math.abs(x) > 1e-3).length > {seconds} * 44100", 15)
        rate, pcm = self.js("return window.heard();")
        raw = os.path.join(self.dir, "heard.raw")
        with open(raw, "wb") as f:
            f.write(base64.b64decode(pcm))
        return read_code(raw, str(rate))

    def watch_live(self):
        """While the code plays the meter stands high; when it ends, the
        meter falls and the banner raises dead air."""
        self.browser.get(self.base + f"/?day={DAY}")
        self.wait_for("return document.querySelector('.recorder')")
        self.record()
        width = "return parseFloat(document.querySelector('.recorder .meter div')?.style.width) || 0"
        self.assertGreater(self.wait_for(f"const w = {width[7:]}; return w > 70 && w"), 70)
        self.assertTrue(self.js("return document.getElementById('alarm').hidden"))
        self.assertEqual(self.player.wait(60), 0)
        self.wait_for(f"return {width[7:]} < 20")
        self.wait_for("return !document.getElementById('alarm').hidden")
        self.assertEqual(self.js("return document.getElementById('alarm').textContent"), "studio: dead air")

    def stop_recording(self):
        """Stops the recorder once a loudness reading of the hour's file is
        one of silence alone; gives the code's moment at each clock time."""
        times = os.path.join(self.archive, DAY, "14.mp3.times")
        self.wait_until(lambda: os.path.exists(times) and " -inf -inf -inf" in pathlib.Path(times).read_text(), 60)
        with open(os.path.join(self.dir, "stop.now"), "w") as f:
            f.write("stop\n")
        self.assertEqual(self.recorder.wait(30), 0, self.recorder.stderr.read())
        # The code at the first file's start, placed by its time map (on a
        # loaded machine the player's start is seconds off any plan). The
        # file's first decoded sample is 1105 samples before its first sound.
        first = os.path.join(self.archive, DAY, "13.mp3")
        start_ms = int(pathlib.Path(first + ".times").read_text().splitlines()[1].split()[1])
        code = read_code(first)[0] + 1105 / 44100
        return lambda clock_ms: (code + (clock_ms - start_ms) / 1000) % 8

    def test_live_then_day_player_clip(self):
        self.watch_live()
        code_of = self.stop_recording()
        self.browser.get(self.base + f"/?day={DAY}")
        self.assertEqual(self.wait_for("return document.body.dataset.ready"), "yes")
        self.assertEqual(self.js("return [...document.querySelectorAll('#days button')].map((b) => "
                                 "b.dataset.date + (b.classList.contains('recorded') ? '*' : '')).join(' ')"),
                         " ".join([f"{DAY}*"] + [f"2026-12-{d:02d}" for d in range(2, 32)]))
        self.js(CAPTURE)
        os.makedirs(SHOTS, exist_ok=True)
        self.browser.save_screenshot(os.path.join(SHOTS, "day.png"))

        # An hour clicked: 14:00:00 heard, and its strip has the silence as dead air.
        first, _, lost, _ = self.hear(lambda: self.js("document.querySelector('#hours [data-hour=\"14\"]').click()"), 0.5)
        self.assertLess(circular(first, code_of(HOUR_MS)), 0.2)
        self.assertEqual(self.js("return document.getElementById('hour-title').textContent"), "14:00 to 15:00")
        self.assertGreater(self.js("return document.querySelectorAll('#hour-strip .dead').length"), 0)
        self.assertGreater(self.js("return document.querySelectorAll('#hour-strip .rec').length"), 0)
        self.browser.save_screenshot(os.path.join(SHOTS, "hour.png"))
        # A clock time typed just before the hour's end: heard on into the next file.
        self.js("document.getElementById('play-time').value = '13:59:59.5'")
        first, last, lost, _ = self.hear(lambda: self.js("document.querySelector('#play-at button').click()"), 1.5)
        self.assertLess(circular(first, code_of(HOUR_MS - 500)), 0.2)
        self.assertGreater(last - first, 1.2)
        self.assertLess(lost, 0.15)
        self.assertEqual(self.browser.execute_async_script(TIMELINE),
                         [0, 0, 1, 1.999, 2, 2, 2.5, None, 1000, 2000, 5500, 6000, 6000])

        # A clip across the hour: one file, named by station and times, that decodes.
        self.js("document.getElementById('clip-from').value = '13:59:59';"
                "document.getElementById('clip-to').value = '14:00:02';"
                "document.querySelector('#export button').click()")
        href = self.wait_for("return document.getElementById('clip-link').getAttribute('href')")
        self.assertTrue(href.startswith(self.base + "/"), href)
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        c.request("GET", href[len(self.base):])
        r = c.getresponse()
        clip = os.path.join(self.dir, "clip.mp3")
        with open(clip, "wb") as f:
            f.write(r.read())
        self.assertEqual(r.getheader("Content-Disposition"), f'attachment; filename="studio-{DAY}-135959-140002.mp3"')
        first, last, lost, seconds = read_code(clip)
        self.assertLess(circular(first, code_of(HOUR_MS - 1000)), 0.2)
        self.assertAlmostEqual(seconds, 3, delta=0.1)
        self.assertLess(lost, 0.15)
        self.refuse_a_wrong_password()

    def refuse_a_wrong_password(self):
        hashed = subprocess.run([webtest.SERVER, "--hash-password"], input="right horse\n", check=True,
                                capture_output=True, text=True).stdout.strip()
        users = os.path.join(self.dir, "users")
        with open(users, "w") as f:
            f.write(f"alice:{hashed}\n")
        guarded = subprocess.Popen([webtest.SERVER, "--port", "0", "--users", users, "--archive",
                                    f"studio={self.archive}:%Y-%m-%d/%H.mp3"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(guarded.wait, 10)
        self.addCleanup(guarded.terminate)
        self.addCleanup(guarded.stdout.close)
        port = guarded.stdout.readline().split(":")[-1].strip("/\n")
        # Every request the browser makes carries the login, as after a login prompt.
        self.browser.execute_cdp_cmd("Network.enable", {})
        for login, page in [("alice:wrong", ""), ("bob:right horse", "")]:
            basic = "Basic " + base64.b64encode(login.encode()).decode()
            self.browser.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": {"Authorization": basic}})
            self.browser.get(f"http://127.0.0.1:{port}/?day={DAY}")
            self.assertEqual(self.browser.title, page, login)
        # The right login in the address, as a bookmark holds it.
        self.browser.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": {}})
        self.browser.get(f"http://alice:right%20horse@127.0.0.1:{port}/?day={DAY}")
        self.assertEqual(self.browser.title, "vorta archive")
        self.assertEqual(self.wait_for("return document.body.dataset.ready"), "yes")
        self.assertEqual(self.js("return document.querySelectorAll('#days button.recorded').length"), 1)


if __name__ == "__main__":
    import unittest
    unittest.main()
