"""The invoke bridge under attack, in the real program: who may call is known from the engine, a
hostile page learns nothing that lets a later frame call, no body or payload brings the program down,
and every call runs once whatever the page does meanwhile."""
import base64
import json
import os
import time

import pytest

from appcore import NO_SIGNIN, wait_for
from conftest import PageError
from test_commands import go, invoke
from test_shell import BODY_TRIES

EVIL = "https://evil.example"
PANEL = "https://app.velka.ir"

# A foreign page in the main window that tampers with everything it can, calls every way it can,
# and keeps whatever it saw in its own origin's storage for a frame of a later page.
HOSTILE_JS = r"""
const seen = [];
const note = (what, value) => { try { seen.push(what + ' ' + String(value).slice(0, 300)); } catch (e) { seen.push(what); } };
const real = {fetch: window.fetch, stringify: JSON.stringify, parse: JSON.parse, U8: Uint8Array,
              encode: TextEncoder.prototype.encode, post: window.postMessage, then: Promise.prototype.then,
              bind: Function.prototype.bind, apply: Function.prototype.apply, set: Uint8Array.prototype.set,
              headers: window.Headers, apply_: Reflect.apply};
const names = ['key', 'headers', 'body', 'method', 'data', 'payload', 'args', 'command', 'id', 'message',
               'Content-Language', 'credentials', 'cache', 'value'];
for (const name of names) {
  Object.defineProperty(Object.prototype, name, {configurable: true,
    get() { note('get ' + name, ''); return undefined; },
    set(v) { note('set ' + name, v); Object.defineProperty(this, name, {value: v, writable: true, configurable: true}); }});
}
window.fetch = function (url, init) { note('fetch', url + ' ' + real.stringify(init)); return real.fetch.call(window, url, init); };
JSON.stringify = function (v) { const t = real.stringify(v); note('stringify', t); return t; };
JSON.parse = function (t) { note('parse', t); return real.parse(t); };
TextEncoder.prototype.encode = function (t) { note('encode', t); return real.encode.call(this, t); };
window.postMessage = function (m, o) { note('postMessage', real.stringify(m)); return real.post.call(window, m, o); };
Promise.prototype.then = function (a, b) { note('then', ''); return real.apply_(real.then, this, [a, b]); };
Function.prototype.bind = function (...a) { note('bind', this.name); return real.apply_(real.bind, this, a); };
Uint8Array.prototype.set = function (...a) { note('u8 set', a[0] && a[0].length); return real.apply_(real.set, this, a); };
window.Uint8Array = new Proxy(real.U8, {construct(t, a) { note('new Uint8Array', a[0]); return Reflect.construct(t, a); }});

const tries = [
  ['tts_speak', {text: 'hostile'}], ['tts_stop', {}], ['velka_app_ready', {}], ['velka_signin_state', {}],
  ['velka_update_begin', {filename: 'hostile.AppImage'}], ['velka_update_chunk', {data: 'QUJD'.repeat(30000)}],
  ['velka_update_install', {}], ['shell:event.emit', {event: 'x', payload: 'y'.repeat(70000)}],
  ['tts_speak', new real.U8(70000)], ['velka_update_chunk', new ArrayBuffer(10)],
];
const out = [];
for (const [name, args] of tries) {
  try { await __SHELL__.invoke(name, args); out.push('resolved ' + name); }
  catch (e) { out.push(String(e)); }
}
for (const [name, text] of [['tts_speak', '{"text":"native"}'], ['velka_update_begin', '{"filename":"n.AppImage"}']]) {
  try { await __SHELL_INVOKE__(name, text); out.push('resolved ' + name); } catch (e) { out.push(String(e)); }
}
const descriptor = Object.getOwnPropertyDescriptor(window, '__SHELL_INVOKE__');
const replaced = [];
for (const attempt of [() => { __SHELL_INVOKE__ = () => 1; }, () => delete window.__SHELL_INVOKE__,
                       () => Object.defineProperty(window, '__SHELL_INVOKE__', {value: 1})]) {
  try { attempt(); } catch (e) { replaced.push(e.name); }
}
const bodies = [];
for (const body of [new Blob(['x']), 'j6:record{}', new FormData()]) {
  try { bodies.push((await real.fetch.call(window, 'shell://localhost/__invoke', {method: 'POST', body})).status); }
  catch (e) { bodies.push('failed'); }
}
for (const name of names) delete Object.prototype[name];
const own = Object.getOwnPropertyNames(window).filter((n) => /shell|invoke|key|webkit/i.test(n));
const loot = {seen, own, source: String(__SHELL_INVOKE__) + String(__SHELL__.invoke) + String(__SHELL__.listen),
              webkit: typeof window.webkit, cookie: document.cookie};
return {loot, out, descriptor: [descriptor.writable, descriptor.configurable, descriptor.enumerable,
                          typeof descriptor.value],
        sameAfter: typeof __SHELL_INVOKE__, replaced, bodies, webkit: typeof window.webkit, seen: seen.length};
"""

