"""Self-update: the page streams an installer in base64 chunks, every listening window follows the
progress event, the installer starts by its kind and the application exits for it."""
import json
import os
import stat
import time

from appcore import NO_SIGNIN, wait_for
from test_window_commands import invoke, refusal

# Page helpers: fetch the installer over the page's own connection and stream it in chunks.
STREAM_JS = """
const bytes = new Uint8Array(await (await fetch(%(src)s, {cache: 'no-store'})).arrayBuffer());
const toBase64 = (part) => {
  let text = '';
  for (let i = 0; i < part.length; i += 0x8000) text += String.fromCharCode.apply(null, part.subarray(i, i + 0x8000));
  return btoa(text);
};
const path = await __SHELL__.invoke('velka_update_begin', %(begin)s);
const answers = [];
for (let at = 0; at < bytes.length; at += %(chunk)d) {
  answers.push(await __SHELL__.invoke('velka_update_chunk', {data: toBase64(bytes.subarray(at, at + %(chunk)d))}));
}
return {path, answers};
"""

LISTEN_JS = """
window.__progress = [];
await __SHELL__.listen('velka://update-progress', (e) => window.__progress.push([e.event, e.payload]));
return null;
"""


def stream(platform, content, filename, chunk, total=None, page=None):
    platform.reply("/downloads/installer.bin", body=content,
                   headers={"Content-Type": "application/octet-stream"})
    begin = {"filename": filename}
    if total is not None:
        begin["total"] = total
    return platform.eval(STREAM_JS % {"src": json.dumps("/downloads/installer.bin"),
                                      "begin": json.dumps(begin), "chunk": chunk}, page=page, timeout=120)


def recording_installer(size):
    """A shell script that records its run, padded with comment lines to `size` bytes."""
    head = (b"#!/bin/sh\n"
            b"printf '{\"argc\": %d, \"args\": \"%s\"}\\n' \"$#\" \"$*\" >> \"$VELKA_TEST_RECORD_DIR/installer.jsonl\"\n"
            b"exit 0\n")
    line = b"# " + bytes(range(0x30, 0x7b)) + b"\n"
    body = bytearray(head)
    while len(body) < size:
        body += line
    return bytes(body[:size - 1]) + b"\n"


def expected_events(total, chunk, announced):
    events, received = [], 0
    while received < total:
        received = min(total, received + chunk)
        percent = -1 if not announced else min(100, int(received / announced * 100 + 0.5))
        events.append({"received": received, "total": announced or 0, "percent": percent})
    return events


def test_appimage_streams_to_every_listener_starts_and_the_app_exits(app, platform):
    proc = app(env=NO_SIGNIN)
    main = platform.pages()[0]
    assert invoke(platform, "velka_open_window",
                  {"url": "https://app.velka.ir/app/dbconsole?watch=1", "label": "velka-battle-w"}) is None
    watcher = platform.wait_page(lambda h: "watch=1" in h["href"], after=main)
    for page in (main, watcher):
        platform.eval(LISTEN_JS, page=page)

    content = recording_installer(3 * 1024 * 1024 + 12345)
    chunk = 512 * 1024
    result = stream(platform, content, "C:\\Downloads\\Velka Desktop (x86_64).AppImage", chunk,
                    total=len(content), page=main)
    directory = os.path.join(proc.tmpdir, "velka-update")
    path = os.path.join(directory, "VelkaDesktopx86_64.AppImage")
    assert result["path"] == path
    assert result["answers"] == [e["received"] for e in expected_events(len(content), chunk, len(content))]
    assert stat.S_IMODE(os.lstat(directory).st_mode) == 0o700
    with open(path, "rb") as f:
        assert f.read() == content

    want = [["velka://update-progress", e] for e in expected_events(len(content), chunk, len(content))]
    for page in (main, watcher):
        wait_for(lambda: len(platform.eval("return window.__progress", page=page)) >= len(want),
                 what="progress events")
        assert platform.eval("return window.__progress", page=page) == want
    assert want[-1][1]["percent"] == 100

    assert invoke(platform, "velka_update_install", page=main) == path
    answered = time.time()
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o755
    assert proc.wait(15) == 0
    elapsed = time.time() - answered
    assert 0.8 <= elapsed <= 6, elapsed
    wait_for(lambda: proc.recorded("installer"), what="installer run")
    assert proc.recorded("installer") == [{"argc": 0, "args": ""}]
    assert proc.recorded("xdg-open") == []


