// The page around the show: its canvas, its input, full screen, the wake lock, the
// line shown once the show has ended, and the text the show's labels are drawn from.
// Run before the program (as its --pre-js); the program reaches it as Module.page.
"use strict";

(function () {
  const params = new URLSearchParams(location.search);
  const line = () => document.getElementById("line");
  const canvas = () => document.getElementById("show");

  function say(text) {
    const l = line();
    if (!l) return;
    l.textContent = text;
    l.hidden = false;
  }

  if (typeof WebAssembly !== "object") {
    say("This page needs WebAssembly, which is turned off in this browser.");
  }
  const fromFile = "Most browsers load no WebAssembly from a file: serve this folder " +
                   "(python3 -m http.server) and open it there.";
  Module.onAbort = (what) => {
    if (typeof WebAssembly !== "object") return;
    say(location.protocol === "file:" ? fromFile : "The show could not start: " + what);
  };
  // A page opened from a file waits for its .wasm for ever in some browsers.
  if (location.protocol === "file:") {
    setTimeout(() => { if (Module.page && Module.page.shownAt === null) say(fromFile); }, 3000);
  }
  Module.print = (text) => console.log(text);

  // "idle": playing since the page loaded, waiting for the gesture that brings full
  // screen; "armed": playing, and any input ends it; "ended": waiting to play again.
  let state = "idle";
  let wantPlay = true;
  let inFullScreen = false;
  let wakeLock = null;
  const queue = [];

  function askForScreen() {
    const root = document.documentElement;
    if (root.requestFullscreen && !document.fullscreenElement) {
      root.requestFullscreen({ navigationUI: "hide" }).catch(() => {});
    }
    if (navigator.wakeLock && !wakeLock) {
      navigator.wakeLock.request("screen").then(
        (lock) => {
          wakeLock = lock;
          lock.addEventListener("release", () => { if (wakeLock === lock) wakeLock = null; });
        },
        () => {});
    }
  }

  // A gesture outside play: it brings full screen, and after an end it plays again.
  function gesture() {
    askForScreen();
    if (state === "ended") {
      line().hidden = true;
      wantPlay = true;
    }
    state = "armed";
  }

  const KEY = 1, BUTTON = 2, MOVE = 3;
  function take(kind, event) {
    if (state === "armed") {
      queue.push({ kind, x: event ? event.clientX : 0, y: event ? event.clientY : 0 });
    } else if (kind !== MOVE) {
      gesture();
    }
  }

  addEventListener("keydown", (e) => { if (!e.repeat) take(KEY, null); });
  // A touch allows full screen only once it lifts: outside play it counts then, and
  // only if it came down outside play too (the touch that ends the show lifts after).
  const touchesOutsidePlay = new Set();
  addEventListener("pointerdown", (e) => {
    if (state !== "armed" && e.pointerType !== "mouse") {
      touchesOutsidePlay.add(e.pointerId);
    } else {
      take(BUTTON, e);
    }
  });
  addEventListener("pointerup", (e) => {
    if (touchesOutsidePlay.delete(e.pointerId) && state !== "armed") gesture();
  });
  addEventListener("pointercancel", (e) => touchesOutsidePlay.delete(e.pointerId));
  addEventListener("pointermove", (e) => take(MOVE, e));
  addEventListener("contextmenu", (e) => e.preventDefault());
  document.addEventListener("fullscreenchange", () => {
    const now = !!document.fullscreenElement;
    // Leaving full screen by the browser's own means (Escape) ends the show too.
    if (inFullScreen && !now && state === "armed") queue.push({ kind: KEY, x: 0, y: 0 });
    inFullScreen = now;
  });
  document.addEventListener("visibilitychange", () => {
    // The browser lets the wake lock go while the page is hidden.
    if (!document.hidden && state === "armed" && navigator.wakeLock && !wakeLock) askForScreen();
  });

  let context = null;
  let text = null;

  // The page's size, read again only when it changes: reading it lays the page out.
  let measured = null;
  function measure() {
    const ratio = window.devicePixelRatio || 1;
    const w = document.documentElement.clientWidth || innerWidth;
    const h = document.documentElement.clientHeight || innerHeight;
    measured = {
      cssWidth: w, cssHeight: h,
      pixelWidth: Math.max(1, Math.round(w * ratio)), pixelHeight: Math.max(1, Math.round(h * ratio)),
    };
  }
  addEventListener("resize", () => { measured = null; });
  // A new pixel ratio (a zoom, another screen) may come without a resize.
  (function watchRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener(
      "change", () => { measured = null; watchRatio(); }, { once: true });
  })();

  Module.page = {
    tracing: params.has("trace"),

    fixedSeed(into) {
      const seed = params.get("seed");
      if (seed === null || !/^[0-9]{1,10}$/.test(seed) || Number(seed) > 4294967295) return 0;
      HEAPU32[into >> 2] = Number(seed);
      return 1;
    },

    size(cssWidth, cssHeight, pixelWidth, pixelHeight) {
      if (!measured) measure();
      HEAPF64[cssWidth >> 3] = measured.cssWidth;
      HEAPF64[cssHeight >> 3] = measured.cssHeight;
      HEAP32[pixelWidth >> 2] = measured.pixelWidth;
      HEAP32[pixelHeight >> 2] = measured.pixelHeight;
    },

    resizeCanvas(width, height) {
      const c = canvas();
      c.width = width;
      c.height = height;
      context = c.getContext("2d", { alpha: false, desynchronized: true });
    },

    put(pixels, x, y, width, height) {
      if (Module.page.firstPictureAt === null) Module.page.firstPictureAt = performance.now();
      const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
      context.putImageData(new ImageData(bytes, width, height), x, y);
    },

    nextInput(x, y) {
      const input = queue.shift();
      if (!input) return 0;
      HEAPF64[x >> 3] = input.x;
      HEAPF64[y >> 3] = input.y;
      return input.kind;
    },

    showCursor(shown) {
      canvas().style.cursor = shown ? "auto" : "none";
    },

    ended() {
      state = "ended";
      queue.length = 0;
      // Left on purpose: the change that comes of it ends nothing, also once the show
      // plays again before it comes.
      inFullScreen = false;
      if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
      if (wakeLock) {
        wakeLock.release().catch(() => {});
        wakeLock = null;
      }
      canvas().style.cursor = "auto";
      say("press a key or click to play again");
    },

    // Where the show is, for whoever looks at the page from outside: "idle", "armed"
    // or "ended", the moment on the page's clock the show last came on, and that of
    // its first picture on the canvas.
    state: () => state,
    shownAt: null,
    firstPictureAt: null,
    shown() {
      Module.page.shownAt = performance.now();
    },

    takePlay() {
      const play = wantPlay;
      wantPlay = false;
      return play;
    },

    // White text on nothing, a little room around it: its coverage is its alpha.
    drawText(str, font, dx, dy, box) {
      const pad = 2;
      const measuring = document.createElement("canvas").getContext("2d");
      measuring.font = font;
      const m = measuring.measureText(str);
      const before = Math.ceil(Math.max(0, m.actualBoundingBoxLeft));
      const ascent = m.fontBoundingBoxAscent, descent = m.fontBoundingBoxDescent;
      const width = Math.ceil(dx + before + Math.max(m.width, m.actualBoundingBoxRight)) + 2 * pad;
      const height = Math.ceil(dy + ascent + descent) + 2 * pad;
      const c = document.createElement("canvas");
      c.width = width;
      c.height = height;
      const g = c.getContext("2d");
      g.font = font;
      g.fillStyle = "#fff";
      g.fillText(str, pad + before + dx, pad + ascent + dy);
      const rgba = g.getImageData(0, 0, width, height).data;
      text = new Uint8Array(width * height);
      for (let i = 0; i < text.length; ++i) text[i] = rgba[4 * i + 3];
      HEAP32[box >> 2] = width;
      HEAP32[(box >> 2) + 1] = height;
      HEAP32[(box >> 2) + 2] = -(pad + before);
      HEAP32[(box >> 2) + 3] = -pad;
    },

    takeText(into) {
      HEAPU8.set(text, into);
    },
  };
})();
