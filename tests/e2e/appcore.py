"""Helpers shared by the start-up, media and command tests of the application core."""
import os
import re
import subprocess
import time

import harness

PANEL_ADDRESS = "https://app.velka.ir/app/dbconsole?standalone=1&sv=1.1.0.12"
ENGLISH_TITLE = "Database Console"
PERSIAN_TITLE = ("\u0645\u06CC\u0632\u0650 \u0641\u0631\u0645\u0627\u0646\u0650 "
                 "\u067E\u0627\u06CC\u06AF\u0627\u0647\u200C\u062F\u0627\u062F\u0647")
# The shared sign-in has tests of its own; here it only adds a hand-off in front of the window.
NO_SIGNIN = {"VELKA_SHARED_SIGNIN": "0"}
ARTIFACTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), ".artifacts")


def wait_for(probe, timeout=20, interval=0.1, what="condition"):
    deadline = time.time() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.time() > deadline:
            raise TimeoutError("%s not met within %ss" % (what, timeout))
        time.sleep(interval)


def _decode_xprop_text(quoted):
    """xprop writes bytes it cannot show in the current locale as octal escapes."""
    raw = bytearray()
    i = 0
    data = quoted.encode("utf-8")
    while i < len(data):
        if data[i:i + 1] == b"\\" and re.match(rb"[0-7]{3}", data[i + 1:i + 4]):
            raw.append(int(data[i + 1:i + 4], 8))
            i += 4
        elif data[i:i + 1] == b"\\" and i + 1 < len(data):
            raw.append(data[i + 1])
            i += 2
        else:
            raw.append(data[i])
            i += 1
    return raw.decode("utf-8", "replace")


def window_title(wid):
    out = subprocess.run(["xprop", "-id", wid, "_NET_WM_NAME"], capture_output=True, text=True,
                         env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
    m = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', out)
    return _decode_xprop_text(m.group(1)) if m else None


def main_window(proc, timeout=20):
    """The geometry of the program's one mapped top-level window, with its decoded title."""
    def probe():
        for wid in proc.window_ids():
            info = proc.window_geometry(wid=wid)
            if info and info["map_state"] == "IsViewable" and window_title(wid):
                info["title"] = window_title(wid)
                return info
        return None
    return wait_for(probe, timeout, what="a mapped window of pid %d" % proc.pid)


descendants = harness.descendants


def environ_of(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        items = f.read().split(b"\0")
    return dict(item.decode("utf-8", "replace").split("=", 1) for item in items if b"=" in item)


def screenshot(proc, name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    return proc.screenshot(os.path.join(ARTIFACTS, name + ".png"))
