#!/usr/bin/python3
"""The operator's page in a real browser: headless chromium driven by chromedriver through
selenium, against `tillora --console` without input (as under a service manager) with a Mercury
register emulated on a pseudo-terminal. A receipt from tillora-point meets a printer alarm; it
waits for the page and is answered there, the register gets its continue byte and the receipt
prints. Then X is pressed on the page. Prints the page's
load time and how long a register pane line takes from the server to the page. Then: a page
without a password only shows; a page beyond loopback; a page over HTTPS and WSS with a
certificate made here by openssl, read by curl with it as its CA and by chromium trusting its key.
Exit code 77 (skipped) where the browser packages are missing."""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIP = 77
RECEIPT = ("point 1\ntext | Магазин\nsale | Молоко | 2 | 10.00 | dept 1 | tax 1\n"
           "sale | Хлеб | 1 | 5.50 | dept 1 | tax 1\nclose | Наличные | pay 0 | tax 1\ncut\n")


def skip(why):
    print("SKIPPED: " + why + " (scripts/install-deps.sh installs chromium, chromium-driver, python3-selenium)")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Server:
    """tillora --console with no input; its stdout lines are kept with the time each was read."""

    def __init__(self, binary, folder, settings):
        with open(os.path.join(folder, "tillora.ini"), "w") as file:
            file.write(settings)
        self.lines = []
        self.process = subprocess.Popen([binary, "--console", "--config", os.path.join(folder, "tillora.ini")],
                                        cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=dict(os.environ, LANG="C.UTF-8"))
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for raw in self.process.stdout:
            self.lines.append((time.time(), raw.decode("utf-8", "replace").rstrip("\n")))

    def wait_for(self, text, seconds=15):
        end = time.time() + seconds
        while time.time() < end:
            if any(text in line for _, line in self.lines):
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def browser(folder, *extra):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or ""
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1200,1000",
                 "--user-data-dir=" + os.path.join(folder, "chromium-profile"), *extra):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


# Records, in the page, when each pane line arrived (the page itself keeps no such record).
WATCH_PANES = """
window.arrivals = [];
for (const id of ['svr', 'ecr'])
  new MutationObserver((changes) => { for (const c of changes) for (const n of c.addedNodes)
    window.arrivals.push([Date.now(), id, n.textContent.trim()]); })
  .observe(document.getElementById(id), {childList: true});
"""


# Records, in the page, when the server's first status has been drawn.
STATUS_SHOWN = """
document.addEventListener('DOMContentLoaded', () => {
  const kind = document.getElementById('kind');
  new MutationObserver(() => { if (!window.statusShownAt && kind.textContent === 'MercuryVCL')
    window.statusShownAt = performance.now(); }).observe(kind, {childList: true, subtree: true});
});
"""


def phone(driver, screenshot):
    """At a phone's 390 px nothing is cut off: the page is no wider than the screen."""
    size = driver.get_window_size()
    driver.set_window_size(390, 844)
    try:
        WebDriverWait(driver, 5).until(lambda d: d.execute_script("return window.innerWidth;") <= 390)
        width = driver.execute_script("return document.documentElement.scrollWidth;")
        inner = driver.execute_script("return window.innerWidth;")
        driver.save_screenshot(screenshot)
        assert width <= inner, f"the page is {width} px wide on a {inner} px screen"
        for box in ("receipts", "svr", "ecr"):
            right = driver.execute_script(f"return document.getElementById('{box}').getBoundingClientRect().right;")
            assert right <= inner, f"#{box} ends at {right} px on a {inner} px screen"
    finally:
        driver.set_window_size(size["width"], size["height"])


def emulated(args, folder, web):
    """A server with an emulated register in a folder of its own; its page on a free port."""
    os.makedirs(folder)
    port = free_port()
    server = Server(args.tillora, folder, "[Local]\nPort=0\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n"
                                          f"[Web]\nPort={port}\n{web}")
    return server, port


def log_in(driver, password):
    wait = WebDriverWait(driver, 15)
    wait.until(lambda d: d.find_element(By.ID, "password").is_displayed())
    driver.find_element(By.ID, "password").send_keys(password)
    driver.find_element(By.CSS_SELECTOR, "#login button").click()


