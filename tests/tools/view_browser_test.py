"""tavelin view in a real browser: headless Chromium, driven by Selenium through
chromedriver, against tavelin-hostsim on loopback.

The page must load without console errors, draw what the library reads for the same
still pose, follow the chosen convention, say when the stream stops and freeze on pause.
Screenshots go to TAVELIN_VIEW_ARTEFACTS (the build folder when run by CTest).

Run by hand:  TAVELIN_CLI=build/tools/cli/tavelin \\
              TAVELIN_HOSTSIM=build/tools/hostsim/tavelin-hostsim \\
              /usr/bin/python3 -m pytest -q tests/tools/view_browser_test.py
Write the README's picture (two walking avatars):
              /usr/bin/python3 tests/tools/view_browser_test.py docs/images/tavelin-view.png
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

import pytest
from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

CLI = os.environ.get("TAVELIN_CLI", "build/tools/cli/tavelin")
HOSTSIM = os.environ.get("TAVELIN_HOSTSIM", "build/tools/hostsim/tavelin-hostsim")
ARTEFACTS = os.environ.get("TAVELIN_VIEW_ARTEFACTS", tempfile.gettempdir())
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


def wait_until(predicate, timeout=15.0, what="condition"):
    """The first true value of predicate(), polled until the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)  # a polling interval; the loop ends on the condition


