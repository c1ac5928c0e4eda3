#!/usr/bin/python3
"""A cash desk's session with the receipt API of a whole `tillora --service` (emulated register),
every answer checked against docs/api/openapi.json for its path, method and status: a receipt of
every line kind, the same one again, its status, one queued without waiting, the day's list, the
refusals that are cheap to cause, a command, the status, the register; the preflight of an allowed
origin. Exit code 77 (skipped) while the server has no receipt API."""

import argparse
import datetime
import os
import re
import subprocess
import sys
import threading

import openapi_check as oc
from api_server import SKIP, Server, free_port

ORIGIN = "http://127.0.0.1:9"
EVERY_KIND = [
    {"type": "text", "text": "Магазин у дома", "wide": True},
    {"type": "text", "text": "Касса 中"},
    {"type": "sale", "name": "Хлеб", "quantity": "1.000", "price": "25.50", "department": 1, "tax": 0},
    {"type": "return", "name": "Молоко", "quantity": "2", "price": "6"},
    {"type": "phone", "value": "+79001234567"},
    {"type": "email", "value": "buyer@example.org"},
    {"type": "close", "payment": 0, "amount": "100.00"},
    {"type": "cut"},
    {"type": "drawer"},
]
SMALL = [{"type": "sale", "name": "Спички", "quantity": "1", "price": "2"}, {"type": "close"}]


class Session:
    def __init__(self, server, document):
        self.server, self.doc, self.failures, self.answers = server, document, [], 0

    def check(self, condition, what):
        if not condition:
            self.failures.append(what)
        return condition

    def call(self, method, path, body=None, headers=None, token=None, status=None, code=None):
        """One request; its answer must be the expected one and validate against its documented schema."""
        answer = self.server.call(method, path, body, headers, token)
        self.answers += 1
        where = f"{method} {path}"
        if status is not None:
            self.check(answer.status == status, f"{where}: {answer.status}, expected {status}: {answer!r}")
        if code is not None:
            self.check(answer.content_type.startswith("application/problem+json"),
                       f"{where}: a problem comes as application/problem+json, not {answer.content_type}")
            self.check(isinstance(answer.body, dict) and answer.body.get("code") == code,
                       f"{where}: code {code} expected: {answer!r}")
        if answer.status in (204, 304):
            return answer
        self.check("charset=utf-8" in answer.content_type.replace(" ", ""), f"{where}: {answer.content_type}")
        schema, why = oc.answer_schema(self.doc, method, path, answer.status, answer.content_type)
        if schema is None and answer.status in (404, 405):
            # An unknown path, or an undocumented method of a documented one: still a problem.
            schema, why = self.doc["components"]["schemas"]["Problem"], None
        if self.check(schema is not None, why or "") and self.check(answer.body is not None, f"{where}: not JSON: {answer!r}"):
            for error in oc.errors(self.doc, schema, answer.body):
                self.failures.append(f"{where} {answer.status}: {error}")
        return answer