def with_password(args, driver, folder):
    """A page open beyond loopback: nothing shows before the password; with it, X works."""
    server, port = emulated(args, folder, "Bind=0.0.0.0\nPassword=shop 42\n")
    try:
        assert server.wait_for("[svr] Web: http://0.0.0.0"), server.lines
        wait = WebDriverWait(driver, 15)
        driver.get(f"http://127.0.0.1:{port}/")
        wait.until(lambda d: d.find_element(By.ID, "password").is_displayed())
        assert driver.find_element(By.ID, "kind").text == "—", "the status shows before the password"
        log_in(driver, "shop 42")
        wait.until(lambda d: d.find_element(By.ID, "kind").text == "Shtrih")
        driver.find_element(By.CSS_SELECTOR, "button[data-command=x]").click()
        deadline = time.time() + 10
        log = os.path.join(folder, "errors.log")
        while time.time() < deadline and not (os.path.exists(log) and b"Report-" in open(log, "rb").read()):
            time.sleep(0.1)
        assert b"Report-" in open(log, "rb").read(), "X from the page with its password did not run"
        assert b"shop 42" not in open(log, "rb").read(), "the password went into errors.log"
    finally:
        server.stop()


def read_only(args, driver, folder):
    """Without a password the page shows the register and says why it has no buttons."""
    server, port = emulated(args, folder, "")
    try:
        assert server.wait_for("(read-only: no [Web] Password is set)"), server.lines
        wait = WebDriverWait(driver, 15)
        driver.get(f"http://127.0.0.1:{port}/")
        wait.until(lambda d: d.find_element(By.ID, "kind").text == "Shtrih")
        assert driver.find_element(By.ID, "readOnly").is_displayed(), "the page does not say it is read-only"
        assert not driver.find_element(By.CSS_SELECTOR, "button[data-command=x]").is_displayed()
    finally:
        server.stop()