class Child:
    """A program of ours with its output read line by line; stopped on close. Its
    standard error goes to a file, so that a sanitizer's report can be shown."""

    def __init__(self, *arguments):
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=self.errors)
        self.pending = b""

    def error_text(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")

    def line_starting(self, prefix, timeout=15.0):
        # Raw reads: a buffered reader would keep later lines where select() cannot see them.
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                if line.decode().startswith(prefix):
                    return line.decode().strip()
            ready, _, _ = select.select([self.process.stdout], [], [], 0.1)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    break
                self.pending += chunk
        raise AssertionError(f"{self.process.args[0]} printed no line starting {prefix!r}")

    def stop(self):
        """The exit status: SIGTERM ends tavelin view cleanly with 0."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


@pytest.fixture
def children():
    started = []

    def start(*arguments):
        child = Child(*arguments)
        started.append(child)
        return child

    yield start
    failures = []
    for child in reversed(started):
        status = child.stop()
        # Only the tool under test must end cleanly (a sanitizer's report makes it fail).
        if child.process.args[0] == CLI and status != 0:
            failures.append(f"tavelin {child.process.args[1]} exited {status}:\n{child.error_text()}")
    assert not failures, "\n".join(failures)


def start_host(start, *arguments):
    host = start(HOSTSIM, "--tcp", "127.0.0.1:0", "--duration", "120", *arguments)
    return host, int(host.line_starting("listening on tcp").rsplit(":", 1)[1])


def start_view(start, host_port, *arguments):
    view = start(CLI, "view", "--tcp", f"127.0.0.1:{host_port}", "--http", "127.0.0.1:0", *arguments)
    return view, view.line_starting("serving http://")[len("serving "):]


def new_browser(user_data_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    # Root in a closed network: no sandbox, no GPU (WebGL through SwiftShader), and no
    # background connections, which this network refuses.
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--enable-unsafe-swiftshader", "--window-size=1280,760", f"--user-data-dir={user_data_dir}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


class SharedBrowser:
    """One Chromium for the whole module (starting one costs seconds), handed to each
    test on a blank page with no cookies, storage, cache or console messages left from
    the tests before. Replaced by a fresh one when it cannot be cleaned (it crashed)."""

    def __init__(self, root):
        self.root = root
        self.driver = self.start()

    def start(self):
        return new_browser(tempfile.mkdtemp(dir=self.root))

    def clean(self):
        try:
            driver = self.driver
            history = driver.execute_cdp_cmd("Page.getNavigationHistory", {})["entries"]
            origins = {"/".join(entry["url"].split("/", 3)[:3]) for entry in history
                       if entry["url"].startswith("http")}
            driver.get("about:blank")  # leaves the page, which closes its stream
            for origin in origins:
                driver.execute_cdp_cmd("Storage.clearDataForOrigin", {"origin": origin, "storageTypes": "all"})
            driver.execute_cdp_cmd("Network.clearBrowserCookies", {})
            driver.execute_cdp_cmd("Network.clearBrowserCache", {})
            driver.execute_cdp_cmd("Page.resetNavigationHistory", {})
            driver.get_log("browser")  # what the pages before said is not this test's
        except WebDriverException:
            self.close()
            self.driver = self.start()

    def close(self):
        try:
            self.driver.quit()
        except WebDriverException:
            pass


@pytest.fixture(scope="module")
def shared_browser():
    with tempfile.TemporaryDirectory(prefix="tavelin-view-chromium-") as root:
        shared = SharedBrowser(root)
        try:
            yield shared
        finally:
            shared.close()


@pytest.fixture
def browser(shared_browser):
    yield shared_browser.driver
    shared_browser.clean()


def page_state(browser, ready=lambda state: True, what="a snapshot"):
    return wait_until(lambda: (lambda s: s if s and ready(s) else None)(
        browser.execute_script("return window.tavelinView && window.tavelinView.state")), what=what)


def two_avatars(state):
    return len(state["avatars"]) == 2 and all(avatar["joints"] for avatar in state["avatars"])


def console_errors(browser):
    return [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]


def start_recording(start, host_port, preset, directory):
    """A second of the stream recorded by `tavelin record`, started now so that it runs
    while the page loads; library_poses() reads it when it has ended."""
    recording = os.path.join(directory, f"still-{preset}.tvlrec")
    recorder = start(CLI, "record", "--tcp", f"127.0.0.1:{host_port}", recording, "--duration", "1")
    return recorder, recording, preset


def library_poses(started_recording):
    """Every avatar's joints as the library reads them: the recording decoded by
    `tavelin dump` in the same convention."""
    recorder, recording, preset = started_recording
    assert recorder.process.wait(30) == 0, recorder.error_text()
    dumped = subprocess.run([CLI, "dump", recording, "--json", "--preset", preset],
                            check=True, capture_output=True, text=True, timeout=30).stdout
    avatars = {}
    for line in dumped.splitlines():
        event = json.loads(line)
        if event["event"] == "avatar":
            avatars[event["index"]] = event
    return avatars


def test_page_draws_two_avatars_as_the_library_reads_them(browser, children, tmp_path):
    _, host_port = start_host(children, "--avatars", "2", "--still")
    _, url = start_view(children, host_port)
    # The pose is still: recorded while the page loads, it is the one the page shows.
    recording = start_recording(children, host_port, "default", str(tmp_path))
    browser.get(url)
    state = page_state(browser, two_avatars, "two avatars on the page")
    assert browser.execute_script("return window.tavelinView.webgl"), "the scene is not drawn (no WebGL)"
    assert wait_until(lambda: browser.execute_script("return window.tavelinView.status") == "receiving")

    library = library_poses(recording)
    assert sorted(library) == sorted(avatar["index"] for avatar in state["avatars"])
    for avatar in state["avatars"]:
        expected = library[avatar["index"]]
        assert avatar["name"] == expected["name"]
        assert [joint["name"] for joint in avatar["joints"]] == [joint["name"] for joint in expected["joints"]]
        for joint, reference in zip(avatar["joints"], expected["joints"]):
            assert joint["p"] == pytest.approx(reference["position"], abs=1e-4), joint["name"]
            assert joint["q"] == pytest.approx(reference["rotation"], abs=1e-5), joint["name"]

    # What a person sees: a name above each skeleton, a row per source, the chosen
    # joint's pose in numbers.
    labels = [element.text for element in browser.find_elements(By.CSS_SELECTOR, ".label")]
    for avatar in state["avatars"]:
        assert avatar["name"] in labels
    assert {"+X", "+Y", "+Z"} <= set(labels)
    wait_until(lambda: len(browser.find_elements(By.CSS_SELECTOR, "#sources tbody tr")) == 2, what="two source rows")
    Select(browser.find_element(By.ID, "joint")).select_by_value("1:LeftHand")
    hand = next(j for j in state["avatars"][1]["joints"] if j["name"] == "LeftHand")
    shown = "(" + ", ".join(f"{value:.3f}" for value in hand["p"]) + ")"
    wait_until(lambda: browser.find_element(By.ID, "global-position").text == shown, what=f"LeftHand at {shown}")

    assert console_errors(browser) == []
    browser.save_screenshot(os.path.join(ARTEFACTS, "view-two-avatars.png"))


# How each preset's positions follow from the host's (centimetres, Y up, right-handed),
# and what the page says of the convention.
PRESETS = [
    ("unity3d", lambda x, y, z: [-x / 100, y / 100, z / 100], ["+Y up", "left-handed", "metres"]),
    ("unreal4", lambda x, y, z: [x, z, y], ["+Z up", "front +Y", "left-handed", "centimetres"]),
]


@pytest.mark.parametrize("preset,from_host,described", PRESETS, ids=[p[0] for p in PRESETS])
def test_convention_changes_the_numbers_and_the_axes_not_the_performer(browser, children, preset, from_host,
                                                                       described):
    _, host_port = start_host(children, "--avatars", "2", "--still")
    _, default_url = start_view(children, host_port)
    _, preset_url = start_view(children, host_port, "--preset", preset)
    browser.get(default_url)
    default_state = page_state(browser, two_avatars)
    default_scene = browser.execute_script("return window.tavelinView.displayPosition(0, 'Head')")
    browser.get(preset_url)
    preset_state = page_state(browser, two_avatars)
    preset_scene = browser.execute_script("return window.tavelinView.displayPosition(0, 'Head')")
    convention = browser.find_element(By.ID, "convention").text
    for text in described:
        assert text in convention

    for default_avatar, preset_avatar in zip(default_state["avatars"], preset_state["avatars"]):
        for default_joint, preset_joint in zip(default_avatar["joints"], preset_avatar["joints"]):
            assert preset_joint["p"] == pytest.approx(from_host(*default_joint["p"]), abs=1e-4), preset_joint["name"]
    # The same performer stands at the same place in the scene: only the axes changed.
    assert preset_scene == pytest.approx(default_scene, abs=1e-5)
    assert default_scene[1] > 1.0, "the head is over a metre above the floor"
    assert console_errors(browser) == []


def test_page_names_rigid_bodies_trackers_and_hub_items(browser, children):
    _, host_port = start_host(children, "--still", "--trackers", "2", "--hub", "markers,rigid-bodies")
    _, url = start_view(children, host_port, "--preset", "unity3d")
    browser.get(url)
    state = page_state(browser, lambda s: s["avatars"] and s["trackers"] and s["markers"] and s["hubRigidBodies"],
                       "avatar, trackers and hub items")
    names = [body["name"] for avatar in state["avatars"] for body in avatar["rigidBodies"]]
    names += [tracker["name"] for tracker in state["trackers"]] + [body["name"] for body in state["hubRigidBodies"]]
    assert len(names) >= 4
    wait_until(lambda: set(names) <= {e.text for e in browser.find_elements(By.CSS_SELECTOR, ".label.small")},
               what=f"labels {names}")
    # Every column of the sources table, the widest of the panel (an avatar, trackers and
    # two hub kinds), fits in the panel of a 1280-pixel window: none is cut off.
    cut = browser.execute_script("""
        const panel = document.getElementById('panel').getBoundingClientRect();
        return [...document.querySelectorAll('#sources th, #sources td')]
            .filter((cell) => cell.getBoundingClientRect().right > panel.right + 0.5)
            .map((cell) => cell.textContent);""")
    assert cut == [], f"cut off at 1280 px: {cut}"
    assert console_errors(browser) == []
    browser.save_screenshot(os.path.join(ARTEFACTS, "view-trackers-and-hub.png"))


def test_page_reloads_and_says_when_the_stream_stops_and_when_the_tool_is_gone(browser, children):
    host, host_port = start_host(children, "--avatars", "2", "--still")
    view, url = start_view(children, host_port)
    browser.get(url)
    page_state(browser, two_avatars)
    browser.refresh()  # a reloaded page streams again from the newest snapshot
    page_state(browser, two_avatars, "two avatars after a reload")
    assert console_errors(browser) == []
    host.stop()
    wait_until(lambda: browser.execute_script("return window.tavelinView.status") == "stopped", what="stopped")
    assert browser.find_element(By.ID, "status").text.startswith("Stream stopped")
    assert browser.find_element(By.CSS_SELECTOR, "#scene .overlay").is_displayed()
    assert len(browser.execute_script("return window.tavelinView.state.avatars")) == 2, "the last pose stays"
    browser.save_screenshot(os.path.join(ARTEFACTS, "view-stream-stopped.png"))
    assert view.stop() == 0, view.error_text()
    wait_until(lambda: browser.execute_script("return window.tavelinView.status") == "lost", what="lost")


def test_pause_freezes_the_page_while_snapshots_still_arrive(browser, children):
    _, host_port = start_host(children, "--avatars", "1")
    _, url = start_view(children, host_port)
    browser.get(url)
    page_state(browser, lambda state: len(state["avatars"]) == 1)
    browser.find_element(By.ID, "pause").click()
    frozen = browser.execute_script("return window.tavelinView.shown.t")
    wait_until(lambda: browser.execute_script("return window.tavelinView.state.t") > frozen + 0.5,
               what="snapshots while paused")
    assert browser.execute_script("return window.tavelinView.shown.t") == frozen
    assert "(paused)" in browser.find_element(By.ID, "status").text
    browser.find_element(By.ID, "pause").click()
    wait_until(lambda: browser.execute_script("return window.tavelinView.shown.t") > frozen + 0.5, what="resumed")


def write_readme_picture(path):
    """Two walking avatars, as the README shows them."""
    start = Child
    host = start(HOSTSIM, "--tcp", "127.0.0.1:0", "--avatars", "2", "--duration", "60")
    port = int(host.line_starting("listening on tcp").rsplit(":", 1)[1])
    view = start(CLI, "view", "--tcp", f"127.0.0.1:{port}", "--http", "127.0.0.1:0")
    url = view.line_starting("serving http://")[len("serving "):]
    with tempfile.TemporaryDirectory(prefix="tavelin-view-chromium-") as user_data_dir:
        driver = new_browser(user_data_dir)
        try:
            driver.get(url)
            page_state(driver, two_avatars)
            Select(driver.find_element(By.ID, "joint")).select_by_value("0:LeftHand")
            time.sleep(1.5)  # a picture mid-stride, not a synchronisation
            driver.save_screenshot(path)
        finally:
            driver.quit()
            view.stop()
            host.stop()


if __name__ == "__main__":
    write_readme_picture(sys.argv[1])