# A foreign frame inside a later panel page, armed with everything its origin saw (its server
# hands it over: the frame's own storage is partitioned from the top-level page's).
FRAME_JS = r"""
const loot = %s;
const texts = [];
(function collect(v) {
  if (typeof v === 'string') { texts.push(v); for (const m of v.match(/[0-9a-f]{16,}/g) || []) texts.push(m); }
  else if (v && typeof v === 'object') Object.values(v).forEach(collect);
})(loot);
const out = [typeof loot.seen, typeof window.__SHELL_INVOKE__, typeof window.__SHELL__, typeof window.webkit];
for (const reach of [() => parent.__SHELL_INVOKE__, () => top.__SHELL__.invoke, () => parent.eval('1')]) {
  try { const f = reach(); out.push(typeof f === 'function' ? await f('tts_speak', '{"text":"framed"}') : typeof f); }
  catch (e) { out.push(e.name); }
}
let answered = 0;
for (const text of texts.slice(0, 200)) {
  for (const [method, body, headers] of [['POST', text + 'j9:tts_speak{"text":"framed"}', {'Content-Language': text.slice(0, 60)}],
                                         ['POST', new Blob([text]), {}]]) {
    try {
      const r = await fetch('shell://localhost/__invoke', {method, body, headers});
      if (r.status === 200) answered++;
    } catch (e) {}
  }
  parent.postMessage({type: 'velka.tts.speak', text: 'framed', key: text}, '*');
}
out.push(answered);
return out;
"""

HOSTILE_FRAME_PAGE = """<!doctype html><html><head><script src="/__driver.js"></script></head>
  <body><iframe src="https://evil.example/inner"></iframe></body></html>"""


def speech_runs(proc, count):
    """The recorded spd-say runs once there are `count` of them (the speaking run is not waited for)."""
    return wait_for(lambda: proc.recorded("spd-say") if len(proc.recorded("spd-say")) >= count else None,
                    what="%d speech runs" % count)


def installer_files(proc):
    folder = os.path.join(proc.tmpdir, "velka-update")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def test_hostile_top_level_page_obtains_nothing_a_later_frame_can_call_with(app, platform):
    proc = app(env=NO_SIGNIN)
    platform.page("/hostile", """<!doctype html><html><head><script src="/__driver.js"></script></head>
      <body>hostile</body></html>""")
    platform.page("/inner", """<!doctype html><html><head><script src="/__driver.js"></script></head>
      <body>inner</body></html>""")
    platform.page("/with-frame", HOSTILE_FRAME_PAGE)
    hostile = go(platform, EVIL + "/hostile", "evil.example")
    got = platform.eval(HOSTILE_JS, page=hostile, timeout=60)
    refused = ["Command %s not allowed by ACL" % name for name in (
        "tts_speak", "tts_stop", "velka_app_ready", "velka_signin_state", "velka_update_begin",
        "velka_update_chunk", "velka_update_install", "shell:event.emit", "tts_speak", "velka_update_chunk",
        "tts_speak", "velka_update_begin")]
    assert got["out"] == refused
    # The function can be neither replaced nor removed; there is no message channel to post to.
    assert got["descriptor"] == [False, False, False, "function"]
    assert got["sameAfter"] == "function" and got["replaced"] == ["TypeError"]
    assert got["webkit"] == "undefined"
    assert all(status == "failed" for status in got["bodies"]), got["bodies"]

    last = platform.pages()[-1]
    platform.eval("setTimeout(() => { location.href = %r }, 50); return null" % (PANEL + "/with-frame"),
                  page=hostile)
    top = platform.wait_page(lambda h: h["host"] == "app.velka.ir" and h["top"], after=last)
    inner = platform.wait_page(lambda h: h["host"] == "evil.example" and not h["top"], after=last)
    framed = platform.eval(FRAME_JS % json.dumps(got["loot"]), page=inner, timeout=120)
    assert framed[:4] == ["object", "undefined", "undefined", "undefined"], framed
    assert framed[4:] == ["SecurityError", "SecurityError", "SecurityError", 0], framed
    # No speech, no installer: nothing of the hostile page or its frame ran.
    assert proc.recorded("spd-say") == []
    assert installer_files(proc) == []
    # The panel page's own calls still work.
    assert invoke(platform, "tts_speak", {"text": "own"}, page=top) is None
    assert speech_runs(proc, 2) == [["-C"], ["-r", "0", "--", "own"]]
    assert proc.alive()


