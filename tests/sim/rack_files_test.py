#!/usr/bin/python3
"""Rack files against the loader (nodesim --check) and the schema (racks/rack.schema.json).

The demo rack and a few racks using the settings it lacks must pass both; each bad
rack must make `nodesim --check` exit 1 naming the fault, and must fail the schema
too where a schema can express the rule.

usage: rack_files_test.py NODESIM RACKS_DIR
"""
import json
import os
import subprocess
import sys
import tempfile

import jsonschema


def rack(*nodes, **top):
    return json.dumps(dict(top, nodes=list(nodes)))


def node(number, *modules, **keys):
    return dict(keys, node=number, modules=list(modules))


def module(type_code, **keys):
    return dict(keys, type=type_code)


BASE = module(0)

# Racks the loader accepts, with settings the demo rack does not show.
VALID = [
    ("minimal", rack(node(0, BASE))),
    ("every node key", rack(node(255, module(1, byte_a=255, byte_b=0), module(185), node_bytes=[0, 1, 255],
                                 faults={"nak_status": 3, "truncate_to": 0, "junk_bytes": 4096},
                                 base_serial={"ports": [{"port": 0, "receiver": False}]}),
                            faults={"drop_requests": 0, "drop_replies": 1, "duplicate_replies": 0.5,
                                    "stale_replies": 0.1, "garbage": 0.2, "delay_ms": 60000,
                                    "wrong_command": True})),
    ("kind settings", rack(node(1,
                                module(4, config={"value": 4294967295}),
                                module(3, config={"generator": "random", "period_ms": 86400000, "seed": 4294967295}),
                                module(12, config={"value": 4294967295}),
                                module(26, config={"values": [0] * 8, "ranges": [0, 1, 2, 255]}),
                                module(82, config={"rate_hz": -1000000, "inputs": 1, "mode": 8, "flags": 32,
                                                   "preset": -2147483648,
                                                   "output1": [-2147483648, 2147483647]}),
                                module(113, config={"ports": [{"port": 4, "mode": "none", "receiver": True},
                                                              {"port": 1, "mode": "echo", "echo_to": 4}]}),
                                module(120, config={"replies": [{"command": 175, "reply": []},
                                                                {"command": 168, "data": [255] * 255,
                                                                 "reply": [0] * 255}]}),
                                module(185, config={"buttons": 31, "config": 255, "lines": ["", "x" * 20],
                                                    "number": {"value": 9999999999, "decimals": 10}})),
                           node(2, module(137, config={"lines": ["a", "b", "c", "d"]})),
                           node(3, module(133, config={"set_points": {"0": 0, "255": 99999999, "007": 1}})))),
]

# name, file text, texts the loader's report must hold, whether the schema rejects it
# (None: a schema cannot tell, such as a repeated key or node number).
INVALID = [
    ("syntax error", '{\n  "nodes": [\n    {"node": 1,, }\n  ]\n}', [":3:16: JSON syntax error"], True),
    ("unknown module kind", rack(node(1, module(7), BASE)),
     ["node 1, slot 0: nodes[0].modules[0].type: unknown module type code 7"], True),
    ("slot out of range", rack(node(1, *[module(1)] * 10, BASE)),
     ["node 1: nodes[0].modules: 11 modules, at most 10"], True),
    ("duplicate node", rack(node(4, BASE), node(5, BASE), node(4, BASE)),
     ["nodes[2].node: duplicate node number 4 (also nodes[0])"], None),
    ("node number of the wrong type", rack(node("1", BASE)),
     ['nodes[0].node: expected an integer 0..255, got "1"'], True),
    ("byte of the wrong type", rack(node(1, module(1, byte_a=True), BASE)),
     ["node 1, slot 0: nodes[0].modules[0].byte_a: expected an integer 0..255, got true"], True),
    ("fraction for an integer", rack(node(1, module(1, config={"period_ms": 2.5, "generator": "walking"}), BASE)),
     ["node 1, slot 0: nodes[0].modules[0].config.period_ms: expected an integer"], True),
    ("unknown node key", rack(dict(node(1, BASE), slots=2)), ['node 1: nodes[0]: unknown key "slots"'], True),
    ("no nodes", rack(), ["nodes: no nodes"], True),
    ("panel in a slot", rack(node(1, module(136), BASE)), ["type 136 is a base entry"], True),
    ("module as the base", rack(node(1, module(9))),
     ["node 1, base entry: nodes[0].modules[0].type: the last entry is the base"], True),
    ("base serial port listed", rack(node(1, module(81), BASE)), ["type 81 is the base's own serial port"], True),
    ("config of the base entry", rack(node(1, module(0, config={"buttons": 1}))),
     ['node 1, base entry: nodes[0].modules[0].config: unknown key "buttons" (expected none)'], True),
    ("pattern wider than the module", rack(node(1, module(5, config={"value": 16}), BASE)),
     ["node 1, slot 0: nodes[0].modules[0].config.value: 16 is out of range 0..15"], True),
    ("serial port the module lacks", rack(node(1, module(112, config={"ports": [{"port": 3}]}), BASE)),
     ["node 1, slot 0: nodes[0].modules[0].config.ports[0].port: type 112 has no port 3"], True),
    ("talker without text", rack(node(1, module(112, config={"ports": [{"port": 1, "mode": "talker",
                                                                        "period_ms": 10}]}), BASE)),
     ['node 1, slot 0: nodes[0].modules[0].config.ports[0]: missing "text"'], True),
    ("ramp falling", rack(node(1, module(16, config={"channels": [{"ramp": {"min": 10, "max": 5,
                                                                            "period_ms": 1}}]}), BASE)),
     ["node 1, slot 0: nodes[0].modules[0].config.channels[0].ramp.max: 5 is below min 10"], None),
    ("probability above 1", rack(node(1, BASE, faults={"garbage": 1.5})),
     ["node 1: nodes[0].faults.garbage: 1.5 is not a probability 0..1"], True),
    ("repeated key", '{"nodes": [{"node": 1, "modules": [{"type": 1, "type": 2}, {"type": 0}]}]}',
     ['nodes[0].modules[0]: duplicate key "type"'], None),
    ("every fault of a file",
     rack(node(1, module(7), module(1, config={"value": 256}), BASE), node(1, module(9)), faults={"drop": 1}),
     ['faults: unknown key "drop"', "node 1, slot 0: nodes[0].modules[0].type: unknown module type code 7",
      "node 1, slot 1: nodes[0].modules[1].config.value: 256 is out of range 0..255",
      "node 1, base entry: nodes[1].modules[0].type: the last entry is the base", "nodes[1].node: duplicate node number 1"], True),
]


