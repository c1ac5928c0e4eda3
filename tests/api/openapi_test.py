#!/usr/bin/python3
"""docs/api/openapi.json is an OpenAPI 3.0.3 description whose every example validates against the
schema it illustrates: each request body's, each answer's, each parameter's; and whose problem
codes are the ones the server answers with."""

import sys
import unittest

import openapi_check as oc

PROBLEM_STATUSES = {"unauthorized": 401, "no-tokens": 403, "forbidden": 403, "origin-not-allowed": 403,
                    "not-found": 404, "method-not-allowed": 405, "invalid-json": 400, "invalid-field": 422,
                    "id-mismatch": 400, "too-many-lines": 422, "key-conflict": 409, "unknown-command": 404,
                    "register-busy": 409, "no-ledger": 503, "payload-too-large": 413}


def media_examples(content):
    for media, body in content.items():
        for name, example in body.get("examples", {}).items():
            yield media, body["schema"], name, example["value"]


class OpenApiDocument(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.doc = oc.load()

    def test_shape(self):
        self.assertEqual(self.doc["openapi"], "3.0.3")
        for key in ("title", "version"):
            self.assertIn(key, self.doc["info"])
        self.assertEqual(self.doc["components"]["securitySchemes"]["bearer"], {
            **self.doc["components"]["securitySchemes"]["bearer"], "type": "http", "scheme": "bearer"})
        expected = {("/api/v1/receipts", "post"), ("/api/v1/receipts", "get"), ("/api/v1/receipts/{id}", "get"),
                    ("/api/v1/commands/{name}", "post"), ("/api/v1/status", "get"), ("/api/v1/register", "get"),
                    ("/api/v1/openapi.json", "get")}
        self.assertEqual({(path, method) for path, method, _ in oc.operations(self.doc)}, expected)
        for path, method, op in oc.operations(self.doc):
            for status, response in op["responses"].items():
                self.assertIn("description", oc.resolve(self.doc, response), (method, path, status))
            # Every schema of the description must be a sound JSON Schema once translated.
            for _, schema, _, _ in media_examples(oc.resolve(self.doc, op.get("requestBody", {})).get("content", {})):
                oc.validator(self.doc, schema)

    def test_every_example_validates(self):
        checked = 0
        for path, method, op in oc.operations(self.doc):
            parts = [("request", oc.resolve(self.doc, op["requestBody"]))] if "requestBody" in op else []
            parts += [(status, oc.resolve(self.doc, r)) for status, r in op["responses"].items()]
            for where, part in parts:
                for media, schema, name, value in media_examples(part.get("content", {})):
                    with self.subTest(path=path, method=method, part=where, example=name):
                        self.assertEqual(oc.errors(self.doc, schema, value), [])
                        checked += 1
                for media, body in part.get("content", {}).items():
                    self.assertTrue(body.get("examples"), f"{method} {path} {where} {media} has no example")
                for header, described in part.get("headers", {}).items():
                    self.assertEqual(oc.errors(self.doc, described["schema"], described["example"]), [], header)
            for parameter in op.get("parameters", []):
                parameter = oc.resolve(self.doc, parameter)
                with self.subTest(path=path, parameter=parameter["name"]):
                    self.assertIn("example", parameter)
                    self.assertEqual(oc.errors(self.doc, parameter["schema"], parameter["example"]), [])
        self.assertGreater(checked, 40)

    def test_problem_examples_carry_their_status(self):
        """A problem example's `status` is the answer's, and its code's; `type` is the code's URN."""
        for path, method, op in oc.operations(self.doc):
            for status, response in op["responses"].items():
                for media, _, name, value in media_examples(oc.resolve(self.doc, response).get("content", {})):
                    if not media.startswith("application/problem+json"):
                        continue
                    with self.subTest(path=path, status=status, example=name):
                        self.assertEqual(value["status"], int(status))
                        self.assertEqual(PROBLEM_STATUSES[value["code"]], value["status"])
                        self.assertEqual(value["type"], "urn:tillora:problem:" + value["code"])
        codes = self.doc["components"]["schemas"]["Problem"]["properties"]["code"]["enum"]
        self.assertEqual(set(codes), set(PROBLEM_STATUSES))

    def test_the_schemas_refuse_what_the_server_refuses(self):
        """The schemas say what the contract says: decimal strings, never numbers; one kind per line."""
        request = self.doc["components"]["schemas"]["ReceiptRequest"]
        good = {"id": "a.b-C_9", "lines": [{"type": "sale", "name": "Хлеб", "quantity": "1.5", "price": "25"}]}
        self.assertEqual(oc.errors(self.doc, request, good), [])
        bad = [
            {"id": "a b", "lines": good["lines"]},
            {"id": "x" * 65, "lines": good["lines"]},
            {"id": "a", "lines": []},
            {"id": "a", "lines": [{"type": "sale", "name": "Хлеб", "quantity": "1", "price": 25.5}]},
            {"id": "a", "lines": [{"type": "sale", "name": "Хлеб", "quantity": "1", "price": "25.505"}]},
            {"id": "a", "lines": [{"type": "sale", "name": "Хлеб", "quantity": "1.0005", "price": "1"}]},
            {"id": "a", "lines": [{"type": "sale", "name": "Хлеб", "quantity": "1"}]},
            {"id": "a", "lines": [{"type": "close", "amount": "1,50"}]},
            {"id": "a", "lines": [{"type": "coupon"}]},
            {"id": "a", "point": 10, "lines": [{"type": "cut"}]},
        ]
        for value in bad:
            with self.subTest(value=value):
                self.assertNotEqual(oc.errors(self.doc, request, value), [])
        receipt = self.doc["components"]["schemas"]["Receipt"]
        self.assertNotEqual(oc.errors(self.doc, receipt, {"id": "a", "status": "lost"}), [])


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False, verbosity=1).result.wasSuccessful() else 1)