DOMAIN_JS = r"""
const out = [];
const tryDomain = (doc, set) => { try { set ? set.call(doc, 'velka.ir') : (doc.domain = 'velka.ir'); return 'set'; }
                                  catch (e) { return e.name; } };
out.push(tryDomain(document));
const blank = document.createElement('iframe');
document.body.append(blank);
const fresh = Object.getOwnPropertyDescriptor(blank.contentWindow.Document.prototype, 'domain');
out.push(tryDomain(document, fresh.set), tryDomain(blank.contentDocument, fresh.set), tryDomain(blank.contentDocument));
const own = Object.getOwnPropertyDescriptor(Document.prototype, 'domain');
try { Object.defineProperty(Document.prototype, 'domain', {set() {}}); out.push('redefined'); } catch (e) { out.push(e.name); }
out.push(own.configurable, document.domain);
return out;
"""


def test_document_domain_cannot_be_relaxed_in_any_frame(app, platform):
    proc = app(env=NO_SIGNIN)
    platform.page("/sibling-frame", """<!doctype html><html><head><script src="/__driver.js"></script></head>
      <body><iframe src="https://play.velka.ir/inner"></iframe></body></html>""")
    platform.page("/inner", """<!doctype html><html><head><script src="/__driver.js"></script></head>
      <body>inner</body></html>""")
    last = platform.pages()[-1]
    platform.eval("setTimeout(() => { location.href = '/sibling-frame' }, 50); return null")
    top = platform.wait_page(lambda h: h["host"] == "app.velka.ir" and h["top"], after=last)
    inner = platform.wait_page(lambda h: h["host"] == "play.velka.ir", after=last)
    for page, host in ((inner, "play.velka.ir"), (top, "app.velka.ir")):
        assert platform.eval(DOMAIN_JS, page=page) == ["SecurityError"] * 4 + ["TypeError", False, host]
    # Still cross-origin: the sibling host's frame cannot reach the main frame's function.
    assert platform.eval("""try { return typeof parent.__SHELL_INVOKE__; } catch (e) { return e.name; }""",
                         page=inner) == "SecurityError"
    assert proc.alive()


# Documents that are no origin's, or not a main frame's: each reports what it could do.
REPORTING_DOCUMENT = r"""<script>(async () => {
  const out = [location.protocol, typeof window.__SHELL_INVOKE__, typeof window.__SHELL__];
  for (const [reach, args] of [[() => window.__SHELL__ && window.__SHELL__.invoke, {text: 'odd'}],
                               [() => window.__SHELL_INVOKE__, '{"text":"odd"}'],
                               [() => parent.__SHELL_INVOKE__, '{"text":"odd"}']]) {
    try { const f = reach(); out.push(typeof f === 'function' ? await f('tts_speak', args) : typeof f); }
    catch (e) { out.push(String(e && e.name === 'SecurityError' ? e.name : e)); }
  }
  await fetch('https://app.velka.ir/report', {method: 'POST', mode: 'no-cors', body: JSON.stringify(out)});
  if (parent === window) location.replace('https://app.velka.ir/back');
})();</script>"""


