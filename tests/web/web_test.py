#!/usr/bin/env python3
"""The page (make web) in headless Chromium, served from 127.0.0.1: it draws the show
at the page's own pixels, its canvas is the render tool's picture at the same moment,
its trace is the render tool's, and input ends it and plays it again as a screen
saver's page should.

Usage: web_test.py WEB_BUILD RENDER_TOOL [unittest options]. Each case is skipped while
the page is not built. Pictures land in web-screenshots/ beside the working folder."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

WEB_BUILD = ""
RENDER = ""
SHOTS = os.path.abspath("web-screenshots")

# Olive stems and green leaves, counted on the page's own canvas.
COUNT_VINES = """(() => {
  const c = document.getElementById('show');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let olive = 0, green = 0;
  for (let i = 0; i < d.length; i += 4) {
    if (d[i] === 128 && d[i + 1] === 128 && d[i + 2] === 0) ++olive;
    else if (d[i] === 0 && d[i + 1] === 128 && d[i + 2] === 0) ++green;
  }
  return [c.width, c.height, olive, green];
})()"""

STATE = """[Module.page.state(), !!document.fullscreenElement,
  document.getElementById('show').style.cursor, !document.getElementById('line').hidden,
  document.getElementById('line').textContent]"""
LOADED = "typeof Module !== 'undefined' && !!Module.page && Module.page.shownAt !== null"


def built():
    return all(os.path.exists(os.path.join(WEB_BUILD, f)) for f in ("index.html", "dizirar8.js", "dizirar8.wasm"))


def differing_pixels(a, b):
    """How many pixels of two PNGs differ by more than a tenth in some channel."""
    run = subprocess.run(["compare", "-metric", "AE", "-fuzz", "10%", a, b, "null:"],
                         capture_output=True, text=True)
    return int(float(run.stderr.split()[0]))


class PageCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not built():
            raise unittest.SkipTest(f"no page in {WEB_BUILD}: make web builds it")
        if not os.access(cdp.CHROMIUM, os.X_OK):
            raise unittest.SkipTest(f"no browser at {cdp.CHROMIUM}")
        os.makedirs(SHOTS, exist_ok=True)
        cls.server = cdp.Server(WEB_BUILD)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def open(self, width=1280, height=720, scale=1.0, args=()):
        browser = cdp.Browser(width, height, scale, args)
        self.addCleanup(browser.close)
        return browser

    def save(self, name, png):
        path = os.path.join(SHOTS, name)
        with open(path, "wb") as f:
            f.write(png)
        print("picture:", path)
        return path


class DrawsTest(PageCase):
    def test_vines_within_3_seconds_at_the_pages_own_pixels(self):
        for scale in (1.0, 2.0):
            with self.subTest(scale=scale):
                b = self.open(1280, 720, scale)
                # A teal background: neither the stems' olive nor the leaves' green.
                b.call("Page.navigate", url=self.server.url("index.html?seed=5"))
                start = time.monotonic()
                width = height = olive = green = 0
                while time.monotonic() - start < 3.0:
                    if b.evaluate(LOADED):
                        width, height, olive, green = b.evaluate(COUNT_VINES)
                        if olive > 100 * scale and green > 500 * scale * scale:
                            break
                    time.sleep(0.2)
                self.save(f"vines_{scale:g}x.png", b.screenshot_png())
                self.assertEqual((width, height), (round(1280 * scale), round(720 * scale)))
                self.assertGreater(olive, 100 * scale, "no stems within 3 s")
                self.assertGreater(green, 500 * scale * scale, "no leaves within 3 s")
                self.assertEqual(b.evaluate("getComputedStyle(document.getElementById('show')).cursor"), "none")


class VirtualTimeCase(PageCase):
    """The page on the browser's virtual clock: its timers fire as soon as nothing else
    is to be done, so a minute of the show takes about a second, and the moments on
    the page's clock are exact."""

    def open_at(self, query, width=1280, height=720, scale=1.0):
        b = self.open(width, height, scale)
        b.call("Emulation.setVirtualTimePolicy", policy="pause")
        b.call("Page.navigate", url=self.server.url("index.html" + query))
        # Until the show is on: the page's files are fetched meanwhile.
        for _ in range(100):
            self.run_for(b, 100)
            if b.evaluate(LOADED):
                return b
        self.fail("the show did not come on")

    @staticmethod
    def run_for(b, ms):
        b.call("Emulation.setVirtualTimePolicy", policy="pauseIfNetworkFetchesPending", budget=ms)
        b.wait_event("Emulation.virtualTimeBudgetExpired", timeout=300)

    def run_until_show_time(self, b, seconds):
        left = b.evaluate("Module.page.shownAt") + seconds * 1000 - b.evaluate("performance.now()")
        self.assertGreater(left, 0)
        self.run_for(b, left)


