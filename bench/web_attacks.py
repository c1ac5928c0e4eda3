#!/usr/bin/python3
"""The web page under the attempts of a peer on the shop's LAN, against a real `tillora --console`
with an emulated register, on loopback. Prints, for each attempt, what the server let it take:
its peak memory (VmHWM), its descriptors, whether a point is still answered, password guesses
answered per second. Not a test: run it by hand for the figures.

  bench/web_attacks.py --tillora build/src/app/tillora --point build/tools/point/tillora-point
"""

import argparse
import base64
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

PASSWORD = "s3cret"
RECEIPT = "point 1\nsale | Хлеб | 1 | 5.50 | dept 1 | tax 1\nclose | Наличные | pay 0 | tax 1\n"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def status_of(pid, key):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class Server:
    def __init__(self, binary, folder, descriptors_limit=None):
        self.web, self.point = free_port(), free_port()
        with open(os.path.join(folder, "tillora.ini"), "w") as ini:
            ini.write(f"[Local]\nPort={self.point}\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n"
                      f"[Web]\nPort={self.web}\nPassword={PASSWORD}\n")
        command = [binary, "--console", "--config", os.path.join(folder, "tillora.ini")]
        if descriptors_limit:
            command = ["prlimit", f"--nofile={descriptors_limit}"] + command
        self.process = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.folder = folder
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.web), 0.1).close()
                break
            except OSError:
                time.sleep(0.05)
        time.sleep(0.2)

    def pid(self):
        # prlimit execs the program itself
        return self.process.pid

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def stream(port, head, total, chunk=1 << 20):
    """Sends head, then up to total bytes, until the server stops taking them; the bytes it took."""
    sent = 0
    with socket.create_connection(("127.0.0.1", port)) as peer:
        peer.sendall(head)
        block = b"a" * chunk
        peer.settimeout(5)
        try:
            while sent < total:
                sent += peer.send(block[:min(chunk, total - sent)])
        except OSError:
            pass
    return sent


def web_socket_head(port):
    return (f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n").encode()


def big_message(server, size):
    """One text message of size bytes before the password, masked as a client must."""
    with socket.create_connection(("127.0.0.1", server.web)) as peer:
        peer.sendall(web_socket_head(server.web))
        peer.recv(4096)
        peer.sendall(bytes([0x81, 0xFF]) + struct.pack(">Q", size) + b"\0\0\0\0")
        sent = 0
        block = b"a" * (1 << 20)
        peer.settimeout(5)
        try:
            while sent < size:
                sent += peer.send(block)
        except OSError:
            pass
    return sent


def point_answers(args, server, folder):
    path = os.path.join(folder, "receipt.txt")
    with open(path, "w") as receipt:
        receipt.write(RECEIPT)
    done = subprocess.run([args.point, "--port", str(server.point), "--wait", "10", path], capture_output=True,
                          timeout=30)
    return done.returncode == 0 and b"document number" in done.stdout


def guesses_per_second(port, connections, seconds=3):
    wrong = base64.b64encode(b":guess").decode()
    request = (f"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Basic {wrong}\r\n\r\n").encode()
    answered = [0] * connections
    statuses = {}
    lock = threading.Lock()
    end = time.time() + seconds

    def guess(i):
        peer = socket.create_connection(("127.0.0.1", port))
        peer.settimeout(5)
        while time.time() < end:
            try:
                peer.sendall(request)
                data = peer.recv(65536)
            except OSError:
                data = b""
            if not data:
                peer.close()
                peer = socket.create_connection(("127.0.0.1", port))
                peer.settimeout(5)
                continue
            answered[i] += 1
            with lock:
                code = data[9:12].decode()
                statuses[code] = statuses.get(code, 0) + 1
        peer.close()

    threads = [threading.Thread(target=guess, args=(i,)) for i in range(connections)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return sum(answered) / seconds, statuses


def run(args, name, attempt, descriptors_limit=None):
    folder = tempfile.mkdtemp(prefix="tillora-attack-")
    server = Server(args.tillora, folder, descriptors_limit)
    try:
        before = status_of(server.pid(), "VmRSS")
        note = attempt(server, folder)
        peak = status_of(server.pid(), "VmHWM")
        alive = server.process.poll() is None
        print(f"{name}: {note}; RSS {before // 1024} MB before, peak {peak // 1024} MB; "
              f"{'running' if alive else 'ENDED'}")
    finally:
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tillora", required=True)
    parser.add_argument("--point", required=True)
    args = parser.parse_args()
    args.tillora, args.point = os.path.abspath(args.tillora), os.path.abspath(args.point)
    gib = 1 << 30

    command = (b"POST /api/command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               b"Content-Length: 1073741824\r\n\r\n")
    status = b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 268435456\r\n\r\n"
    run(args, "1 GiB body to POST /api/command", lambda s, f: f"{stream(s.web, command, gib) >> 20} MiB taken")
    run(args, "256 MiB body to GET /api/status", lambda s, f: f"{stream(s.web, status, 256 << 20) >> 20} MiB taken")
    run(args, "1 GiB WebSocket message before the password", lambda s, f: f"{big_message(s, gib) >> 20} MiB taken")

    def idle_connections(server, folder):
        peers = []
        for _ in range(1062):
            try:
                peers.append(socket.create_connection(("127.0.0.1", server.web), 1))
            except OSError:
                break
        time.sleep(1)
        held = descriptors(server.pid())
        answered = point_answers(args, server, folder)
        errors = open(os.path.join(folder, "errors.log"), "rb").read() if os.path.exists(
            os.path.join(folder, "errors.log")) else b""
        for peer in peers:
            peer.close()
        return (f"{len(peers)} connected, server holds {held} descriptors of 1024, a point "
                f"{'is answered' if answered else 'is NOT answered'}, "
                f"'Too many open files' {'in' if b'Too many open files' in errors else 'not in'} errors.log")

    run(args, "1,062 idle connections at a 1,024-descriptor limit", idle_connections, descriptors_limit=1024)

    def readers_that_do_not_read(server, folder):
        peers = []
        for _ in range(50):
            peer = socket.socket()
            peer.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            peer.connect(("127.0.0.1", server.web))
            peer.sendall(web_socket_head(server.web))
            peers.append(peer)
        # With a password set the sockets hear nothing before it: they log in, then never read.
        login = ('{"password":"' + PASSWORD + '"}').encode()
        for peer in peers:
            peer.sendall(bytes([0x81, 0x80 | len(login)]) + b"\0\0\0\0" + login)
        end = time.time() + 40
        receipts = 0
        while time.time() < end:
            point_answers(args, server, folder)
            receipts += 1
        alive = sum(1 for peer in peers if peer.fileno() >= 0)
        for peer in peers:
            peer.close()
        return f"{receipts} receipts printed meanwhile, {alive} sockets held open by the peers"

    run(args, "50 WebSockets that never read, 40 s of receipts", readers_that_do_not_read)

    def guessing(server, folder):
        one, one_statuses = guesses_per_second(server.web, 1)
        ten, ten_statuses = guesses_per_second(server.web, 10)
        lines = open(os.path.join(folder, "errors.log"), "rb").read().count(b"wrong password")
        return (f"one connection {one:.0f} answers/s {one_statuses}, ten {ten:.0f}/s {ten_statuses}; "
                f"{lines} lines about it in errors.log")

    run(args, "password guessing", guessing)


if __name__ == "__main__":
    sys.exit(main())