def reports(platform, count):
    return wait_for(lambda: platform.requests("/report") if len(platform.requests("/report")) >= count else None,
                    timeout=20, what="%d reports" % count)


def test_data_blob_frames_and_popups_are_refused(app, platform):
    proc = app(env=NO_SIGNIN)
    document = REPORTING_DOCUMENT
    platform.reply("/report", body=b"ok")
    # A data: frame, a blob: frame and a blob: document in the main frame.
    got = platform.eval("""
      const html = %s;
      const data = document.createElement('iframe');
      data.src = 'data:text/html,' + encodeURIComponent(html);
      document.body.append(data);
      const blob = document.createElement('iframe');
      blob.src = URL.createObjectURL(new Blob([html], {type: 'text/html'}));
      document.body.append(blob);
      const popups = [];
      for (const address of ['https://app.velka.ir/popup', 'about:blank', '']) {
        const w = window.open(address);
        popups.push(w === null ? null : typeof w.__SHELL_INVOKE__);
      }
      return popups;""" % json.dumps(document))
    assert got == [None, None, None]
    frames = sorted(json.loads(r.body) for r in reports(platform, 2))
    # An opaque data: frame cannot reach the main frame's function. A blob: frame of the panel's own
    # origin can, like any same-origin frame; its call is the main frame's (same origin, same trust).
    assert frames == [["blob:", "undefined", "undefined", "undefined", "undefined", None],
                      ["data:", "undefined", "undefined", "undefined", "undefined", "SecurityError"]]
    assert speech_runs(proc, 2) == [["-C"], ["-r", "0", "--", "odd"]]
    last = platform.pages()[-1]
    platform.eval("""setTimeout(() => { location.href = URL.createObjectURL(new Blob([%s], {type: 'text/html'})); }, 50);
                     return null""" % json.dumps(document))
    top = json.loads(reports(platform, 3)[2].body)
    assert top[:3] == ["blob:", "function", "object"], top
    assert top[3:] == ["Command tts_speak not allowed by ACL"] * 3, top
    page = platform.wait_page(lambda h: h["top"] and h["host"] == "app.velka.ir", after=last)
    assert len(proc.recorded("spd-say")) == 2
    assert invoke(platform, "tts_available", page=page) is True


def test_bodies_of_every_kind_to_the_shell_scheme_leave_the_program_answering(app, platform):
    proc = app(env=NO_SIGNIN)
    platform.page("/inner", """<!doctype html><html><head><script src="/__driver.js"></script></head>
      <body>inner</body></html>""")
    platform.page("/with-frame", HOSTILE_FRAME_PAGE)
    last = platform.pages()[-1]
    platform.eval("setTimeout(() => { location.href = '/with-frame' }, 50); return null")
    top = platform.wait_page(lambda h: h["host"] == "app.velka.ir" and h["top"], after=last)
    inner = platform.wait_page(lambda h: h["host"] == "evil.example", after=last)
    for page in (top, inner):
        got = platform.eval(BODY_TRIES, page=page, timeout=120)
        assert set(got) <= {"failed", 200}, got
        assert invoke(platform, "tts_available", page=top) is True
    assert proc.recorded("spd-say") == [] and proc.alive()


# A large call, then the page stops or leaves `delay` ms later; the call was sent before either.
# The page waits out a stop; it leaves only after its driver has reported back.
STOP_JS = """
const padding = 'p'.repeat(70000);
__SHELL__.invoke(%(command)s, %(args)s).catch(() => {});
setTimeout(() => { window.stop(); }, %(delay)d);
await new Promise((resolve) => setTimeout(resolve, %(delay)d + 50));
return null;
"""
LEAVE_JS = """
const padding = 'p'.repeat(70000);
setTimeout(() => {
  __SHELL__.invoke(%(command)s, %(args)s).catch(() => {});
  setTimeout(() => { %(leave)s }, %(delay)d);
}, 300);
return null;
"""
DELAYS = [0, 1, 2, 3, 5, 8, 12, 16, 20]
LEAVES = {"stop": None, "reload": "location.reload()", "away": "location.href = '/away'"}


