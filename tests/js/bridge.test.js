// The desktop bridge page script, run in a stand-in window without a browser: node --test tests/js/
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

// The build writes its PLATFORM_DOMAIN setting into the script; these tests use the default one.
const SOURCE = fs.readFileSync(path.join(__dirname, "..", "..", "scripts", "desktop-bridge.js"), "utf8");
const SCRIPT = SOURCE.replace("@PLATFORM_DOMAIN@", "velka.ir");
const PANEL = "https://app.velka.ir/app/dbconsole?standalone=1&sv=1.1.0.12";
const ORIGIN = "https://app.velka.ir";
const NOW = 1_700_000_000_000;

function memoryStorage(items = {}) {
  const map = new Map(Object.entries(items));
  return {
    map,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => void map.set(k, String(v)),
  };
}

const throwingStorage = {
  getItem() { throw new Error("SecurityError"); },
  setItem() { throw new Error("SecurityError"); },
};

// A recording stand-in for the shell's script interface; `answers` maps command -> value or Error.
function standInShell(answers = {}) {
  const calls = [];
  const pending = [];
  return {
    calls,
    pending,
    invoke(name, args) {
      calls.push({ name, args });
      const answer = answers[name];
      if (answer === "pending") return new Promise((resolve) => pending.push(resolve));
      if (answer instanceof Error) return Promise.reject(answer.message);
      return Promise.resolve(answer === undefined ? null : answer);
    },
  };
}