class PictureTest(VirtualTimeCase):
    # Between two strokes, so that both clocks agree on which was last; 52 s is in the
    # five seconds' hold at the end of the pass.
    MOMENTS = (3.0125, 20.0125, 52.0125)

    def assert_rendered(self, b, name, moment):
        """The canvas is the render tool's picture of seed 31 at `moment`, at its size."""
        width, height = b.evaluate("[document.getElementById('show').width, document.getElementById('show').height]")
        page = self.save(f"{name}_{moment:g}s.png", b.canvas_png())
        with tempfile.TemporaryDirectory() as folder:
            rendered = os.path.join(folder, "render.png")
            subprocess.run([RENDER, "--seed", "31", "--size", f"{width}x{height}", "--at", str(moment), "--png",
                            rendered], check=True)
            differ = differing_pixels(page, rendered)
        # The captions' letters are the browser's, not Cairo's: they alone differ.
        self.assertLess(differ / (width * height), 0.004, f"{differ} pixels differ from the render tool's picture")

    def test_canvas_is_the_render_tools_picture_at_the_same_moment(self):
        for width, height, scale in ((1280, 720, 1.0), (640, 360, 2.0)):
            b = self.open_at("?seed=31", width, height, scale)
            for moment in self.MOMENTS:
                with self.subTest(size=f"{width}x{height}@{scale:g}", at=moment):
                    self.run_until_show_time(b, moment)
                    self.assert_rendered(b, f"page_{width}x{height}@{scale:g}", moment)

    def test_only_what_changed_goes_to_the_canvas(self):
        b = self.open_at("?seed=31")
        self.run_until_show_time(b, 3.0125)
        b.evaluate("""(() => {
          const put = Module.page.put;
          window.putPixels = 0;
          Module.page.put = (p, x, y, w, h) => { window.putPixels += w * h; put(p, x, y, w, h); };
        })()""")
        self.run_until_show_time(b, 4.0125)
        # 40 strokes of a vine: each puts its own few hundred pixels, not the frame.
        self.assertLess(b.evaluate("window.putPixels"), 40 * 1280 * 720 / 100)
        self.assertGreater(b.evaluate("window.putPixels"), 0)

    def test_a_new_size_draws_the_whole_picture_again(self):
        b = self.open_at("?seed=31")
        self.run_until_show_time(b, 10.0125)
        b.call("Emulation.setDeviceMetricsOverride", width=900, height=700, deviceScaleFactor=1.5, mobile=False)
        self.run_until_show_time(b, 20.0125)
        self.assertEqual(b.evaluate("[document.getElementById('show').width, document.getElementById('show').height]"),
                         [1350, 1050])
        self.assert_rendered(b, "resized", 20.0125)

    def test_a_hidden_page_draws_nothing_and_catches_up(self):
        b = self.open_at("?seed=31")
        self.run_until_show_time(b, 3.0125)
        before = b.canvas_png()
        # A tab of its own in front hides the page.
        tab = b.call("Target.createTarget", url="about:blank", newWindow=False, background=False, session=False)
        self.assertEqual(b.evaluate("document.visibilityState"), "hidden")
        self.run_until_show_time(b, 13.0125)
        self.assertTrue(b.canvas_png() == before, "drawn while hidden")
        b.call("Target.closeTarget", targetId=tab["targetId"], session=False)
        self.assertTrue(b.wait_for("document.visibilityState === 'visible'", timeout=5))
        self.run_until_show_time(b, 13.5125)
        self.assert_rendered(b, "shown_again", 13.5125)


class TraceTest(VirtualTimeCase):
    def test_two_passes_trace_the_render_tools_lines(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "trace")
            subprocess.run([RENDER, "--seed", "77", "--passes", "2", "--trace", path], check=True)
            with open(path) as f:
                expected = f.read().split("\n")[:-1]
        b = self.open_at("?seed=77&trace")
        self.run_until_show_time(b, 2 * 54.025 + 0.5)
        seen = "\n".join(b.console_lines()).split("\n")
        # The render tool's window closes after the second hold: its last line is the
        # pump after the cycle, where the page goes on with the third pass.
        expected = expected[:-1]
        self.assertGreater(len(seen), len(expected))
        first = next((i for i, (a, e) in enumerate(zip(seen, expected)) if a != e), None)
        self.assertIsNone(first, f"line {first}: {seen[first]!r}, not {expected[first]!r}" if first else "")
        self.assertTrue(seen[len(expected)].startswith("random "), seen[len(expected)])