def receipts(s, token, reader):
    today = datetime.date.today().isoformat()
    first = {"id": "every-kind-1", "point": 3, "lines": EVERY_KIND}
    printed = s.call("POST", "/api/v1/receipts?wait=30", first, token=token, status=200)
    number = printed.body.get("number") if printed.body else None
    s.check(printed.body and printed.body.get("status") == "printed" and number, f"every kind: {printed!r}")
    # The register takes the whole receipt as a sale or as a return: return lines add like sales.
    s.check(printed.body and printed.body.get("total") == "37.50", f"total of 25.50 + 2 x 6.00: {printed!r}")
    s.check(printed.body and any(w.get("line") == 1 for w in printed.body.get("warnings", [])),
            f"a character the register prints as '?' is named: {printed!r}")
    again = s.call("POST", "/api/v1/receipts?wait=30", first, token=token, status=200)
    s.check(again.body and again.body.get("number") == number, f"the same id again: {again!r}")
    status = s.call("GET", "/api/v1/receipts/every-kind-1", token=reader, status=200)
    s.check(status.body and status.body.get("number") == number and status.body.get("client") == "kassa-web",
            f"its status: {status!r}")

    # Both at once: one prints, the other is told the same number.
    twins = []
    both_at_once = {"id": "twins", "lines": SMALL}
    threads = [threading.Thread(target=lambda: twins.append(
        s.call("POST", "/api/v1/receipts?wait=30", both_at_once, token=token, status=200))) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    numbers = {answer.body.get("number") for answer in twins if answer.body}
    s.check(len(numbers) == 1 and None not in numbers, f"the same id twice at once: {twins}")

    keyed = s.call("POST", "/api/v1/receipts", {"lines": SMALL}, {"Idempotency-Key": "by-header.1"}, token)
    s.check(keyed.status in (200, 202) and keyed.body and keyed.body.get("id") == "by-header.1", f"by header: {keyed!r}")
    both = s.call("POST", "/api/v1/receipts", {"id": "by-both", "lines": SMALL}, {"Idempotency-Key": "by-both"}, token)
    s.check(both.status in (200, 202), f"id and an equal Idempotency-Key: {both!r}")

    queued = s.call("POST", "/api/v1/receipts?wait=0", {"id": "no-wait", "lines": SMALL}, token=token)
    if s.check(queued.status in (200, 202), f"wait=0: {queued!r}") and queued.status == 202:
        s.check(queued.headers.get("location") == "/api/v1/receipts/no-wait", f"its Location: {queued.headers}")
    final = s.call("POST", "/api/v1/receipts?wait=30", {"id": "no-wait", "lines": SMALL}, token=token, status=200)
    s.check(final.body and final.body.get("status") == "printed", f"the queued one, resent: {final!r}")

    listed = s.call("GET", "/api/v1/receipts?date=" + today, token=reader, status=200)
    ids = [r.get("id") for r in (listed.body or {}).get("receipts", [])]
    s.check(listed.body and listed.body.get("date") == today and ids[:1] == ["every-kind-1"]
            and {"by-header.1", "by-both", "no-wait", "twins"} <= set(ids) and len(ids) == len(set(ids)),
            f"the day's list, oldest first, each once: {ids}")
    s.call("GET", "/api/v1/receipts", token=reader, status=200)
    s.call("GET", "/api/v1/receipts?date=2026-13-45", token=reader, status=422, code="invalid-field")
    return first


def refusals(s, token, reader, first):
    post = "/api/v1/receipts?wait=30"
    unauthorized = s.call("POST", post, first, status=401, code="unauthorized")
    s.check(unauthorized.headers.get("www-authenticate", "").startswith("Bearer"), f"WWW-Authenticate: {unauthorized.headers}")
    s.call("GET", "/api/v1/status", token="tl_" + "A" * 43, status=401, code="unauthorized")
    s.call("POST", post, {"id": "reader", "lines": SMALL}, token=reader, status=403, code="forbidden")
    s.call("POST", "/api/v1/commands/x", {}, token=reader, status=403, code="forbidden")
    s.call("GET", "/api/v1/receipts/never-sent", token=reader, status=404, code="not-found")
    s.call("GET", "/api/v1/nothing", token=reader, status=404, code="not-found")
    not_allowed = s.call("DELETE", "/api/v1/receipts/every-kind-1", token=token, status=405, code="method-not-allowed")
    s.check("GET" in not_allowed.headers.get("allow", ""), f"Allow: {not_allowed.headers}")
    s.call("POST", post, b"{not json", token=token, status=400, code="invalid-json")
    s.call("POST", post, [1, 2], token=token, status=400, code="invalid-json")
    s.call("POST", post, {"id": "one", "lines": SMALL}, {"Idempotency-Key": "other"}, token, 400, "id-mismatch")
    fields = [  # (body, the field named)
        ({"lines": SMALL}, "/id"),
        ({"id": "bad id", "lines": SMALL}, "/id"),
        ({"id": "p", "point": 10, "lines": SMALL}, "/point"),
        ({"id": "p", "lines": []}, "/lines"),
        ({"id": "p", "lines": [{"type": "sale", "name": "Хлеб", "quantity": "1", "price": 25.5}]}, "/lines/0/price"),
        ({"id": "p", "lines": [{"type": "sale", "name": "Хлеб", "quantity": "1", "price": "2.555"}]}, "/lines/0/price"),
        ({"id": "p", "lines": [{"type": "sale", "name": "Хлеб", "quantity": "1.0001", "price": "1"}]}, "/lines/0/quantity"),
        ({"id": "p", "lines": [SMALL[0], {"type": "text", "text": "a\u0007b"}]}, "/lines/1/text"),
        ({"id": "p", "lines": [{"type": "text", "text": "Ж" * 37}]}, "/lines/0/text"),
        ({"id": "p", "lines": [{"type": "coupon"}]}, "/lines/0/type"),
    ]
    for body, field in fields:
        refused = s.call("POST", post, body, token=token, status=422, code="invalid-field")
        s.check(refused.body and refused.body.get("field") == field, f"{body}: field {field} expected: {refused!r}")
    many = [{"type": "text", "text": str(i)} for i in range(21)]
    s.call("POST", post, {"id": "many", "lines": many}, token=token, status=422, code="too-many-lines")
    conflict = s.call("POST", post, dict(first, lines=SMALL), token=token, status=409, code="key-conflict")
    s.check(conflict.body and conflict.body.get("receipt", {}).get("id") == first["id"], f"its receipt: {conflict!r}")
    s.call("POST", "/api/v1/commands/report", {}, token=token, status=404, code="unknown-command")
    s.call("POST", "/api/v1/commands/open", {"amount": 100}, token=token, status=422, code="invalid-field")
    s.call("GET", "/api/v1/status", headers={"Origin": "http://127.0.0.1:1"}, token=reader, status=403, code="origin-not-allowed")


def the_rest(s, token, reader):
    command = s.call("POST", "/api/v1/commands/x", {}, token=token, status=202)
    s.check(command.body == {"command": "x", "accepted": True}, f"X: {command!r}")
    status = s.call("GET", "/api/v1/status", token=reader, status=200)
    page = s.server.call("GET", "/api/status")
    if page.status == 200 and status.body:
        s.check(set(status.body) == set(page.body), f"/api/v1/status is the page's /api/status: {status!r} {page!r}")
    register = s.call("GET", "/api/v1/register", token=reader, status=200)
    s.check(register.body and register.body.get("kind") == "Shtrih", f"the register: {register!r}")
    described = s.call("GET", "/api/v1/openapi.json", status=200)
    s.check(described.body == s.doc, "/api/v1/openapi.json is docs/api/openapi.json")
    allowed = s.call("OPTIONS", "/api/v1/receipts", headers={
        "Origin": ORIGIN, "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "authorization, content-type, idempotency-key",
        "Access-Control-Request-Private-Network": "true"}, status=204)
    for header, value in (("access-control-allow-origin", ORIGIN), ("access-control-allow-private-network", "true"),
                          ("access-control-max-age", "600"), ("vary", "Origin")):
        s.check(allowed.headers.get(header) == value, f"preflight {header}: {allowed.headers}")
    s.check("Idempotency-Key" in allowed.headers.get("access-control-allow-headers", ""), f"preflight: {allowed.headers}")
    cross = s.call("GET", "/api/v1/register", headers={"Origin": ORIGIN}, token=reader, status=200)
    s.check(cross.headers.get("access-control-allow-origin") == ORIGIN, f"an allowed origin: {cross.headers}")
    plain = s.call("GET", "/api/v1/register", token=reader, status=200)
    s.check("access-control-allow-origin" not in plain.headers, f"no Origin, no CORS: {plain.headers}")


def point_over_http(s, point, token):
    """tillora-point --http: its receipt file prints through the API; the same --id again does not
    print again; nobody listening is exit code 3, a refusal 1."""
    path = os.path.join(s.server.folder, "receipt.txt")
    with open(path, "w", encoding="utf-8") as file:
        file.write("point 2\ntext | Из файла\nsale | Чай | 2 | 45.50 | dept 1 | tax 0\nclose | Наличные | pay 0\ncut\n")
    url = f"http://127.0.0.1:{s.server.port}"

    def run(*more):
        done = subprocess.run([point, "--http", url, "--token", token, "--wait", "30", *more, path],
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout + done.stderr

    code, output = run()
    number = re.search(r"document number: (\d+)", output)
    id_ = re.search(r"as receipt (\S+)", output)
    if not (s.check(code == 0 and number and id_, f"tillora-point --http: {code} {output}")):
        return
    listed = s.call("GET", "/api/v1/receipts/" + id_.group(1), token=token, status=200)
    s.check(listed.body and listed.body.get("point") == 2 and listed.body.get("total") == "91.00", f"its receipt: {listed!r}")
    code, again = run("--id", id_.group(1))
    s.check(code == 0 and f"document number: {number.group(1)}" in again, f"the same --id again: {again}")
    code, refused = run("--token", "tl_" + "C" * 43)
    s.check(code == 1 and "unauthorized" in refused, f"an unknown token: {code} {refused}")
    done = subprocess.run([point, "--http", f"http://127.0.0.1:{free_port()}", "--token", token, path],
                          capture_output=True, text=True, timeout=60)
    s.check(done.returncode == 3, f"nobody listening: {done.returncode} {done.stdout} {done.stderr}")


def no_tokens(args, document):
    """Without any token configured the API says what to do."""
    server = Server(args.tillora)
    try:
        s = Session(server, document)
        refused = s.call("GET", "/api/v1/status", token="tl_" + "B" * 43, status=403, code="no-tokens")
        s.check(refused.body and "--add-token" in refused.body.get("detail", ""), f"what to do: {refused!r}")
        return s
    finally:
        server.stop()
        server.remove()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tillora", required=True)
    parser.add_argument("--point", required=True)
    args = parser.parse_args()
    document = oc.load()
    server = Server(args.tillora, f"[Api]\nAllowedOrigins={ORIGIN}\n", local="MaxLines=20\n",
                    tokens=(("kassa-web", "print,commands,read"), ("reader", "read")))
    try:
        token, reader = server.tokens["kassa-web"], server.tokens["reader"]
        if not server.has_api(token):
            print("SKIPPED: this server has no receipt API yet (/api/v1/receipts answers 404 or 501)")
            return SKIP
        s = Session(server, document)
        if not s.check(token and reader, "tillora --add-token printed no token"):
            print("\n".join(s.failures))
            return 1
        first = receipts(s, token, reader)
        refusals(s, token, reader, first)
        the_rest(s, token, reader)
        point_over_http(s, args.point, token)
        server.stop()
        rest = no_tokens(args, document)
        failures = s.failures + rest.failures
        print(f"{s.answers + rest.answers} answers checked against docs/api/openapi.json")
        for failure in failures:
            print("FAILED: " + failure)
        if failures:
            print("the server's output:\n" + server.output())
        return 1 if failures else 0
    finally:
        server.stop()
        server.remove()


if __name__ == "__main__":
    sys.exit(main())