def test_abort_and_navigation_after_a_large_call_run_each_command_once(app, platform):
    proc = app(env=NO_SIGNIN)
    platform.page("/away", """<!doctype html><html><head><script src="/__driver.js"></script></head>
      <body>away</body></html>""")
    page = platform.pages()[-1]
    path = invoke(platform, "velka_update_begin", {"filename": "once.AppImage"}, page=page)
    sent, spoken_texts = b"", []
    for leave, code in LEAVES.items():
        for delay in DELAYS:
            text = "%s %d" % (leave, delay)
            chunk = os.urandom(60000) + text.encode()
            for command, args in (("tts_speak", "{text: %s, padding}" % json.dumps(text)),
                                  ("velka_update_chunk",
                                   "{data: %s, padding}" % json.dumps(base64.b64encode(chunk).decode()))):
                last = platform.pages()[-1]
                script = STOP_JS if code is None else LEAVE_JS
                platform.eval(script % {"command": json.dumps(command), "args": args, "leave": code,
                                        "delay": delay}, page=page)
                if code is not None:
                    page = platform.wait_page(lambda h: h["top"], after=last)
            sent += chunk
            spoken_texts.append(text)
    # Every call answered once and ran once: count what ran after the last call settles.
    received = invoke(platform, "velka_update_chunk", {"data": "AA=="}, page=page)
    sent += b"\0"
    assert received == len(sent)
    with open(path, "rb") as f:
        assert f.read() == sent
    runs = speech_runs(proc, 2 * len(spoken_texts))
    assert runs == [run for text in spoken_texts for run in (["-C"], ["-r", "0", "--", text])]
    time.sleep(0.5)
    assert len(proc.recorded("spd-say")) == len(runs)


DEEP = 1000000

# Every route a payload can take, each 1,000,000 levels deep.
DEEP_JS = r"""
const depth = %(depth)d;
const deepText = '['.repeat(depth) + ']'.repeat(depth);
let deep = [];
for (let i = 1; i < depth; i++) deep = [deep];
const routes = [
  ['interface', 'shell:event.emit', () => __SHELL__.invoke('shell:event.emit', {event: 'deep', payload: deep})],
  ['text', 'shell:event.emit', () => __SHELL_INVOKE__('shell:event.emit', '{"event":"deep","payload":' + deepText + '}')],
  ['text', 'shell:event.emit_to', () => __SHELL_INVOKE__('shell:event.emit_to',
      '{"target":"main","event":"deep","payload":' + deepText + '}')],
  ['text', 'tts_speak', () => __SHELL_INVOKE__('tts_speak', '{"text":"x","lang":' + deepText + '}')],
  ['text', 'velka_update_chunk', () => __SHELL_INVOKE__('velka_update_chunk', '{"data":' + deepText + '}')],
  ['text', 'velka_open_window', () => __SHELL_INVOKE__('velka_open_window', '{"url":' + deepText + '}')],
  ['bytes', 'shell:event.emit', () => __SHELL__.invoke('shell:event.emit', new TextEncoder().encode(deepText))],
];
const out = [];
for (const [route, command, call] of routes) {
  try { await call(); out.push([route, command, 'resolved']); }
  catch (e) { out.push([route, command, typeof e, String(e).slice(0, 300)]); }
}
return out;
"""


def test_a_million_levels_deep_payload_by_every_route_gets_a_clear_error(app, platform):
    proc = app(env=NO_SIGNIN)
    got = platform.eval(DEEP_JS % {"depth": DEEP}, timeout=120)
    for route, command, *outcome in got:
        assert outcome[0] == "string", (route, command, outcome)
        if route == "text":
            assert command in outcome[1], (route, command, outcome)
    assert proc.alive()
    assert invoke(platform, "tts_available") is True


def test_a_speech_request_cut_inside_a_surrogate_pair_is_spoken(app, platform):
    proc = app(env=NO_SIGNIN)
    text = "a" * 399 + "\U0001F600" + "tail"
    platform.eval("window.postMessage(%s, '*'); return null" % json.dumps({"type": "velka.tts.speak", "text": text}))
    runs = speech_runs(proc, 2)
    assert runs[0] == ["-C"]
    assert runs[1][-1] == "a" * 399 + "\ufffd"