// Builds a stand-in window and runs the script with it as the global object.
function load({
  href = ORIGIN + "/app/dbconsole",
  referrer = "",
  panel = PANEL,
  storage = memoryStorage(),
  shell,
  framed = false,
  now = NOW,
  runs = 1,
} = {}) {
  const listeners = [];
  const posted = [];
  const replaced = [];
  const win = {
    URL,
    location: {
      href,
      origin: (() => { try { return new URL(href).origin; } catch (e) { return "null"; } })(),
      replace: (to) => replaced.push(to),
    },
    document: { referrer },
    addEventListener: (type, fn) => { if (type === "message") listeners.push(fn); },
    postMessage: (data, targetOrigin) => posted.push({ to: "self", data, targetOrigin }),
  };
  Object.defineProperty(win, "sessionStorage", {
    get() { if (storage === "denied") throw new Error("SecurityError"); return storage; },
  });
  if (panel !== "absent") win.__VQ_PANEL_URL = panel;
  if (shell) win.__SHELL__ = shell;
  win.window = win;
  win.top = framed ? {} : win;
  const FixedDate = class extends Date {
    static now() { return now; }
  };
  win.Date = FixedDate;
  vm.createContext(win);
  for (let i = 0; i < runs; i++) vm.runInContext(SCRIPT, win);
  return { win, listeners, posted, replaced, storage };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

async function send(page, data, origin = ORIGIN, source) {
  for (const fn of page.listeners) fn({ data, origin, source });
  await settle();
  await settle();
}

function recordingSource() {
  const got = [];
  return { got, postMessage: (data, targetOrigin) => got.push({ data, targetOrigin }) };
}

test("the platform domain is left to the build, in one place", () => {
  assert.equal(SOURCE.split("@PLATFORM_DOMAIN@").length, 2);
  assert.match(SOURCE, /var PLATFORM_DOMAIN = "@PLATFORM_DOMAIN@";/);
  assert.doesNotMatch(SOURCE, /velka\.ir/);
});

test("scopeTarget decides where a window must go back to", () => {
  const { win } = load();
  const scopeTarget = win.__vqScopeTarget;
  assert.equal(typeof scopeTarget, "function");
  const cases = [
    // [panel, current, referrer, expected]
    [PANEL, ORIGIN + "/app/dbconsole", "", ""],
    [PANEL, ORIGIN + "/app/dbconsole/tables/x", "", ""],
    [PANEL, ORIGIN + "/app/dbconsole?x=1", "", ""],
    [PANEL, ORIGIN + "/app/dbconsolex", "", ""],
    [PANEL, ORIGIN + "/app/dbconsolex", ORIGIN + "/", PANEL],
    [PANEL, ORIGIN + "/", "", PANEL],
    [PANEL, ORIGIN, "", PANEL],
    [PANEL, ORIGIN + "/home", "", PANEL],
    [PANEL, ORIGIN + "/index.html", "", PANEL],
    [PANEL, ORIGIN + "/index.htm", "", PANEL],
    [PANEL, ORIGIN + "/Home", "", ""],
    [PANEL, ORIGIN + "/home/", "", ""],
    [PANEL, ORIGIN + "/?x=1#frag", "", PANEL],
    [PANEL, ORIGIN + "/?next=/app/x", "", ""],
    [PANEL, ORIGIN + "/?next", "", ""],
    [PANEL, ORIGIN + "/index.html?ticket=abc", "", ""],
    ...["auth", "next", "redirect", "share", "velka_sso", "signin", "login", "ticket"].map(
      (key) => [PANEL, ORIGIN + "/home?" + key + "=", "", ""]),
    [PANEL, ORIGIN + "/app/other", ORIGIN + "/", PANEL],
    [PANEL, ORIGIN + "/app/other", ORIGIN + "/home?x=1", PANEL],
    [PANEL, ORIGIN + "/app/other", ORIGIN, PANEL],
    [PANEL, ORIGIN + "/app/other", ORIGIN + "/app/dbconsole", ""],
    [PANEL, ORIGIN + "/app/other", "https://play.velka.ir/", ""],
    [PANEL, ORIGIN + "/app/other", ORIGIN + ":8443/", ""],
    [PANEL, ORIGIN + "/app/other", "not an address", ""],
    [PANEL, ORIGIN + "/app/other", "", ""],
    [PANEL, "https://play.velka.ir/", "", ""],
    [PANEL, ORIGIN + ":8443/", "", ""],
    [PANEL, "http://app.velka.ir/", "", ""],
    [PANEL, "about:blank", "", ""],
    [PANEL, "blob:" + ORIGIN + "/uuid", ORIGIN + "/", ""],
    // Origins compare by scheme, host and port, so opaque ones ("null") are not all foreign.
    ["file:///app/dbconsole", "file:///", "", "file:///app/dbconsole"],
    ["file:///app/dbconsole", "file:///app/other", "file:///home", "file:///app/dbconsole"],
    ["file:///app/dbconsole", "https://app.velka.ir/", "", ""],
    [PANEL, "not an address", "", ""],
    [ORIGIN + "/app/browser", ORIGIN + "/", "", ""],
    [ORIGIN + "/app/browser?x=1", ORIGIN + "/home", "", ""],
    [ORIGIN + "/app/browser/sub", ORIGIN + "/", "", ""],
    [ORIGIN + "/", ORIGIN + "/", "", ""],
    [ORIGIN + "/app/", ORIGIN + "/", "", ""],
    [ORIGIN + "/app", ORIGIN + "/", "", ""],
    ["", ORIGIN + "/", "", ""],
    ["not an address", ORIGIN + "/", "", ""],
    // The panel address comes back as the URL parser writes it.
    ["HTTPS://APP.velka.ir:443/app/dbconsole?x=1", ORIGIN + "/", "", ORIGIN + "/app/dbconsole?x=1"],
    [ORIGIN + ":8443/app/dbconsole", ORIGIN + ":8443/", "", ORIGIN + ":8443/app/dbconsole"],
  ];
  for (const [panel, current, referrer, expected] of cases) {
    assert.equal(scopeTarget(panel, current, referrer), expected, `${panel} | ${current} | ${referrer}`);
  }
});

test("the guard sends a launcher page back to the panel and records the bounce", () => {
  for (const href of [ORIGIN + "/", ORIGIN + "/home", ORIGIN + "/index.html"]) {
    const page = load({ href });
    assert.deepEqual(page.replaced, [PANEL], href);
    assert.equal(page.storage.map.get("velka.scope.bounce"), `{"n":1,"t":${NOW}}`);
  }
});

test("the guard counts bounces less than 15 s apart and stops after three", () => {
  const cases = [
    // [stored record, navigates, record afterwards]
    [`{"n":3,"t":${NOW - 1000}}`, false, `{"n":3,"t":${NOW - 1000}}`],
    [`{"n":3,"t":${NOW - 15000}}`, true, `{"n":1,"t":${NOW}}`],
    [`{"n":2,"t":${NOW - 14999}}`, true, `{"n":3,"t":${NOW}}`],
    [`{"n":1,"t":${NOW}}`, true, `{"n":2,"t":${NOW}}`],
    [`{"n":2.9,"t":${NOW}}`, true, `{"n":3,"t":${NOW}}`],
    [`{"n":4294967298,"t":${NOW}}`, true, `{"n":3,"t":${NOW}}`],  // wraps to 2
    [`{"n":"3","t":${NOW}}`, true, `{"n":1,"t":${NOW}}`],
    [`{"n":3,"t":"${NOW}"}`, true, `{"n":1,"t":${NOW}}`],
    [`[3]`, true, `{"n":1,"t":${NOW}}`],
    [`null`, true, `{"n":1,"t":${NOW}}`],
    [``, true, `{"n":1,"t":${NOW}}`],
  ];
  for (const [stored, navigates, after] of cases) {
    const storage = memoryStorage({ "velka.scope.bounce": stored });
    const page = load({ href: ORIGIN + "/", storage });
    assert.deepEqual(page.replaced, navigates ? [PANEL] : [], stored);
    assert.equal(storage.map.get("velka.scope.bounce"), after, stored);
  }
});

test("without session storage the bounce count travels in the address", () => {
  const cases = [
    // [storage, current address, where it goes (null: stays)]
    [throwingStorage, ORIGIN + "/", PANEL + "&vqb=1"],
    ["denied", ORIGIN + "/", PANEL + "&vqb=1"],
    [throwingStorage, ORIGIN + "/?vqb=1", PANEL + "&vqb=2"],
    [throwingStorage, ORIGIN + "/home?a=1&vqb=1", PANEL + "&vqb=2"],
    [throwingStorage, ORIGIN + "/?vqb=2", null],
    [throwingStorage, ORIGIN + "/?vqb=17", null],
    [throwingStorage, ORIGIN + "/?vqb=&vqb=2", null],
    [throwingStorage, ORIGIN + "/?xvqb=5", PANEL + "&vqb=1"],
    // A stored record that is not JSON counts as storage that failed.
    [memoryStorage({ "velka.scope.bounce": "{broken" }), ORIGIN + "/", PANEL + "&vqb=1"],
  ];
  for (const [storage, href, expected] of cases) {
    const page = load({ href, storage });
    assert.deepEqual(page.replaced, expected === null ? [] : [expected], href);
  }
  // An earlier vqb in the panel address is replaced, not repeated.
  const page = load({ href: ORIGIN + "/?vqb=1", storage: throwingStorage, panel: ORIGIN + "/app/dbconsole?vqb=9&a=b c" });
  assert.deepEqual(page.replaced, [ORIGIN + "/app/dbconsole?vqb=2&a=b+c"]);
});

test("the guard leaves frames, own panel pages and windows without a panel address alone", () => {
  const cases = [
    { href: ORIGIN + "/", framed: true },
    { href: ORIGIN + "/", panel: "absent" },
    { href: ORIGIN + "/", panel: "" },
    { href: ORIGIN + "/", panel: 42 },
    { href: ORIGIN + "/app/dbconsole/x" },
    { href: ORIGIN + "/?next=/app/dbconsole" },
  ];
  for (const options of cases) {
    const storage = memoryStorage();
    const page = load({ ...options, storage });
    assert.deepEqual(page.replaced, [], JSON.stringify(options));
    assert.equal(storage.map.size, 0);
    assert.equal(typeof page.win.__vqScopeTarget, "function");
    assert.equal(page.win.__VQ_SCOPE_GUARD__, true);
  }
});

test("running the script twice installs one listener and one guard", async () => {
  const shell = standInShell({ tts_available: true });
  const page = load({ href: ORIGIN + "/", shell, runs: 2 });
  assert.equal(page.listeners.length, 1);
  assert.deepEqual(page.replaced, [PANEL]);
  assert.equal(page.win.__VELKA_DESKTOP__, true);
  assert.equal(page.win.__VELKA_DESKTOP_BRIDGE_INSTALLED__, true);
  const source = recordingSource();
  await send(page, { type: "velka.tts.ping" }, ORIGIN, source);
  assert.equal(source.got.length, 1);
});

test("only trusted origins reach the shell", async () => {
  const trusted = [ORIGIN, "https://velka.ir", "https://a.b.velka.ir", "http://play.velka.ir:8080",
    "http://localhost:5173", "https://localhost", "http://127.0.0.1:9", "https://own.example"];
  const untrusted = ["https://evilvelka.ir", "https://velka.ir.evil.example", "https://evil.example",
    "null", "", "http://127.0.0.2", "http://localhost.evil.example"];
  for (const origin of [...trusted, ...untrusted]) {
    const shell = standInShell({ tts_available: true });
    const page = load({ href: "https://own.example/app/dbconsole", shell });
    await send(page, { type: "velka.tts.speak", text: "salam" }, origin);
    const expected = trusted.includes(origin) ? ["tts_available", "tts_speak"] : [];
    assert.deepEqual(shell.calls.map((c) => c.name), expected, origin);
  }
});

test("speak messages are cut, trimmed and defaulted", async () => {
  const long = " ".repeat(30) + "x".repeat(420);
  const cases = [
    // [message fields, expected tts_speak arguments]
    [{ text: long }, { text: "x".repeat(370), lang: "fa-IR", rate: 1 }],
    [{ text: "  salam \n", lang: "en-US", rate: 2 }, { text: "salam", lang: "en-US", rate: 2 }],
    [{ text: "a", rate: 2.5 }, { text: "a", lang: "fa-IR", rate: 1 }],
    [{ text: "a", rate: 0 }, { text: "a", lang: "fa-IR", rate: 1 }],
    [{ text: "a", rate: -1 }, { text: "a", lang: "fa-IR", rate: 1 }],
    [{ text: "a", rate: "1.5" }, { text: "a", lang: "fa-IR", rate: 1 }],
    [{ text: "a", rate: NaN }, { text: "a", lang: "fa-IR", rate: 1 }],
    [{ text: "a", rate: 0.5 }, { text: "a", lang: "fa-IR", rate: 0.5 }],
    [{ text: "a", lang: "" }, { text: "a", lang: "", rate: 1 }],
    [{ text: "a", lang: 7 }, { text: "a", lang: "fa-IR", rate: 1 }],
    [{ text: "سلام دنیا" }, { text: "سلام دنیا", lang: "fa-IR", rate: 1 }],
  ];
  for (const [fields, expected] of cases) {
    const shell = standInShell({ tts_available: true });
    const page = load({ shell });
    await send(page, { type: "velka.tts.speak", ...fields });
    assert.equal(shell.calls.length, 2, JSON.stringify(fields));
    assert.deepEqual({ ...shell.calls[1].args }, expected, JSON.stringify(fields));
  }
});

test("speak messages without text ask the shell nothing", async () => {
  for (const text of ["", "   \n\t ", undefined, 42, null, ["a"]]) {
    const shell = standInShell({ tts_available: true });
    const page = load({ shell });
    await send(page, { type: "velka.tts.speak", text });
    assert.deepEqual(shell.calls, [], String(text));
  }
});

test("other messages are ignored", async () => {
  const shell = standInShell({ tts_available: true });
  const page = load({ shell });
  for (const data of [null, 0, "velka.tts.ping", { type: 5 }, { type: "velka.ttsping" },
    { type: "other.velka.tts.ping" }, { type: "velka.tts.unknown" }]) {
    await send(page, data);
  }
  assert.deepEqual(shell.calls, []);
});

test("pings get one pong each, sent to the sender; the shell is asked once", async () => {
  const shell = standInShell({ tts_available: true });
  const page = load({ shell });
  const source = recordingSource();
  await send(page, { type: "velka.tts.ping" }, "http://localhost:3000", source);
  await send(page, { type: "velka.tts.ping" }, "http://localhost:3000", source);
  assert.deepEqual(source.got.map((p) => ({ ...p, data: { ...p.data } })), [
    { data: { type: "velka.tts.pong" }, targetOrigin: "http://localhost:3000" },
    { data: { type: "velka.tts.pong" }, targetOrigin: "http://localhost:3000" },
  ]);
  // Without a source the pong goes to the window itself.
  await send(page, { type: "velka.tts.ping" }, ORIGIN);
  assert.equal(page.posted.length, 1);
  assert.equal(page.posted[0].targetOrigin, ORIGIN);
  assert.deepEqual(shell.calls.map((c) => c.name), ["tts_available"]);
});

test("a pong to an opaque origin is posted to any origin", async () => {
  const shell = standInShell({ tts_available: true });
  const page = load({ shell, href: "about:blank" });
  const source = recordingSource();
  await send(page, { type: "velka.tts.ping" }, "null", source);
  assert.equal(source.got.length, 1);
  assert.equal(source.got[0].targetOrigin, "*");
});

test("stop is sent only once native speech is known to exist", async () => {
  const shell = standInShell({ tts_available: true });
  const page = load({ shell });
  await send(page, { type: "velka.tts.stop" });
  assert.deepEqual(shell.calls, []);
  await send(page, { type: "velka.tts.ping" });
  await send(page, { type: "velka.tts.stop" });
  assert.deepEqual(shell.calls.map((c) => c.name), ["tts_available", "tts_stop"]);
  assert.deepEqual({ ...shell.calls[1].args }, {});
});

test("missing or refused native speech: no pong, no speech, asked once", async () => {
  const variants = [
    { shell: standInShell({ tts_available: new Error("Command tts_available not allowed by ACL") }) },
    { shell: standInShell({ tts_available: false }) },
    { shell: { invoke: "not a function" } },
    { shell: { invoke() { throw new Error("boom"); } } },
    { shell: { invoke() { return 5; } } },
    {},
  ];
  for (const variant of variants) {
    const page = load(variant);
    const source = recordingSource();
    await send(page, { type: "velka.tts.ping" }, ORIGIN, source);
    await send(page, { type: "velka.tts.speak", text: "salam" }, ORIGIN, source);
    await send(page, { type: "velka.tts.stop" }, ORIGIN, source);
    await send(page, { type: "velka.tts.ping" }, ORIGIN, source);
    assert.deepEqual(source.got, []);
    assert.deepEqual(page.posted, []);
    if (variant.shell && variant.shell.calls) {
      assert.deepEqual(variant.shell.calls.map((c) => c.name), ["tts_available"]);
    }
  }
});

test("requests while the first question is pending count as no native speech", async () => {
  const shell = standInShell({ tts_available: "pending" });
  const page = load({ shell });
  const source = recordingSource();
  await send(page, { type: "velka.tts.ping" }, ORIGIN, source);
  await send(page, { type: "velka.tts.speak", text: "dropped" });
  await send(page, { type: "velka.tts.ping" }, ORIGIN, source);
  assert.equal(source.got.length, 0);
  shell.pending[0](true);
  await settle();
  await settle();
  assert.equal(source.got.length, 1);
  assert.deepEqual(shell.calls.map((c) => c.name), ["tts_available"]);
});

test("rejected speech calls stay inside the script", async () => {
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on("unhandledRejection", onUnhandled);
  try {
    const shell = standInShell({ tts_available: true, tts_speak: new Error("no tts backend"),
      tts_stop: new Error("refused") });
    const page = load({ shell });
    await send(page, { type: "velka.tts.speak", text: "salam" });
    await send(page, { type: "velka.tts.stop" });
    await settle();
    assert.deepEqual(shell.calls.map((c) => c.name), ["tts_available", "tts_speak", "tts_stop"]);
    assert.deepEqual(unhandled, []);
  } finally {
    process.off("unhandledRejection", onUnhandled);
  }
});
