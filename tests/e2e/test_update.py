"""Self-update: the page streams an installer in base64 chunks, every listening window follows the
progress event, the installer starts by its kind and the application exits for it."""
import base64
import json
import os
import stat
import subprocess
import time

import pytest

from appcore import NO_SIGNIN, wait_for
from conftest import PageError
from test_window_commands import invoke, open_second, refusal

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
    with open(directory, "w") as f:
        f.write("x")
    assert refusal(platform, "velka_update_begin", {"filename": "v.deb"}) == (
        "refusing unsafe download directory %s: not a directory (os error 13)" % directory)
    os.unlink(directory)


@pytest.mark.parametrize("mode", [0o775, 0o777, 0o755, 0o700], ids=oct)
def test_a_loose_download_directory_of_the_user_is_tightened_and_used(app, platform, mode):
    proc = app(env=NO_SIGNIN)
    directory = os.path.join(proc.tmpdir, "velka-update")
    os.mkdir(directory)
    os.chmod(directory, mode)
    path = invoke(platform, "velka_update_begin", {"filename": "v.deb", "total": 3})
    assert path == os.path.join(directory, "v.deb")
    assert stat.S_IMODE(os.lstat(directory).st_mode) == 0o700
    assert invoke(platform, "velka_update_chunk", {"data": "Zm9v"}) == 3
    with open(path, "rb") as f:
        assert f.read() == b"foo"


def foreign_directory(path):
    """Makes `path` a directory owned by another user: by chown as root, else (in a user namespace,
    where no other user can be made) by binding a directory of an unmapped owner there."""
    os.mkdir(path, 0o700)
    try:
        os.chown(path, 4321, 4321)
        return
    except OSError:
        os.rmdir(path)
    for candidate in ("/mnt", "/srv", "/opt", "/usr/local", "/usr"):
        if os.path.isdir(candidate) and os.stat(candidate).st_uid != os.geteuid():
            os.mkdir(path)
            subprocess.run(["mount", "--bind", candidate, path], check=True)
            return
    pytest.skip("no directory of another user to be had here")


def test_a_download_directory_of_another_user_is_refused(app, platform):
    proc = app(env=NO_SIGNIN)
    directory = os.path.join(proc.tmpdir, "velka-update")
    foreign_directory(directory)
    before = os.stat(directory)
    try:
        assert refusal(platform, "velka_update_begin", {"filename": "v.deb"}) == (
            "refusing unsafe download directory %s: owned by another user (os error 13)" % directory)
        after = os.stat(directory)
        assert (after.st_mode, after.st_uid) == (before.st_mode, before.st_uid)
        assert not os.path.exists(os.path.join(directory, "v.deb"))
    finally:
        subprocess.run(["umount", directory], stderr=subprocess.DEVNULL)


def answered_quickly(platform, name, args=None):
    """The refusal of a call and how long it took, then proof that the UI still answers at once."""
    started = time.time()
    text = refusal(platform, name, args)
    took = time.time() - started
    started = time.time()
    assert invoke(platform, "velka_signin_state") == {"signed_in": False}
    assert time.time() - started < 1
    return text, took


@pytest.mark.parametrize("reader", [False, True], ids=["no reader", "a reader"])
def test_a_fifo_in_place_of_the_installer_is_refused_at_once(app, platform, reader):
    proc = app(env=NO_SIGNIN)
    directory = os.path.join(proc.tmpdir, "velka-update")
    path = os.path.join(directory, "v.deb")
    opened = []

    def plant():
        if os.path.lexists(path):
            os.unlink(path)
        os.mkfifo(path, 0o600)
        if reader:
            opened.append(os.open(path, os.O_RDONLY | os.O_NONBLOCK))

    expected = ("refusing unsafe installer file %s (os error 13)" % path if reader
                else "No such device or address (os error 6)")
    try:
        os.mkdir(directory, 0o700)
        plant()
        text, took = answered_quickly(platform, "velka_update_begin", {"filename": "v.deb", "total": 6})
        assert (text, took < 1) == (expected, True)
        assert refusal(platform, "velka_update_install") == "no download in progress"

        os.unlink(path)
        assert invoke(platform, "velka_update_begin", {"filename": "v.deb", "total": 6}) == path
        assert invoke(platform, "velka_update_chunk", {"data": "Zm9v"}) == 3
        plant()
        text, took = answered_quickly(platform, "velka_update_chunk", {"data": "YmFy"})
        assert (text, took < 1) == (expected, True)
        assert refusal(platform, "velka_update_install") == "incomplete download"
        if reader:
            assert os.read(opened[0], 100) == b""
        assert proc.alive() and proc.recorded("xdg-open") == []
    finally:
        for fd in opened:
            os.close(fd)


@pytest.mark.parametrize("announced", [False, True], ids=["no totals", "totals"])
@pytest.mark.parametrize("names", [("a.deb", "b.deb"), ("same.deb", "same.deb")], ids=["two names", "one name"])
def test_two_windows_streaming_at_once_never_start_a_mixed_file(app, platform, announced, names):
    proc = app(env=NO_SIGNIN)
    main = platform.pages()[0]
    second = open_second(platform, "https://app.velka.ir/app/dbconsole?second=1", label="velka-battle-2")
    directory = os.path.join(proc.tmpdir, "velka-update")
    first_bytes, second_bytes = os.urandom(3000), os.urandom(2000)

    def begin(page, name, content):
        args = {"filename": name, "total": len(content)} if announced else {"filename": name}
        return invoke(platform, "velka_update_begin", args, page=page)

    def chunk(page, content, at):
        data = base64.b64encode(content[at:at + 1000]).decode()
        try:
            return invoke(platform, "velka_update_chunk", {"data": data}, page=page)
        except PageError as refused:
            return refused.message

    assert begin(main, names[0], first_bytes) == os.path.join(directory, names[0])
    assert chunk(main, first_bytes, 0) == 1000
    # The second window's begin takes the slot; the first window's download is refused from then on.
    second_path = begin(second, names[1], second_bytes)
    assert second_path == os.path.join(directory, names[1])
    answers = []
    for at in (0, 1000):
        answers += [chunk(main, first_bytes, at + 1000), chunk(second, second_bytes, at)]
    assert answers == ["no download in progress", 1000, "no download in progress", 2000]
    assert refusal(platform, "velka_update_install", page=main) == "no download in progress"
    assert proc.recorded("xdg-open") == []
    with open(second_path, "rb") as f:
        assert f.read() == second_bytes
    if names[0] != names[1]:
        with open(os.path.join(directory, names[0]), "rb") as f:
            assert f.read() == first_bytes[:1000]
    # The second window's own download is whole and is the one started.
    assert invoke(platform, "velka_update_install", page=second) == second_path
    assert proc.wait(15) == 0
    assert proc.recorded("xdg-open") == [[second_path]]