def make_certificate(folder):
    """A certificate for 127.0.0.1 and localhost, its own CA; and the hash of its key for chromium."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, capture_output=True)
    spki = subprocess.run("openssl x509 -pubkey -noout -in " + cert + " | openssl pkey -pubin -outform der"
                          " | openssl dgst -sha256 -binary | base64", shell=True, check=True,
                          capture_output=True).stdout.decode().strip()
    return cert, key, spki


def over_tls(args, folder):
    """HTTPS and WSS: curl with the certificate as its CA, chromium with its key trusted."""
    if not shutil.which("openssl") or not shutil.which("curl"):
        print("over TLS: skipped, openssl or curl is missing")
        return
    server_folder, tls = os.path.join(folder, "server"), os.path.join(folder, "certificate")
    os.makedirs(tls)
    cert, key, spki = make_certificate(tls)
    server, port = emulated(args, server_folder, f"Password=shop 42\nCertificate={cert}\nKey={key}\n")
    driver = None
    try:
        assert server.wait_for(f"[svr] Web: https://127.0.0.1:{port}/"), server.lines
        status = subprocess.run(["curl", "-sS", "--cacert", cert, "-u", ":shop 42",
                                 f"https://127.0.0.1:{port}/api/status"], capture_output=True, timeout=20)
        assert status.returncode == 0 and b'"kind":"Shtrih"' in status.stdout, status
        untrusted = subprocess.run(["curl", "-sS", f"https://127.0.0.1:{port}/api/status"], capture_output=True,
                                   timeout=20)
        assert untrusted.returncode != 0, "curl trusted a certificate it was not given"
        plain = subprocess.run(["curl", "-sS", f"http://127.0.0.1:{port}/api/status"], capture_output=True,
                               timeout=20)
        assert b'"kind"' not in plain.stdout, "the status went out in the clear"
        driver = browser(server_folder, "--ignore-certificate-errors-spki-list=" + spki)
        driver.get(f"https://127.0.0.1:{port}/")
        log_in(driver, "shop 42")
        WebDriverWait(driver, 15).until(lambda d: d.find_element(By.ID, "kind").text == "Shtrih")
        assert driver.execute_script("return location.protocol;") == "https:"
        print("over TLS: curl with the certificate as its CA and chromium read the page, its status and events")
    finally:
        if driver:
            driver.quit()
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    for name in ("tillora", "point", "sim", "screenshot"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    os.makedirs(os.path.dirname(args.screenshot), exist_ok=True)
    if not shutil.which("chromium"):
        skip("chromium is not installed")
    if not shutil.which("chromedriver"):
        skip("chromium-driver is not installed")

    folder = tempfile.mkdtemp(prefix="tillora-web-")
    link, tape = os.path.join(folder, "ttyMercury"), os.path.join(folder, "tape.txt")
    sim = subprocess.Popen([args.sim, "--link", link, "--tape", tape, "--fault", "alarm,on=S,after=1,count=1"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(link):
            break
        time.sleep(0.05)
    web_port, point_port = free_port(), free_port()
    server = Server(args.tillora, folder, f"[Local]\nPort={point_port}\n[FRCash]\nType=MercuryVCL\nBaud=6\n"
                                          f"Port={link}\n[Web]\nPort={web_port}\nPassword=shop 42\n")
    driver = None
    try:
        assert server.wait_for("[svr] Web: http://127.0.0.1"), server.lines
        driver = browser(folder)
        wait = WebDriverWait(driver, 15)
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": STATUS_SHOWN})
        driver.get(f"http://127.0.0.1:{web_port}/")
        log_in(driver, "shop 42")
        wait.until(lambda d: d.execute_script("return window.statusShownAt;"))
        shown_ms = driver.execute_script("return window.statusShownAt;")
        load_ms = driver.execute_script(
            "const t = performance.getEntriesByType('navigation')[0]; return t.loadEventEnd - t.startTime;")
        driver.execute_script(WATCH_PANES)

        with open(os.path.join(folder, "receipt.txt"), "w") as receipt:
            receipt.write(RECEIPT)
        point = subprocess.Popen([args.point, "--port", str(point_port), "--wait", "20",
                                  os.path.join(folder, "receipt.txt")], stdout=subprocess.PIPE)
        question = wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "#questions .question"))
        assert "Конец бумаги" in question.text, question.text
        wait.until(lambda d: "Продажа: Молоко" in d.find_element(By.ID, "ecr").text)
        driver.save_screenshot(args.screenshot)
        question.find_element(By.CSS_SELECTOR, "button[data-answer=retry]").click()
        wait.until(lambda d: not d.find_elements(By.CSS_SELECTOR, "#questions .question"))
        output = point.communicate(timeout=20)[0].decode()
        assert point.returncode == 0, output
        number = int(output.split("document number:")[1].split()[0])
        assert number > 0, output
        assert server.wait_for("[svr] Вопрос ждёт ответа на веб-странице (300 с): 0x6C: Конец бумаги."), server.lines
        # mercury-sim sends the sale's answer only after the continue byte 0x04: the receipt's
        # lines on its tape are the register's proof that it got it.
        paper = open(tape, encoding="utf-8").read()
        assert "Молоко" in paper and "Хлеб" in paper, paper
        wait.until(lambda d: "Закрыть чек" in d.find_element(By.ID, "ecr").text)
        assert server.wait_for("[svr] Ответ retry с веб-страницы: 0x6C: Конец бумаги."), server.lines
        # Today's receipts, from the server's ledger: the outcome in Russian, the sum in kopecks.
        wait.until(lambda d: f"напечатан{number}" in d.find_element(By.ID, "receipts").text.replace(" ", ""))
        receipts = driver.find_element(By.ID, "receipts").text
        assert "25.50" in receipts and "25.5000" not in receipts, receipts
        for text, shown in (("387.0660", "387.07"), ("25.5000", "25.50"), ("0.0050", "0.01"), ("1.0049", "1.00"),
                            ("-12.3450", "-12.35"), ("-0.0040", "0.00"), ("7", "7.00")):
            assert driver.execute_script("return kopecks(arguments[0]);", text) == shown, (text, shown)
        phone(driver, os.path.join(os.path.dirname(args.screenshot), "web-page-390.png"))

        request = urllib.request.Request(f"http://127.0.0.1:{web_port}/metrics",
                                         headers={"Authorization": "Basic OnNob3AgNDI="})  # ":shop 42"
        metrics = urllib.request.urlopen(request, timeout=5).read().decode()
        assert "tillora_receipts_printed_total 1\n" in metrics and "tillora_register_online 1\n" in metrics, metrics

        printed_before = len(paper)
        driver.find_element(By.CSS_SELECTOR, "button[data-command=x]").click()
        deadline = time.time() + 15
        while len(open(tape, encoding="utf-8").read()) == printed_before and time.time() < deadline:
            time.sleep(0.1)
        assert len(open(tape, encoding="utf-8").read()) > printed_before, "the X report printed nothing"

        arrivals = driver.execute_script("return window.arrivals;")
        delays = []
        for at_ms, pane, text in arrivals:
            sent = [t for t, line in server.lines if line == f"[{pane}] {text}"]
            if sent:
                delays.append(at_ms - sent[0] * 1000)
        assert delays, (arrivals, server.lines)
        print(f"page load: {load_ms:.0f} ms (navigation to load event); the server's status drawn after "
              f"{shown_ms:.0f} ms (password typed, WebSocket connected, snapshot received)")
        print(f"pane line to page: median {statistics.median(delays):.1f} ms, max {max(delays):.1f} ms "
              f"over {len(delays)} lines")
        print(f"receipt printed after the page's answer: document number {number}")
        with_password(args, driver, os.path.join(folder, "network"))
        read_only(args, driver, os.path.join(folder, "read-only"))
        over_tls(args, os.path.join(folder, "tls"))
    finally:
        if driver:
            driver.quit()
        server.stop()
        sim.terminate()
        sim.wait(5)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
