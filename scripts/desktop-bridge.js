// Desktop bridge: runs in every top-level document of the shell's windows, before the page's
// own scripts. Two independent parts: the speech bridge and the launcher guard. Neither may
// ever break the page, so every error is caught and dropped.

// Speech bridge: turns the panel's velka.tts.* window messages into native speech commands.
(function () {
  "use strict";
  try {
    if (window.__VELKA_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__VELKA_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__VELKA_DESKTOP__ = true;
  } catch (e) {
    return;
  }

  // The build writes its PLATFORM_DOMAIN setting here, the one the capability follows.
  var PLATFORM_DOMAIN = "@PLATFORM_DOMAIN@";
  var MAX_TEXT = 400;
  var DEFAULT_LANG = "fa-IR";
  var DEFAULT_RATE = 1.0;
  var PREFIX = "velka.tts.";

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  // The shell's invoke function, looked up afresh at every call; null when it is missing or throws.
  function invoke(name, args) {
    try {
      var shell = window.__SHELL__;
      if (!shell || typeof shell.invoke !== "function") return null;
      return shell.invoke(name, args);
    } catch (e) {
      return null;
    }
  }

  // A call whose answer nobody needs; a rejection must not surface as an unhandled one.
  function fire(name, args) {
    var pending = invoke(name, args);
    try {
      if (pending && typeof pending.then === "function") pending.then(null, function () {});
    } catch (e) {}
  }

  function isTrustedOrigin(origin) {
    try {
      if (origin === window.location.origin) return true;
      var host = new URL(origin).hostname;
      return host === PLATFORM_DOMAIN ||
        host.slice(-(PLATFORM_DOMAIN.length + 1)) === "." + PLATFORM_DOMAIN ||
        host === "localhost" || host === "127.0.0.1";
    } catch (e) {
      return false;
    }
  }

  // Asks the shell once per document; until the answer arrives, speech counts as missing.
  function probeNativeTts() {
    if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var answer = invoke("tts_available", {});
    if (!answer || typeof answer.then !== "function") {
      nativeTtsAvailable = false;
      return Promise.resolve(false);
    }
    return answer.then(function (available) {
      nativeTtsAvailable = !!available;
      return nativeTtsAvailable;
    }, function () {
      nativeTtsAvailable = false;
      return false;
    });
  }

  function onSpeak(data) {
    var text = typeof data.text === "string" ? data.text.slice(0, MAX_TEXT).trim() : "";
    if (!text) return;
    var lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
    var rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : DEFAULT_RATE;
    probeNativeTts().then(function (available) {
      if (available) fire("tts_speak", { text: text, lang: lang, rate: rate });
    }, function () {});
  }

  function onPing(event) {
    probeNativeTts().then(function (available) {
      if (!available) return;
      try {
        var target = event.source || window;
        target.postMessage({ type: "velka.tts.pong" }, event.origin === "null" ? "*" : event.origin);
      } catch (e) {}
    }, function () {});
  }

  try {
    window.addEventListener("message", function (event) {
      try {
        var data = event.data;
        if (!data || typeof data.type !== "string" || data.type.indexOf(PREFIX) !== 0) return;
        if (!isTrustedOrigin(event.origin)) return;
        if (data.type === "velka.tts.speak") {
          onSpeak(data);
        } else if (data.type === "velka.tts.stop") {
          // A stop never asks whether speech exists: before any answer there is nothing to stop.
          if (nativeTtsAvailable) fire("tts_stop", {});
        } else if (data.type === "velka.tts.ping") {
          onPing(event);
        }
      } catch (e) {}
    });
  } catch (e) {}
})();

// Launcher guard: keeps the window on its own panel when the platform's launcher would take it over.
(function () {
  "use strict";
  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "velka_sso", "signin", "login", "ticket"];
  var LAUNCHER_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
  var BROWSER_PANEL_PATH = "/app/browser";
  var BOUNCE_KEY = "velka.scope.bounce";
  var BOUNCE_WINDOW_MS = 15000;
  var BOUNCE_LIMIT = 3;
  var ADDRESS_BOUNCE_LIMIT = 2;

  function isLauncherPath(path) {
    return LAUNCHER_PATHS.indexOf(path) >= 0;
  }

  // Scheme, host and port; the serialised origin would call every opaque one ("null") foreign.
  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.hostname === b.hostname && a.port === b.port;
  }

  // Where the window must go back to, or "" to leave it alone. No side effects.
  function scopeTarget(panelAddress, currentAddress, referrer) {
    try {
      var panel, current;
      try {
        panel = new URL(String(panelAddress));
        current = new URL(String(currentAddress));
      } catch (e) {
        return "";
      }
      if (!sameOrigin(panel, current)) return "";
      var match = /^\/app\/([^\/]+)/.exec(panel.pathname);
      if (!match) return "";
      var ownPath = "/app/" + match[1];
      if (ownPath === BROWSER_PANEL_PATH) return "";
      var path = current.pathname;
      if (path === ownPath || path.indexOf(ownPath + "/") === 0) return "";
      for (var i = 0; i < KEEP_PARAMS.length; i++) {
        if (current.searchParams.has(KEEP_PARAMS[i])) return "";
      }
      if (isLauncherPath(path)) return panel.href;
      if (referrer) {
        var from;
        try {
          from = new URL(String(referrer));
        } catch (e) {
          return "";
        }
        if (sameOrigin(panel, from) && isLauncherPath(from.pathname)) return panel.href;
      }
      return "";
    } catch (e) {
      return "";
    }
  }

  try {
    if (window.__VQ_SCOPE_GUARD__) return;
    window.__VQ_SCOPE_GUARD__ = true;
    window.__vqScopeTarget = scopeTarget;
  } catch (e) {
    return;
  }

  var href, target;
  try {
    if (window.top !== window) return;
    var panelAddress = window.__VQ_PANEL_URL;
    if (typeof panelAddress !== "string" || panelAddress === "") return;
    href = String(window.location.href);
    var referrer = "";
    try {
      referrer = String(window.document.referrer || "");
    } catch (e) {
      referrer = "";
    }
    target = scopeTarget(panelAddress, href, referrer);
    if (!target) return;
  } catch (e) {
    return;
  }

  // Bounce count in session storage: at most three bounces less than 15 s apart.
  var counted = false;
  try {
    var now = Date.now();
    var n = 0;
    var stored = window.sessionStorage.getItem(BOUNCE_KEY);
    if (stored) {
      var record = JSON.parse(stored);
      if (record && typeof record === "object" && typeof record.t === "number" &&
          now - record.t < BOUNCE_WINDOW_MS && typeof record.n === "number") {
        n = record.n | 0;
      }
    }
    if (n >= BOUNCE_LIMIT) return;
    window.sessionStorage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
    counted = true;
  } catch (e) {
    counted = false;
  }
  if (counted) {
    try {
      window.location.replace(target);
    } catch (e) {}
    return;
  }

  // Without session storage the count travels in the address as `vqb`.
  try {
    var seen = 0;
    try {
      var found = /[?&]vqb=(\d+)/.exec(href);
      if (found) seen = Number(found[1]) | 0;
    } catch (e) {
      seen = 0;
    }
    if (seen >= ADDRESS_BOUNCE_LIMIT) return;
    var next = new URL(target);
    next.searchParams.set("vqb", String(seen + 1));
    window.location.replace(next.href);
  } catch (e) {}
})();