def test_deb_opens_through_xdg_open_without_a_total(app, platform):
    proc = app(env=NO_SIGNIN)
    platform.eval(LISTEN_JS)
    content = os.urandom(300000)
    result = stream(platform, content, "velka_1.2_amd64.deb.", 100000)
    path = os.path.join(proc.tmpdir, "velka-update", "velka_1.2_amd64.deb")
    assert result == {"path": path, "answers": [100000, 200000, 300000]}
    wait_for(lambda: len(platform.eval("return window.__progress")) == 3, what="events")
    assert [p for _, p in platform.eval("return window.__progress")] == [
        {"received": n, "total": 0, "percent": -1} for n in (100000, 200000, 300000)]
    assert invoke(platform, "velka_update_install") == path
    assert proc.wait(15) == 0
    assert proc.recorded("xdg-open") == [[path]]
    with open(path, "rb") as f:
        assert f.read() == content


def test_update_refusals_keep_the_app_running(app, platform):
    proc = app(env=NO_SIGNIN)
    directory = os.path.join(proc.tmpdir, "velka-update")
    assert refusal(platform, "velka_update_chunk", {"data": "QQ=="}) == "no download in progress"
    assert refusal(platform, "velka_update_chunk", {"data": "QQ-"}) == "bad base64"
    assert refusal(platform, "velka_update_install") == "no download in progress"
    assert refusal(platform, "velka_update_begin", {"filename": "velka.tar.gz"}) == "unsupported installer kind"
    assert refusal(platform, "velka_update_begin", {"filename": ".deb"}) == "unsupported installer kind"
    assert refusal(platform, "velka_update_begin", {"filename": "dir/"}) == "bad installer name"
    assert refusal(platform, "velka_update_begin", {"filename": "a" * 125 + ".deb"}) == "bad installer name"
    for total in (1.5, -1, "9"):
        text = refusal(platform, "velka_update_begin", {"filename": "v.deb", "total": total})
        assert "total" in text and "velka_update_begin" in text
    assert not os.path.exists(directory)

    # Installing right after begin: nothing received.
    path = invoke(platform, "velka_update_begin", {"filename": "V.AppImage", "total": None})
    assert path == os.path.join(directory, "V.AppImage")
    assert refusal(platform, "velka_update_install") == "incomplete download"
    # "Q" yields no whole byte; the answer stays 0.
    assert invoke(platform, "velka_update_chunk", {"data": "Q"}) == 0

    # More bytes than announced.
    path = invoke(platform, "velka_update_begin", {"filename": "a" * 124 + ".deb", "total": 100})
    assert invoke(platform, "velka_update_chunk", {"data": "QUFB" * 50}) == 150
    assert refusal(platform, "velka_update_install") == "size mismatch"

    # The file goes away between chunks.
    path = invoke(platform, "velka_update_begin", {"filename": "gone.deb", "total": 6})
    assert invoke(platform, "velka_update_chunk", {"data": "Zm9v"}) == 3
    os.unlink(path)
    assert refusal(platform, "velka_update_chunk", {"data": "YmFy"}) == "No such file or directory (os error 2)"
    assert refusal(platform, "velka_update_install") == "incomplete download"

    # An installer that cannot start: no exit follows.
    path = invoke(platform, "velka_update_begin", {"filename": "setup.exe"})
    assert invoke(platform, "velka_update_chunk", {"data": "TVo="}) == 2
    assert refusal(platform, "velka_update_install") == "Failed to start installer: Permission denied (os error 13)"
    time.sleep(1.5)
    assert proc.alive()
    assert proc.recorded("xdg-open") == []


def test_unsafe_download_directory_is_refused(app, platform):
    proc = app(env=NO_SIGNIN)
    directory = os.path.join(proc.tmpdir, "velka-update")
    elsewhere = os.path.join(proc.tmpdir, "elsewhere")
    os.mkdir(elsewhere)
    os.symlink(elsewhere, directory)
    assert refusal(platform, "velka_update_begin", {"filename": "v.deb"}) == (
        "refusing unsafe download directory %s: a symbolic link (os error 13)" % directory)
    assert os.listdir(elsewhere) == []
    os.unlink(directory)
    os.mkdir(directory)
    os.chmod(directory, 0o777)
    assert refusal(platform, "velka_update_begin", {"filename": "v.deb"}) == (
        "refusing unsafe download directory %s: writable by group or others (os error 13)" % directory)
    os.chmod(directory, 0o700)
    assert invoke(platform, "velka_update_begin", {"filename": "v.deb"}) == os.path.join(directory, "v.deb")