class InputCase(PageCase):
    def state(self, b):
        return b.evaluate(STATE)

    def assert_ended(self, b, what):
        ended = b.wait_for("Module.page.state() === 'ended'", timeout=5)
        self.assertTrue(ended, f"{what} did not end the show")
        b.wait_for("!document.fullscreenElement", timeout=5)
        state, full_screen, cursor, line_shown, line = self.state(b)
        self.assertFalse(full_screen, f"still in full screen after {what}")
        self.assertEqual(cursor, "auto")
        self.assertTrue(line_shown)
        self.assertEqual(line, "press a key or click to play again")

    def assert_playing(self, b, what):
        # The show hides the cursor as it begins, a moment after the click.
        b.wait_for("document.getElementById('show').style.cursor === 'none'", timeout=5)
        state, full_screen, cursor, line_shown, _ = self.state(b)
        self.assertEqual(state, "armed", what)
        self.assertTrue(full_screen, f"no full screen after {what}")
        self.assertEqual(cursor, "none")
        self.assertFalse(line_shown)



class InputTest(InputCase):
    def test_a_key_a_click_and_a_move_past_2_units_end_it_and_a_click_plays_again(self):
        b = self.open(1280, 720)
        b.call("Page.navigate", url=self.server.url("index.html?seed=5"))
        self.assertTrue(b.wait_for(LOADED, timeout=10))
        self.assertEqual(self.state(b)[0], "idle")
        # One unit is 1.5 of the page's pixels at 1280x720.
        b.click(640, 360)
        b.wait_for("!!document.fullscreenElement", timeout=5)
        self.assert_playing(b, "the first click")
        b.move(600, 300)
        b.move(601.5, 301.5)
        time.sleep(0.5)
        self.assert_playing(b, "a move of 1 unit")
        b.key()
        self.assert_ended(b, "a key")

        for end, what in ((lambda: (b.move(500, 300), b.move(504.5, 300)), "a move of 3 units"),
                          (lambda: b.click(100, 100), "a click")):
            b.click(640, 360)
            b.wait_for("!!document.fullscreenElement", timeout=5)
            self.assert_playing(b, "a click after the end")
            end()
            self.assert_ended(b, what)
        self.save("ended.png", b.screenshot_png())

        # Played again from the start: the picture changes as a new pass draws.
        before = b.canvas_png()
        b.click(640, 360)
        self.assert_playing(b, "playing again")
        time.sleep(1)
        self.assertTrue(b.canvas_png() != before, "nothing drawn after playing again")

        # Ended and played again at once, before the page has left full screen: leaving
        # it then does not end the new show.
        b.key()
        self.assertTrue(b.wait_for("Module.page.state() === 'ended'", timeout=5, step=0.005))
        b.click(640, 360)
        time.sleep(0.5)
        self.assert_playing(b, "a click as the show ended")


class TouchTest(InputCase):
    def touch(self, b, x, y):
        b.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        b.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def test_a_touch_brings_full_screen_ends_the_show_and_plays_it_again(self):
        b = self.open(1280, 720)
        b.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=1)
        b.call("Page.navigate", url=self.server.url("index.html?seed=5"))
        self.assertTrue(b.wait_for(LOADED, timeout=10))
        self.touch(b, 640, 360)
        b.wait_for("!!document.fullscreenElement", timeout=5)
        self.assert_playing(b, "the first touch")
        self.touch(b, 640, 360)
        self.assert_ended(b, "a touch")
        self.touch(b, 640, 360)
        b.wait_for("!!document.fullscreenElement", timeout=5)
        self.assert_playing(b, "a touch after the end")


class WithoutTheShowTest(PageCase):
    """Where the show cannot play, the page says why in one line."""

    def test_says_why_in_one_line(self):
        cases = (
            # As a browser with WebAssembly turned off has it (this one's switch is gone).
            ("delete globalThis.WebAssembly;", self.server.url("index.html"),
             "This page needs WebAssembly, which is turned off in this browser."),
            # Headless Chromium never loads the .wasm of a file:// page.
            (None, "file://" + os.path.join(os.path.abspath(WEB_BUILD), "index.html"),
             "Most browsers load no WebAssembly from a file: serve this folder (python3 -m http.server) "
             "and open it there."),
        )
        for script, url, said in cases:
            with self.subTest(url=url, script=script):
                b = self.open()
                if script:
                    b.call("Page.addScriptToEvaluateOnNewDocument", source=script)
                b.call("Page.navigate", url=url)
                # Asked from the moment of navigating: the line may not be parsed yet.
                line = b.wait_for("(line => line !== null && !line.hidden && line.textContent)"
                                  "(document.getElementById('line'))", timeout=10)
                self.assertEqual(line, said)


if __name__ == "__main__":
    WEB_BUILD, RENDER = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
