"""Starting and watching the real program inside the sandbox, and the private keyring."""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BIN_SPEECH = os.path.join(HERE, "bin", "speech")
BIN_DESKTOP = os.path.join(HERE, "bin", "desktop")
APP = os.environ.get("VELKA_APP", "")
SERVICE_ATTRS = ["service", "ir.velka.desktop.signin", "username", "shared", "target", "default"]

# Variables of the outer environment that would make one run depend on another.
_DROP = ("LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "VELKA_SHARED_SIGNIN", "VELKA_SIGNIN_DIR",
         "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE", "TMPDIR")


class Dirs:
    """A fresh HOME, 0700 XDG_RUNTIME_DIR, TMPDIR and record directory for one program run."""

    def __init__(self):
        self.base = tempfile.mkdtemp(prefix="app-", dir=os.environ.get("VELKA_E2E_WORK", "/tmp"))
        self.home = os.path.join(self.base, "home")
        self.runtime_dir = os.path.join(self.base, "runtime")
        self.tmpdir = os.path.join(self.base, "tmp")
        self.record_dir = os.path.join(self.base, "records")
        os.makedirs(self.home)
        os.makedirs(self.tmpdir)
        os.makedirs(self.record_dir)
        os.mkdir(self.runtime_dir, 0o700)


def signin_dir_for(home, runtime_dir):
    h = 0x84222325
    for b in home.encode():
        h ^= b
        h = (h * 0x1B3) & 0xFFFFFFFF
    return os.path.join(runtime_dir, "velka-signin-%08x" % h)


def make_env(dirs, env=None, speech=True, drop=()):
    base = {k: v for k, v in os.environ.items() if k not in _DROP and k not in drop}
    path = [BIN_DESKTOP] + ([BIN_SPEECH] if speech else []) + [base.get("PATH", "/usr/bin:/bin")]
    base.update({
        "HOME": dirs.home,
        "XDG_RUNTIME_DIR": dirs.runtime_dir,
        "TMPDIR": dirs.tmpdir,
        "PATH": ":".join(path),
        "VELKA_TEST_RECORD_DIR": dirs.record_dir,
        "WEBSHELL_MOCK_CAPTURE_DEVICES": "1",
        "NO_AT_BRIDGE": "1",
    })
    for k, v in (env or {}).items():
        if v is None:
            base.pop(k, None)
        else:
            base[k] = v
    return base


def recorded(dirs, name):
    path = os.path.join(dirs.record_dir, name + ".jsonl")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


class AppProcess:
    def __init__(self, args=(), env=None, like=None, speech=True, executable=None):
        self.dirs = like.dirs if like is not None else Dirs()
        self.home, self.runtime_dir, self.tmpdir = self.dirs.home, self.dirs.runtime_dir, self.dirs.tmpdir
        self.env = make_env(self.dirs, env, speech)
        self.signin_dir = self.env.get("VELKA_SIGNIN_DIR") or signin_dir_for(self.home, self.runtime_dir)
        n = len(os.listdir(self.dirs.base))
        self._out_path = os.path.join(self.dirs.base, "stdout-%d.txt" % n)
        self._err_path = os.path.join(self.dirs.base, "stderr-%d.txt" % n)
        self._out = open(self._out_path, "wb")
        self._err = open(self._err_path, "wb")
        self.args = [executable or APP] + list(args)
        self.proc = subprocess.Popen(self.args, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self._out, stderr=self._err, start_new_session=True)
        self.pid = self.proc.pid

    def stdout(self):
        with open(self._out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        with open(self._err_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_stderr(self, pattern, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            text = self.stderr()
            if re.search(pattern, text):
                return text
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise TimeoutError("stderr never matched %r; stderr was:\n%s" % (pattern, self.stderr()))

    def wait(self, timeout=20):
        return self.proc.wait(timeout)

    def alive(self):
        return self.proc.poll() is None

    def recorded(self, name):
        return recorded(self.dirs, name)

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
        else:
            # WebKit's helper processes may outlive a crashed UI process.
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        self._out.close()
        self._err.close()

    def environ(self):
        """The running program's own environment, as the kernel shows it."""
        with open("/proc/%d/environ" % self.pid, "rb") as f:
            items = f.read().split(b"\0")
        out = {}
        for item in items:
            if b"=" in item:
                k, v = item.split(b"=", 1)
                out[k.decode()] = v.decode("utf-8", "replace")
        return out

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
        return path

    def window_ids(self):
        """X client windows of this process, found through _NET_WM_PID."""
        out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        ids = []
        for m in re.finditer(r"^\s+(0x[0-9a-f]+) \"", out, re.M):
            wid = m.group(1)
            prop = subprocess.run(["xprop", "-id", wid, "_NET_WM_PID"], capture_output=True, text=True).stdout
            if re.search(r"= %d$" % self.pid, prop.strip()):
                ids.append(wid)
        return ids

    def window_geometry(self, title=None, wid=None):
        """Geometry and state of one of this program's windows: width, height, x, y, title, states."""
        candidates = [wid] if wid else self.window_ids()
        for w in candidates:
            info = subprocess.run(["xwininfo", "-id", w], capture_output=True, text=True).stdout
            name = re.search(r'xwininfo: Window id: \S+ "(.*)"', info)
            wname = name.group(1) if name else ""
            if title is not None and wname != title:
                continue
            def num(label):
                m = re.search(label + r":\s+(-?\d+)", info)
                return int(m.group(1)) if m else None
            props = subprocess.run(["xprop", "-id", w, "_NET_WM_STATE", "_NET_WM_NAME"],
                                   capture_output=True, text=True).stdout
            m = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
            return {
                "id": w,
                "title": m.group(1) if m else wname,
                "width": num("Width"),
                "height": num("Height"),
                "x": num("Absolute upper-left X"),
                "y": num("Absolute upper-left Y"),
                "map_state": (re.search(r"Map State: (\w+)", info) or [None, None])[1],
                "states": re.findall(r"_NET_WM_STATE_(\w+)", props),
            }
        return None


def descendants(pid):
    """Every live process below `pid`, with its command name."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append((int(entry), name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child[0])
    return found


def run_cli(args, env=None, like=None, timeout=30, speech=True):
    dirs = like.dirs if like is not None else Dirs()
    full_env = make_env(dirs, env, speech)
    return subprocess.run([APP] + list(args), env=full_env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=timeout)


class Keyring:
    """The private session's gnome-keyring, seen through secret-tool."""

    def __init__(self, env=None):
        self.env = env or dict(os.environ)

    def clear(self):
        subprocess.run(["secret-tool", "clear"] + SERVICE_ATTRS, env=self.env, timeout=20)

    def store(self, secret):
        subprocess.run(["secret-tool", "store", "--label=velka shared sign-in"] + SERVICE_ATTRS,
                       input=secret, text=True, env=self.env, check=True, timeout=20)

    def lookup(self):
        r = subprocess.run(["secret-tool", "lookup"] + SERVICE_ATTRS, capture_output=True, text=True,
                           env=self.env, timeout=20)
        return r.stdout if r.returncode == 0 else None

    def count(self):
        r = subprocess.run(["secret-tool", "search", "--all"] + SERVICE_ATTRS, capture_output=True,
                           text=True, env=self.env, timeout=20)
        return len(re.findall(r"^\[/", r.stdout + r.stderr, re.M))


class EmptyBus:
    """A private session bus with no Secret Service on it."""

    def __init__(self):
        config = os.path.join(HERE, "empty-bus.conf")
        self.proc = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, text=True)
        self.address = self.proc.stdout.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def which(name):
    return shutil.which(name)
