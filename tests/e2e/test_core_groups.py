"""The shell's path, resources, image and menu command groups, called from the panel page in the
real window: answers and argument errors, menu bars and pop-ups seen through X, items activated
with X input, and resources dropped with their window."""
import json
import os
import re
import struct
import subprocess
import tempfile
import time
import zlib

import pytest

from appcore import NO_SIGNIN, wait_for, window_title
from conftest import PageError

IDENTIFIER = "io.velka.desktop.dbconsole"
LIMIT = "is over the limit of 16777216 pixels"


def call(platform, name, args=None, page=None, raw=None):
    """['ok', answer] or ['err', text]; `raw` is a JavaScript expression sent as the arguments."""
    given = raw if raw is not None else json.dumps(args if args is not None else {})
    return platform.eval("try { return ['ok', await __SHELL__.invoke(%s, %s)]; } catch (e) { return ['err', e]; }"
                         % (json.dumps(name), given), page=page, timeout=20)


def ok(platform, name, args=None, page=None, raw=None):
    kind, value = call(platform, name, args, page, raw)
    assert kind == "ok", (name, args, value)
    return value


def png(width, height, pixels=None, claim=None):
    """A PNG of RGBA pixels; `claim` writes another size into the header."""
    pixels = pixels or bytes([10, 20, 30, 255]) * (width * height)
    rows = b"".join(b"\0" + pixels[y * width * 4:(y + 1) * width * 4] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    w, h = claim or (width, height)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def u8(data):
    return "new Uint8Array(%s)" % json.dumps(list(data))


def missing(name, key):
    return "command %s missing required key `%s`" % (name, key)


def invalid(name, key, expected, got):
    return "invalid args `%s` for command `%s`: expected %s, got %s" % (key, name, expected, got)


def unknown(rid):
    return "resource id %d not found (closed, never made, or another window's)" % rid


@pytest.fixture
def xdg(tmp_path):
    """Base directories of the desktop, set apart for one run, with a user-dirs file."""
    base = tempfile.mkdtemp(prefix="xdg-", dir=os.environ.get("VELKA_E2E_WORK", "/tmp"))
    dirs = {name: os.path.join(base, name) for name in ("config", "data", "cache", "state", "bin")}
    for path in dirs.values():
        os.makedirs(path)
    with open(os.path.join(dirs["config"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Fetched"\nXDG_MUSIC_DIR="%s/tunes"\n' % base)
    env = dict(NO_SIGNIN, XDG_CONFIG_HOME=dirs["config"], XDG_DATA_HOME=dirs["data"], XDG_CACHE_HOME=dirs["cache"],
               XDG_STATE_HOME=dirs["state"], XDG_BIN_HOME=dirs["bin"])
    return base, dirs, env


def test_path_commands_answer_and_refuse(app, platform, xdg):
    base, dirs, env = xdg
    proc = app(env=env)
    environ = proc.environ()
    home = environ["HOME"]
    cwd = os.readlink("/proc/%d/cwd" % proc.pid)
    directories = {
        "home": home, "config": dirs["config"], "data": dirs["data"], "localData": dirs["data"],
        "cache": dirs["cache"], "executable": dirs["bin"], "font": dirs["data"] + "/fonts",
        "download": home + "/Fetched", "audio": base + "/tunes", "desktop": home + "/Desktop",
        "runtime": environ["XDG_RUNTIME_DIR"], "temp": environ["TMPDIR"],
        "appConfig": dirs["config"] + "/" + IDENTIFIER, "appData": dirs["data"] + "/" + IDENTIFIER,
        "appLocalData": dirs["data"] + "/" + IDENTIFIER, "appCache": dirs["cache"] + "/" + IDENTIFIER,
        "appLog": dirs["state"] + "/" + IDENTIFIER + "/logs",
    }
    for name, path in directories.items():
        assert call(platform, "shell:path.resolve_directory", {"directory": name}) == ["ok", path], name
    rd = "shell:path.resolve_directory"
    cases = [
        # command, arguments, answer or error
        (rd, {"directory": "document"}, ["err", "no `document` directory is set on this system"]),
        (rd, {"directory": "Home"}, ["err", "unknown directory `Home`: expected one of audio, cache, config, data, "
                                            "localData, desktop, document, download, executable, font, home, picture, "
                                            "public, runtime, template, video, temp, appConfig, appData, appLocalData, "
                                            "appCache, appLog"]),
        (rd, {}, ["err", missing(rd, "directory")]),
        (rd, {"directory": 3}, ["err", invalid(rd, "directory", "a string", "an integer")]),
        ("shell:path.resolve", {"paths": ["a", "", "../b/"]}, ["ok", cwd.rstrip("/") + "/b"]),
        ("shell:path.resolve", {"paths": ["/x", "/y/./z/.."]}, ["ok", "/y"]),
        ("shell:path.resolve", {"paths": "a"}, ["err", invalid("shell:path.resolve", "paths", "an array of strings",
                                                               "a string")]),
        ("shell:path.resolve", {"paths": ["a", 1]}, ["err", invalid("shell:path.resolve", "paths",
                                                                    "an array of strings", "an integer")]),
        ("shell:path.join", {"paths": ["a/", "", "/b", "..", "c/"]}, ["ok", "a/c/"]),
        ("shell:path.join", {"paths": []}, ["ok", "."]),
        ("shell:path.join", {}, ["err", missing("shell:path.join", "paths")]),
        ("shell:path.normalize", {"path": "/a//b/../c/./"}, ["ok", "/a/c/"]),
        ("shell:path.normalize", {"path": "../../x/.."}, ["ok", "../.."]),
        ("shell:path.normalize", {"path": "\u0641\u0627\u06cc\u0644//\u0627"}, ["ok", "\u0641\u0627\u06cc\u0644/\u0627"]),
        ("shell:path.normalize", {"path": None}, ["err", invalid("shell:path.normalize", "path", "a string", "null")]),
        ("shell:path.dirname", {"path": "/a/b/"}, ["ok", "/a"]),
        ("shell:path.dirname", {"path": ""}, ["ok", "."]),
        ("shell:path.dirname", {}, ["err", missing("shell:path.dirname", "path")]),
        ("shell:path.extname", {"path": "a/b.tar.gz"}, ["ok", ".gz"]),
        ("shell:path.extname", {"path": ".bashrc"}, ["ok", ""]),
        ("shell:path.extname", {"path": ["a"]}, ["err", invalid("shell:path.extname", "path", "a string", "an array")]),
        ("shell:path.basename", {"path": "/a/b.txt/", "ext": ".txt"}, ["ok", "b"]),
        ("shell:path.basename", {"path": "/a/b.txt"}, ["ok", "b.txt"]),
        ("shell:path.basename", {"path": "/a", "ext": 1}, ["err", invalid("shell:path.basename", "ext", "a string",
                                                                          "an integer")]),
        ("shell:path.is_absolute", {"path": "/x"}, ["ok", True]),
        ("shell:path.is_absolute", {"path": "x/"}, ["ok", False]),
        ("shell:path.is_absolute", {"path": 1}, ["err", invalid("shell:path.is_absolute", "path", "a string",
                                                               "an integer")]),
    ]
    for name, args, expected in cases:
        assert call(platform, name, args) == expected, (name, args)
    for name in ("shell:path.normalize", "shell:path.join", "shell:path.resolve"):
        assert call(platform, name, raw=u8(b"/a")) == [
            "err", "invalid args for command `%s`: expected a JSON object, got raw bytes" % name]


def test_image_and_resources_commands_answer_and_refuse(app, platform):
    app(env=NO_SIGNIN)
    pixels = bytes(range(24))
    small = png(3, 2, pixels)
    folder = tempfile.mkdtemp(prefix="img-", dir=os.environ.get("VELKA_E2E_WORK", "/tmp"))
    with open(os.path.join(folder, "small.png"), "wb") as f:
        f.write(small)
    with open(os.path.join(folder, "huge.png"), "wb") as f:
        f.write(png(1, 1, claim=(40000, 40000)))

    made = ok(platform, "shell:image.new", {"rgba": list(pixels), "width": 3, "height": 2})
    decoded = ok(platform, "shell:image.from_bytes", raw=u8(small))
    listed = ok(platform, "shell:image.from_bytes", {"bytes": list(small)})
    read = ok(platform, "shell:image.from_path", {"path": folder + "/small.png"})
    assert len({made, decoded, listed, read}) == 4
    for rid in (made, decoded, listed, read):
        assert ok(platform, "shell:image.size", {"rid": rid}) == {"width": 3, "height": 2}
        assert ok(platform, "shell:image.rgba", {"rid": rid}) == list(pixels)
    menu = ok(platform, "shell:menu.new")
    new, fb, fp = "shell:image.new", "shell:image.from_bytes", "shell:image.from_path"
    cases = [
        (new, {"rgba": list(pixels[:-1]), "width": 3, "height": 2},
         "image data is 23 bytes, but a 3 x 2 RGBA image has 24"),
        (new, {"rgba": [], "width": 0, "height": 2}, "image width and height must be at least 1"),
        (new, {"rgba": [], "width": 5000, "height": 5000}, "image of 5000 x 5000 pixels " + LIMIT),
        (new, {"rgba": [1, 256], "width": 1, "height": 1},
         invalid(new, "rgba", "an array of integers from 0 to 255", "an integer")),
        (new, {"rgba": "abcd", "width": 1, "height": 1},
         invalid(new, "rgba", "an array of integers from 0 to 255", "a string")),
        (new, {"width": 1, "height": 1}, missing(new, "rgba")),
        (new, {"rgba": [0, 0, 0, 0], "height": 1}, missing(new, "width")),
        (new, {"rgba": [0, 0, 0, 0], "width": -1, "height": 1},
         invalid(new, "width", "an integer from 0 to 18446744073709551615", "an integer")),
        (fb, {"bytes": list(png(1, 1, claim=(100000, 100000)))}, "image of 100000 x 100000 pixels " + LIMIT),
        (fb, {"bytes": []}, "image could not be decoded: no bytes"),
        (fb, {}, missing(fb, "bytes")),
        (fp, {"path": folder + "/huge.png"}, "image of 40000 x 40000 pixels " + LIMIT),
        (fp, {"path": folder + "/none.png"},
         "failed to read image file `%s/none.png`: No such file or directory (os error 2)" % folder),
        (fp, {"path": folder}, "failed to read image file `%s`: Is a directory (os error 21)" % folder),
        (fp, {"path": 7}, invalid(fp, "path", "a string", "an integer")),
        ("shell:image.size", {"rid": menu}, "resource id %d is a menu, not an image" % menu),
        ("shell:image.rgba", {"rid": 999999}, unknown(999999)),
        ("shell:image.rgba", {}, missing("shell:image.rgba", "rid")),
        ("shell:resources.close", {"rid": "1"},
         invalid("shell:resources.close", "rid", "an integer from 0 to 18446744073709551615", "a string")),
        ("shell:resources.close", {}, missing("shell:resources.close", "rid")),
    ]
    for name, args, text in cases:
        assert call(platform, name, args) == ["err", text], (name, args)
    garbage = call(platform, fb, raw=u8(b"not an image at all"))
    assert garbage[0] == "err" and garbage[1].startswith("image could not be decoded: ")
    # Closing drops the number; a second close of it is refused, the other images stay.
    assert ok(platform, "shell:resources.close", {"rid": made}) is None
    assert call(platform, "shell:resources.close", {"rid": made}) == ["err", unknown(made)]
    assert call(platform, "shell:image.size", {"rid": made}) == ["err", unknown(made)]
    assert ok(platform, "shell:image.size", {"rid": read}) == {"width": 3, "height": 2}
    # A page of another window cannot reach this window's numbers.
    main = platform.pages()[-1]
    assert ok(platform, "velka_open_window", {"url": "https://app.velka.ir/app/dbconsole?other=1",
                                              "label": "velka-battle-o"}) is None
    other = platform.wait_page(lambda h: "other=1" in h["href"], after=main)
    assert call(platform, "shell:image.size", {"rid": read}, page=other) == ["err", unknown(read)]
    assert call(platform, "shell:resources.close", {"rid": read}, page=other) == ["err", unknown(read)]
    assert ok(platform, "shell:image.size", {"rid": read}, page=main) == {"width": 3, "height": 2}


def test_menu_commands_answer_and_refuse(app, platform):
    app(env=NO_SIGNIN)
    icon = ok(platform, "shell:image.new", {"rgba": [255, 0, 0, 255] * 4, "width": 2, "height": 2})
    menu = ok(platform, "shell:menu.new")
    plain = ok(platform, "shell:menu.new", {"kind": "normal", "text": "Open", "id": "open", "accelerator": "Ctrl+O"})
    check = ok(platform, "shell:menu.new", {"kind": "check", "text": "Wrap", "checked": True})
    sep = ok(platform, "shell:menu.new", {"kind": "separator"})
    pic = ok(platform, "shell:menu.new", {"kind": "icon", "text": "Red", "icon": icon, "enabled": False})
    copy = ok(platform, "shell:menu.new", {"kind": "predefined", "role": "copy"})
    sub = ok(platform, "shell:menu.new", {"kind": "submenu", "text": "More", "items": [copy]})
    default = ok(platform, "shell:menu.create_default")

    assert ok(platform, "shell:menu.append", {"rid": menu, "items": [plain, sep]}) is None
    assert ok(platform, "shell:menu.prepend", {"rid": menu, "items": [check]}) is None
    assert ok(platform, "shell:menu.insert", {"rid": menu, "items": [pic, sub], "position": 3}) is None
    items = ok(platform, "shell:menu.items", {"rid": menu})
    assert [i["rid"] for i in items] == [check, plain, sep, pic, sub]
    assert items[0] == {"rid": check, "id": str(check), "kind": "check", "text": "Wrap", "enabled": True,
                        "checked": True}
    assert items[2] == {"rid": sep, "id": str(sep), "kind": "separator"}
    assert ok(platform, "shell:menu.get", {"rid": menu, "id": "open"})["rid"] == plain
    assert ok(platform, "shell:menu.get", {"rid": menu, "id": "nothing"}) is None
    assert ok(platform, "shell:menu.items", {"rid": sub})[0] == {
        "rid": copy, "id": str(copy), "kind": "predefined", "text": "Copy", "enabled": True}
    assert [i["text"] for i in ok(platform, "shell:menu.items", {"rid": default})] == ["File", "Edit", "View",
                                                                                        "Window"]
    # Item state.
    assert ok(platform, "shell:menu.text", {"rid": plain}) == "Open"
    assert ok(platform, "shell:menu.set_text", {"rid": plain, "text": "Open\u2026"}) is None
    assert ok(platform, "shell:menu.text", {"rid": plain}) == "Open\u2026"
    assert ok(platform, "shell:menu.is_enabled", {"rid": pic}) is False
    assert ok(platform, "shell:menu.set_enabled", {"rid": pic, "enabled": True}) is None
    assert ok(platform, "shell:menu.is_enabled", {"rid": pic}) is True
    assert ok(platform, "shell:menu.is_checked", {"rid": check}) is True
    assert ok(platform, "shell:menu.set_checked", {"rid": check, "checked": False}) is None
    assert ok(platform, "shell:menu.is_checked", {"rid": check}) is False
    assert ok(platform, "shell:menu.set_accelerator", {"rid": plain, "accelerator": "CmdOrCtrl+Shift+O"}) is None
    assert ok(platform, "shell:menu.set_accelerator", {"rid": plain, "accelerator": None}) is None
    assert ok(platform, "shell:menu.set_icon", {"rid": pic, "icon": None}) is None
    assert ok(platform, "shell:menu.set_icon", {"rid": pic, "icon": icon}) is None
    assert ok(platform, "shell:menu.set_as_window_list_menu", {"rid": sub}) is None
    assert ok(platform, "shell:menu.set_as_help_menu", {"rid": sub}) is None
    # Removing.
    assert ok(platform, "shell:menu.remove", {"rid": menu, "item": sep}) is None
    assert ok(platform, "shell:menu.remove_at", {"rid": menu, "position": 0}) == check
    assert [i["rid"] for i in ok(platform, "shell:menu.items", {"rid": menu})] == [plain, pic, sub]
    # A closed item still in a menu is listed, and its number works again.
    assert ok(platform, "shell:resources.close", {"rid": plain}) is None
    assert call(platform, "shell:menu.text", {"rid": plain}) == ["err", unknown(plain)]
    assert ok(platform, "shell:menu.items", {"rid": menu})[0]["rid"] == plain
    assert ok(platform, "shell:menu.text", {"rid": plain}) == "Open\u2026"

    m = "shell:menu."
    cases = [
        (m + "new", {"kind": "button"}, "unknown menu kind `button`: expected menu, normal, check, separator, "
                                        "submenu, icon or predefined"),
        (m + "new", {"kind": "predefined"}, missing(m + "new", "role")),
        (m + "new", {"kind": "predefined", "role": "explode"},
         "unknown menu role `explode`: expected undo, redo, cut, copy, paste, select_all, close_window, minimize, "
         "maximize, fullscreen or quit"),
        (m + "new", {"kind": "normal", "accelerator": "Ctrl+Hyper"}, "invalid accelerator `Ctrl+Hyper`"),
        (m + "new", {"kind": "normal", "enabled": "yes"}, invalid(m + "new", "enabled", "a boolean", "a string")),
        (m + "new", {"kind": "icon", "icon": menu}, "resource id %d is a menu, not an image" % menu),
        (m + "new", {"items": [icon]}, "resource id %d is an image, not a menu item" % icon),
        (m + "new", {"items": [424242]}, unknown(424242)),
        (m + "append", {"rid": menu, "items": [sub]}, None),  # the same submenu twice is fine
        (m + "append", {"rid": sub, "items": [sub]}, "menu item %d cannot go into itself or into a submenu of its own"
         % sub),
        (m + "append", {"rid": plain, "items": [copy]}, "resource id %d is a menu item, not a menu or submenu" % plain),
        (m + "append", {"rid": menu}, missing(m + "append", "items")),
        (m + "append", {"rid": menu, "items": [-1]},
         invalid(m + "append", "items", "an array of integers from 0 to 18446744073709551615", "an integer")),
        (m + "prepend", {"rid": icon, "items": [copy]}, "resource id %d is an image, not a menu or submenu" % icon),
        (m + "insert", {"rid": menu, "items": [copy], "position": 99}, "position 99 is past the end of the menu (4 items)"),
        (m + "insert", {"rid": menu, "items": [copy]}, missing(m + "insert", "position")),
        (m + "remove", {"rid": menu, "item": copy}, "menu item %d is not in menu %d" % (copy, menu)),
        (m + "remove", {"rid": menu}, missing(m + "remove", "item")),
        (m + "remove_at", {"rid": menu, "position": 4}, "no menu item at position 4 (4 items)"),
        (m + "get", {"rid": menu}, missing(m + "get", "id")),
        (m + "items", {"rid": 0}, unknown(0)),
        (m + "popup", {"rid": menu, "x": 5}, missing(m + "popup", "y")),
        (m + "popup", {"rid": icon}, "resource id %d is an image, not a menu or submenu" % icon),
        (m + "set_as_app_menu", {"rid": sub}, "resource id %d is a menu item, not a menu" % sub),
        (m + "set_as_app_menu", {}, missing(m + "set_as_app_menu", "rid")),
        (m + "set_as_window_menu", {}, missing(m + "set_as_window_menu", "rid")),
        (m + "set_as_window_menu", {"rid": plain}, "resource id %d is a menu item, not a menu" % plain),
        (m + "text", {"rid": sep}, "menu item %d is a separator: it has no text or state" % sep),
        (m + "set_text", {"rid": plain}, missing(m + "set_text", "text")),
        (m + "set_text", {"rid": menu, "text": "x"}, "resource id %d is a menu, not a menu item" % menu),
        (m + "is_enabled", {"rid": sep}, "menu item %d is a separator: it has no text or state" % sep),
        (m + "set_enabled", {"rid": plain, "enabled": 1}, invalid(m + "set_enabled", "enabled", "a boolean",
                                                                  "an integer")),
        (m + "is_checked", {"rid": plain}, "menu item %d is not a check item" % plain),
        (m + "set_checked", {"rid": check}, missing(m + "set_checked", "checked")),
        (m + "set_accelerator", {"rid": plain, "accelerator": "Ctrl+"}, "invalid accelerator `Ctrl+`"),
        (m + "set_accelerator", {"rid": sub, "accelerator": "Ctrl+A"},
         "menu item %d is a submenu: it has no accelerator" % sub),
        (m + "set_icon", {"rid": plain, "icon": icon}, "menu item %d is not an icon item" % plain),
        (m + "set_icon", {"rid": pic, "icon": menu}, "resource id %d is a menu, not an image" % menu),
        (m + "set_as_window_list_menu", {"rid": menu}, "resource id %d is a menu, not a submenu" % menu),
        (m + "set_as_help_menu", {"rid": "x"}, invalid(m + "set_as_help_menu", "rid",
                                                       "an integer from 0 to 18446744073709551615", "a string")),
    ]
    for name, args, text in cases:
        assert call(platform, name, args) == (["ok", None] if text is None else ["err", text]), (name, args)
    for name in ("shell:menu.new", "shell:menu.items", "shell:menu.set_as_app_menu"):
        assert call(platform, name, raw=u8(b"x"))[0] == "err"


LISTEN = """window.__menu = []; await __SHELL__.listen('shell://menu', e => __menu.push(e.payload)); return null"""


def group_commands():
    """The command names of the path, resources, image and menu groups, as the shell lists them."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "include", "shell",
                          "core_commands.h")
    with open(header) as f:
        return re.findall(r'"(shell:(?:path|resources|image|menu)\.[a-z_]+)"', f.read())


CORE_GROUP_COMMANDS = group_commands()


def client_window(proc, title=None):
    """The X client window of the program's mapped window, by title when given."""
    def probe():
        for wid in proc.window_ids():
            info = proc.window_geometry(wid=wid)
            if info and info["map_state"] == "IsViewable" and (title is None or window_title(wid) == title):
                return info
        return None
    return wait_for(probe, what="a mapped window")


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=20)


def press(x, y):
    """A held click: GTK takes a quick press on a menu as the start of a drag through it."""
    xdotool("mousemove", x, y)
    time.sleep(0.2)
    xdotool("mousedown", "1")
    time.sleep(0.7)
    xdotool("mouseup", "1")


def viewable_popups():
    """Mapped override-redirect windows at the top of the screen's stack (menus, tooltips)."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    found = {}
    for wid in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
        attrs = subprocess.run(["xwininfo", "-id", wid, "-all"], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in attrs and "Override Redirect State: yes" in attrs:
            geometry = {k: int(v) for k, v in re.findall(r"Absolute upper-left (X|Y):\s+(-?\d+)", attrs)}
            geometry.update({k: int(v) for k, v in re.findall(r"^\s+(Width|Height):\s+(\d+)", attrs, re.M)})
            # GTK keeps small helper windows off screen; they are not menus.
            if geometry["X"] >= 0 and geometry["Width"] > 10:
                found[wid] = geometry
    return found


def inner_height(platform, page=None):
    return platform.eval("return window.innerHeight", page=page)


def test_window_menu_bar_shows_above_the_page_and_its_items_reach_the_page(app, platform):
    proc = app(env=NO_SIGNIN)
    platform.eval(LISTEN)
    window = client_window(proc)
    before = inner_height(platform)
    assert before == window["height"]
    first = ok(platform, "shell:menu.new", {"kind": "normal", "text": "Refresh", "id": "refresh",
                                            "accelerator": "Ctrl+Shift+R"})
    toggle = ok(platform, "shell:menu.new", {"kind": "check", "text": "Quiet", "id": "quiet",
                                             "accelerator": "Ctrl+Shift+Q"})
    menu = ok(platform, "shell:menu.new", {"items": [first, toggle]})
    assert ok(platform, "shell:menu.set_as_window_menu", {"rid": menu}) is None

    after = wait_for(lambda: (lambda h: h if h < before else None)(inner_height(platform)), what="a shorter page")
    window = client_window(proc)
    bar = window["height"] - after
    assert window["height"] == before and 15 <= bar <= 60, (before, after, window)
    # The bar's top-left item, clicked with the X pointer.
    press(window["x"] + 25, window["y"] + bar // 2)
    wait_for(lambda: platform.eval("return __menu.length") >= 1, what="the clicked item's event")
    assert platform.eval("return __menu") == [{"id": "refresh", "rid": first}]
    # A check item's key through the keyboard: it flips and says so.
    xdotool("windowactivate", "--sync", window["id"])
    xdotool("key", "--clearmodifiers", "ctrl+shift+q")
    wait_for(lambda: platform.eval("return __menu.length") >= 2, what="the accelerator's event")
    assert platform.eval("return __menu[1]") == {"id": "quiet", "rid": toggle, "checked": True}
    assert ok(platform, "shell:menu.is_checked", {"rid": toggle}) is True
    # A disabled item sends nothing; its text changes in place.
    assert ok(platform, "shell:menu.set_enabled", {"rid": first, "enabled": False}) is None
    xdotool("key", "--clearmodifiers", "ctrl+shift+r")
    press(window["x"] + 25, window["y"] + bar // 2)
    time.sleep(0.5)
    assert platform.eval("return __menu.length") == 2
    # Taking the menu away gives the page its height back.
    assert ok(platform, "shell:menu.set_as_window_menu", {"rid": None}) is None
    wait_for(lambda: inner_height(platform) == before, what="the full height again")


def test_popup_opens_closes_and_sends_its_item(app, platform):
    proc = app(env=NO_SIGNIN)
    platform.eval(LISTEN)
    window = client_window(proc)
    xdotool("windowactivate", "--sync", window["id"])
    item = ok(platform, "shell:menu.new", {"kind": "normal", "text": "Pick me", "id": "pick"})
    menu = ok(platform, "shell:menu.new", {"items": [item]})
    before = set(viewable_popups())
    assert ok(platform, "shell:menu.popup", {"rid": menu, "x": 100, "y": 80}) is None
    shown = wait_for(lambda: {k: v for k, v in viewable_popups().items() if k not in before}, what="a pop-up")
    (popup,) = shown.values()
    assert abs(popup["X"] - (window["x"] + 100)) <= 4 and abs(popup["Y"] - (window["y"] + 80)) <= 4, popup
    xdotool("key", "Escape")
    wait_for(lambda: not set(viewable_popups()) - before, what="the pop-up closed")
    assert platform.eval("return __menu") == []
    # Open again, this time at the pointer, and choose the item.
    xdotool("mousemove", window["x"] + 300, window["y"] + 200)
    assert ok(platform, "shell:menu.popup", {"rid": menu}) is None
    shown = wait_for(lambda: {k: v for k, v in viewable_popups().items() if k not in before}, what="a pop-up")
    (popup,) = shown.values()
    assert abs(popup["X"] - (window["x"] + 300)) <= 4, popup
    press(popup["X"] + popup["Width"] // 2, popup["Y"] + popup["Height"] // 2)
    wait_for(lambda: platform.eval("return __menu.length") == 1, what="the chosen item's event")
    assert platform.eval("return __menu") == [{"id": "pick", "rid": item}]
    wait_for(lambda: not set(viewable_popups()) - before, what="the pop-up closed")


def test_app_menu_shows_on_every_window_and_resources_go_with_their_window(app, platform):
    proc = app(env=NO_SIGNIN)
    main = platform.pages()[-1]
    full = inner_height(platform)
    entry = ok(platform, "shell:menu.new", {"kind": "normal", "text": "Everywhere", "id": "everywhere"})
    menu = ok(platform, "shell:menu.new", {"items": [entry]})
    assert ok(platform, "shell:menu.set_as_app_menu", {"rid": menu}) is None
    wait_for(lambda: inner_height(platform) < full, what="the app menu on the main window")

    def open_battle(query):
        last = platform.pages()[-1]
        assert ok(platform, "velka_open_window", {"url": "https://app.velka.ir/app/dbconsole?" + query,
                                                  "label": "velka-battle-f", "title": query}, page=main) is None
        return platform.wait_page(lambda h: query in h["href"], after=last)

    page = open_battle("first=1")
    window = client_window(proc, "first=1")
    # The window opened after the app menu was set shows it too, and its item speaks to it.
    bar = window["height"] - wait_for(lambda: (lambda h: h if h < window["height"] else None)(
        inner_height(platform, page)), what="the app menu on a new window")
    platform.eval(LISTEN, page=page)
    platform.eval(LISTEN, page=main)
    xdotool("windowactivate", "--sync", window["id"])
    press(window["x"] + 25, window["y"] + bar // 2)
    wait_for(lambda: platform.eval("return __menu.length", page=page) == 1, what="the event in the new window")
    assert platform.eval("return __menu", page=page) == [{"id": "everywhere", "rid": entry}]
    assert platform.eval("return __menu", page=main) == []

    image = ok(platform, "shell:image.new", {"rgba": [1, 2, 3, 4], "width": 1, "height": 1}, page=page)
    owned = ok(platform, "shell:menu.new", {"kind": "icon", "text": "x", "icon": image}, page=page)
    own_menu = ok(platform, "shell:menu.new", {"items": [owned]}, page=page)
    assert ok(platform, "shell:menu.set_as_window_menu", {"rid": own_menu}, page=page) is None
    platform.eval("setTimeout(() => __SHELL__.invoke('velka_window_ctl', {op: 'close'}), 100); return null",
                  page=page)
    wait_for(lambda: ok(platform, "shell:window.list", page=main) == ["main"], what="the window closed")
    # A new window of the same label starts with none of the old numbers.
    again = open_battle("second=1")
    for rid in (image, owned, own_menu):
        assert call(platform, "shell:resources.close", {"rid": rid}, page=again) == ["err", unknown(rid)]
    # The main window's own numbers and its app menu are untouched.
    assert ok(platform, "shell:menu.text", {"rid": entry}, page=main) == "Everywhere"
    assert inner_height(platform, main) < full
    # No application menu any more: the main window shows the whole page again.
    assert ok(platform, "shell:menu.set_as_app_menu", {"rid": None}, page=main) is None
    wait_for(lambda: inner_height(platform, main) == full, what="the app menu gone")


def test_default_label_window_is_refused_every_core_command_of_these_groups(app, platform):
    app(env=NO_SIGNIN)
    main = platform.pages()[-1]
    assert ok(platform, "velka_open_window", {"url": "https://app.velka.ir/app/game?g=1"}) is None
    game = platform.wait_page(lambda h: "g=1" in h["href"], after=main)
    assert len(CORE_GROUP_COMMANDS) == 36
    for name in CORE_GROUP_COMMANDS:
        assert call(platform, name, {"rid": 1, "path": "/"}, page=game) == [
            "err", "Command %s not allowed by ACL" % name]
    # The tray group is granted but not built.
    assert call(platform, "shell:tray.new", {}, page=main) == ["err", "command shell:tray.new not found"]


def test_a_window_closes_while_its_popup_is_open(app, platform):
    app(env=NO_SIGNIN)
    main = platform.pages()[-1]
    assert ok(platform, "velka_open_window", {"url": "https://app.velka.ir/app/dbconsole?pop=1",
                                              "label": "velka-battle-p"}) is None
    page = platform.wait_page(lambda h: "pop=1" in h["href"], after=main)
    item = ok(platform, "shell:menu.new", {"kind": "normal", "text": "a"}, page=page)
    menu = ok(platform, "shell:menu.new", {"items": [item]}, page=page)
    before = set(viewable_popups())
    assert ok(platform, "shell:menu.popup", {"rid": menu, "x": 5, "y": 5}, page=page) is None
    wait_for(lambda: set(viewable_popups()) - before, what="a pop-up")
    platform.eval("setTimeout(() => __SHELL__.invoke('velka_window_ctl', {op: 'close'}), 100); return null",
                  page=page)
    wait_for(lambda: ok(platform, "shell:window.list", page=main) == ["main"], what="the window closed")
    wait_for(lambda: not set(viewable_popups()) - before, what="the pop-up gone")
