"""The receipt API's OpenAPI description (docs/api/openapi.json) as JSON Schema validators: `$ref`s
resolved, OpenAPI's `nullable` turned into a null type, and a look-up of the schema that documents
an answer of a path, a method and a status."""

import copy
import json
import os
import re

import jsonschema

DOCUMENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "api", "openapi.json")
# Keywords OpenAPI adds to its schemas that JSON Schema does not know; validators ignore them.
METHODS = ("get", "post", "put", "delete", "patch", "options", "head")


def load(path=DOCUMENT):
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def resolve(document, node):
    """The node with every local `$ref` replaced by what it points at (the document has no cycles)."""
    if isinstance(node, list):
        return [resolve(document, item) for item in node]
    if not isinstance(node, dict):
        return node
    if "$ref" in node:
        target = document
        for part in node["$ref"].removeprefix("#/").split("/"):
            target = target[part]
        return resolve(document, target)
    return {key: resolve(document, value) for key, value in node.items()}


def json_schema(schema):
    """An OpenAPI 3.0 schema as a Draft 4 JSON Schema: `nullable: true` admits null."""
    if isinstance(schema, list):
        return [json_schema(item) for item in schema]
    if not isinstance(schema, dict):
        return schema
    out = {}
    for key, value in schema.items():
        if key in ("properties", "patternProperties"):
            out[key] = {name: json_schema(sub) for name, sub in value.items()}
        elif key in ("example", "discriminator", "nullable"):
            continue
        else:
            out[key] = json_schema(value)
    if schema.get("nullable"):
        if "type" in out:
            out["type"] = [out["type"], "null"]
        if "enum" in out:
            out["enum"] = out["enum"] + [None]
    return out


def validator(document, schema):
    resolved = json_schema(resolve(document, schema))
    jsonschema.Draft4Validator.check_schema(resolved)
    return jsonschema.Draft4Validator(resolved)


def explained(error):
    """A line's `oneOf` error told by the kind its `type` names, not by all eight of them."""
    if error.validator != "oneOf" or not error.context:
        return [error]
    branches = {}
    for sub in error.context:
        branches.setdefault(sub.schema_path[0], []).append(sub)
    kind = [subs for subs in branches.values() if not any(list(s.relative_path) == ["type"] for s in subs)]
    return [deeper for sub in kind[0] for deeper in explained(sub)] if len(kind) == 1 else [error]


def errors(document, schema, value):
    """Each way `value` breaks `schema`, as readable lines; empty when it validates."""
    found = [e for error in validator(document, schema).iter_errors(value) for e in explained(error)]
    return [f"{'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}" for e in found]


def operation(document, method, path):
    """The operation that serves `path` (a real one, "/api/v1/receipts/abc") and its template."""
    bare = path.split("?")[0]
    for template, item in document["paths"].items():
        pattern = "^" + re.sub(r"\{[^}]+\}", "[^/]+", re.escape(template).replace(r"\{", "{").replace(r"\}", "}")) + "$"
        if re.match(pattern, bare) and method.lower() in item:
            return template, item[method.lower()]
    return None, None


def answer_schema(document, method, path, status, content_type):
    """The schema documented for this answer, or a reason why there is none."""
    template, op = operation(document, method, path)
    if op is None:
        return None, f"{method} {path}: not documented"
    response = op["responses"].get(str(status))
    if response is None:
        return None, f"{method} {template}: status {status} is not documented"
    response = resolve(document, response)
    media = response.get("content", {})
    kind = content_type.split(";")[0].strip()
    for documented, body in media.items():
        if documented.split(";")[0].strip() == kind:
            return body["schema"], None
    return None, f"{method} {template} {status}: content type {content_type} is not documented ({', '.join(media)})"


def operations(document):
    for path, item in document["paths"].items():
        for method in METHODS:
            if method in item:
                yield path, method, item[method]
