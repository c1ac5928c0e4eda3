#!/usr/bin/python3
"""A web cash desk on another origin prints through the receipt API: headless chromium opens a page
served from one loopback origin whose script sends a receipt with `fetch` to `tillora --service` on
another, and shows the document number. With the page's origin in [Api] AllowedOrigins the receipt
prints and the number shows; the same page from an origin not listed is refused by the browser and
nothing prints. Exit code 77 (skipped) while the server has no receipt API, or where the browser
packages are missing."""

import argparse
import functools
import http.server
import os
import shutil
import sys
import threading

from api_server import SKIP, Server, free_port

PAGE = """<!doctype html>
<meta charset="utf-8">
<title>Касса</title>
<p id="number">…</p>
<script>
// The server, the token and the receipt's id come in the address's fragment: server|token|id.
const [server, token, id] = decodeURIComponent(location.hash.slice(1)).split('|');
const shown = (text) => { document.getElementById('number').textContent = text; };
fetch(server + '/api/v1/receipts?wait=30', {
  method: 'POST',
  headers: {'Authorization': 'Bearer ' + token, 'Content-Type': 'application/json', 'Idempotency-Key': id},
  body: JSON.stringify({lines: [
    {type: 'sale', name: 'Хлеб', quantity: '1', price: '25.50'},
    {type: 'close', payment: 0}]}),
}).then((response) => response.json().then((receipt) => shown(
    response.ok && receipt.status === 'printed' ? 'Чек № ' + receipt.number : 'Ошибка: ' + (receipt.code || receipt.status))))
  .catch((error) => shown('Отказано: ' + error.message));
</script>
"""


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed (scripts/install-deps.sh installs it)")


class Page(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve_page(folder, port):
    """The cash desk's page on its own loopback origin."""
    handler = functools.partial(Page, directory=folder)
    site = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    threading.Thread(target=site.serve_forever, daemon=True).start()
    return site


def browser(folder):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or ""
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + os.path.join(folder, "profile")):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def shown_text(driver, url):
    driver.get(url)
    number = driver.find_element(By.ID, "number")
    WebDriverWait(driver, 40).until(lambda d: number.text != "…")
    return number.text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tillora", required=True)
    args = parser.parse_args()
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        skip("chromium or chromium-driver is not installed (scripts/install-deps.sh installs them)")
    allowed_port, other_port = free_port(), free_port()
    allowed = f"http://127.0.0.1:{allowed_port}"
    server = Server(args.tillora, f"[Api]\nAllowedOrigins=https://pos.example.org, {allowed}\n",
                    tokens=(("kassa-web", "print,read"),))
    sites, driver = [], None
    try:
        token = server.tokens["kassa-web"]
        if not server.has_api(token):
            skip("this server has no receipt API yet (/api/v1/receipts answers 404 or 501)")
        with open(os.path.join(server.folder, "kassa.html"), "w", encoding="utf-8") as file:
            file.write(PAGE)
        sites = [serve_page(server.folder, port) for port in (allowed_port, other_port)]
        driver = browser(server.folder)
        api = f"http://127.0.0.1:{server.port}"
        text = shown_text(driver, f"{allowed}/kassa.html#{api}|{token}|browser-1")
        printed = server.call("GET", "/api/v1/receipts/browser-1", token=token)
        assert printed.status == 200 and printed.body["status"] == "printed", printed
        assert text == f"Чек № {printed.body['number']}", (text, printed)
        print(f"a page on {allowed} printed receipt browser-1 and shows: {text}")

        text = shown_text(driver, f"http://127.0.0.1:{other_port}/kassa.html#{api}|{token}|browser-2")
        assert text.startswith("Отказано"), text
        unknown = server.call("GET", "/api/v1/receipts/browser-2", token=token)
        assert unknown.status == 404, f"a refused origin's receipt was taken: {unknown!r}"
        print(f"the same page on http://127.0.0.1:{other_port} was refused: {text}")
        return 0
    except AssertionError:
        print("the server's output:\n" + server.output())
        raise
    finally:
        if driver:
            driver.quit()
        for site in sites:
            site.shutdown()
        server.stop()
        server.remove()


if __name__ == "__main__":
    sys.exit(main())
