"""A whole `tillora --service` for the API's tests: a folder of its own, the built-in emulated
register, the web listener on a free loopback port, and tokens made by `tillora --add-token`.
Also: a plain HTTP client that keeps the status, the headers and the decoded body of an answer."""

import http.client
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

SKIP = 77


def free_port(host="127.0.0.1"):
    with socket.socket() as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]


class Answer:
    def __init__(self, response, raw):
        self.status = response.status
        self.headers = {name.lower(): value for name, value in response.getheaders()}
        self.content_type = self.headers.get("content-type", "")
        self.raw = raw
        try:
            self.body = json.loads(raw.decode("utf-8")) if raw else None
        except ValueError:
            self.body = None

    def __repr__(self):
        return f"{self.status} {self.content_type} {self.raw[:300]!r}"


def request(port, method, path, body=None, headers=None, host="127.0.0.1"):
    """One request on a connection of its own; `body` a dict is sent as JSON, bytes as they are."""
    data = json.dumps(body, ensure_ascii=False).encode() if isinstance(body, (dict, list)) else body
    sent = dict(headers or {})
    if data is not None:
        sent.setdefault("Content-Type", "application/json")
    connection = http.client.HTTPConnection(host, port, timeout=150)
    try:
        connection.request(method, path, body=data, headers=sent)
        response = connection.getresponse()
        return Answer(response, response.read())
    finally:
        connection.close()


class Server:
    """`tillora --service` in a fresh folder; `local` is added to its [Local] section, `settings`
    (further sections) to the end of its ini file."""

    def __init__(self, tillora, settings="", tokens=(), local=""):
        self.tillora = tillora
        self.folder = tempfile.mkdtemp(prefix="tillora-api-")
        self.ini = os.path.join(self.folder, "tillora.ini")
        self.port = free_port()
        with open(self.ini, "w", encoding="utf-8") as file:
            file.write(f"[Local]\nPort=0\n{local}[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n"
                       f"[Web]\nPort={self.port}\n{settings}")
        self.tokens = {name: self.add_token(name, rights) for name, rights in tokens}
        self.log = open(os.path.join(self.folder, "output.txt"), "wb")
        self.process = subprocess.Popen([tillora, "--service", "--config", self.ini], cwd=self.folder,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                        env=dict(os.environ, LANG="C.UTF-8"))
        self.wait_listening()

    def add_token(self, name, rights):
        """The new token, or None when this server cannot make one (no API built yet)."""
        made = subprocess.run([self.tillora, "--config", self.ini, "--add-token", name, "--rights", rights],
                              cwd=self.folder, capture_output=True, text=True, timeout=30)
        words = made.stdout.split()
        return next((word for word in words if word.startswith("tl_")), None) if made.returncode == 0 else None

    def wait_listening(self, seconds=15):
        # The server says nothing a test can wait on before its listener: connecting is the sign.
        end = time.time() + seconds
        while time.time() < end and self.process.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the server did not listen:\n" + self.output())

    def output(self):
        if not self.log.closed:
            self.log.flush()
        with open(os.path.join(self.folder, "output.txt"), encoding="utf-8", errors="replace") as file:
            return file.read()

    def call(self, method, path, body=None, headers=None, token=None, host="127.0.0.1"):
        sent = dict(headers or {})
        if token:
            sent["Authorization"] = "Bearer " + token
        return request(self.port, method, path, body, sent, host)

    def has_api(self, token):
        """False while the server has no receipt API (it answers 404, or the routes' 501)."""
        return self.call("GET", "/api/v1/receipts", token=token).status not in (404, 501)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(5)
        self.log.close()

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)
