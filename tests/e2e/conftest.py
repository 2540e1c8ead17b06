"""Fixtures of the end-to-end suite; tests/e2e/run starts pytest inside the sandbox."""
import os

import pytest

import harness
from standin import PageError, Platform  # noqa: F401  (tests import PageError from here too)

ARTIFACTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), ".artifacts")


def pytest_configure(config):
    if not os.environ.get("VELKA_E2E_INSIDE"):
        raise pytest.UsageError("run the end-to-end suite through tests/e2e/run (it makes the sandbox)")


@pytest.fixture
def platform():
    p = Platform().start()
    yield p
    p.stop()


@pytest.fixture
def app(request):
    started = []

    def start(args=(), env=None, wait=True, like=None, speech=True, timeout=30, pred=None, platform=None):
        proc = harness.AppProcess(args=args, env=env, like=like, speech=speech)
        started.append(proc)
        if wait:
            plat = platform or request.getfixturevalue("platform")
            try:
                proc.hello = plat.wait_page(
                    pred or (lambda h: True), timeout=timeout,
                    after=plat.pages()[-1] if plat.pages() else None)
            except TimeoutError:
                raise TimeoutError("no page hello; app stderr:\n" + proc.stderr())
        return proc

    yield start
    for proc in started:
        proc.stop()
    failed = getattr(request.node, "rep_call", None)
    if failed is not None and failed.failed:
        os.makedirs(ARTIFACTS, exist_ok=True)
        for i, proc in enumerate(started):
            with open(os.path.join(ARTIFACTS, "%s-%d.stderr" % (request.node.name, i)), "w") as f:
                f.write(proc.stderr())


@pytest.hookimpl(tryfirst=True, hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    rep = outcome.get_result()
    setattr(item, "rep_" + rep.when, rep)


@pytest.fixture
def run_cli():
    return harness.run_cli


@pytest.fixture
def keyring():
    k = harness.Keyring()
    k.clear()
    yield k
    k.clear()


@pytest.fixture(scope="session")
def _empty_bus():
    bus = harness.EmptyBus()
    yield bus
    bus.stop()


@pytest.fixture
def no_secret_service_env(_empty_bus):
    return {"DBUS_SESSION_BUS_ADDRESS": _empty_bus.address}