def schema_errors(validator, text):
    """The schema's complaints about a file, or a parse error; empty when it passes."""
    try:
        instance = json.loads(text)
    except ValueError as e:
        return [f"not JSON: {e}"]
    return [f"{e.json_path}: {e.message[:200]}" for e in validator.iter_errors(instance)]


def check(nodesim, path):
    run = subprocess.run([nodesim, "--check", path], capture_output=True, text=True, timeout=60)
    return run.returncode, run.stdout, run.stderr


def main():
    nodesim, racks = sys.argv[1], sys.argv[2]
    with open(os.path.join(racks, "rack.schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    validator = cls(schema)
    failures = []

    def fail(name, what):
        failures.append(f"{name}: {what}")

    demo = os.path.join(racks, "demo.json")
    with open(demo, encoding="utf-8") as f:
        errors = schema_errors(validator, f.read())
    if errors:
        fail("demo.json", "the schema rejects it:\n  " + "\n  ".join(errors))
    status, out, err = check(nodesim, demo)
    if status != 0 or out != f"{demo}: 7 nodes, 37 modules, 6 panels, ok\n" or err:
        fail("demo.json", f"nodesim --check: status {status}, out {out!r}, err {err!r}")

    with tempfile.TemporaryDirectory() as folder:
        for name, text in VALID:
            path = os.path.join(folder, "valid.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            status, out, err = check(nodesim, path)
            if status != 0 or not out.endswith(", ok\n") or err:
                fail(name, f"nodesim --check: status {status}, err {err!r}")
            errors = schema_errors(validator, text)
            if errors:
                fail(name, "the schema rejects it:\n  " + "\n  ".join(errors))
        for name, text, expected, schema_rejects in INVALID:
            path = os.path.join(folder, "bad.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            status, out, err = check(nodesim, path)
            if status != 1 or out:
                fail(name, f"nodesim --check: status {status} (want 1), out {out!r}")
            lines = err.splitlines()
            if not lines or any(not line.startswith(path + ":") for line in lines):
                fail(name, f"every line must start with the file name: {err!r}")
            for text_wanted in expected:
                if text_wanted not in err:
                    fail(name, f"no {text_wanted!r} in {err!r}")
            if len(lines) != len(expected):
                fail(name, f"{len(lines)} problems reported, {len(expected)} expected: {err!r}")
            if schema_rejects is not None and bool(schema_errors(validator, text)) != schema_rejects:
                fail(name, "the schema accepts it")

    for line in failures:
        print("FAIL", line)
    cases = 1 + len(VALID) + len(INVALID)
    print(f"{cases - len({f.split(':')[0] for f in failures})} of {cases} rack files as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
