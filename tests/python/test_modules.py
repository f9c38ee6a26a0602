"""Direct mode against nodesim serving the demo rack: the main path of each
module family, a table of cases per family, and the errors with their texts."""

from __future__ import annotations

import time
from pathlib import Path
from typing import Any, Callable

import pytest

import norvale
from norvale import Network
from norvale.sim import Simulator


def eventually(read: Callable[[], Any], want: Any, seconds: float = 3.0) -> Any:
    """Reads until the value is ``want`` or the time is up; returns the last value."""
    deadline = time.monotonic() + seconds
    value = read()
    while value != want and time.monotonic() < deadline:
        time.sleep(0.05)
        value = read()
    return value


def test_query_and_scan_find_the_demo_rack(network: Network) -> None:
    node = network.query(2)
    assert node.node_bytes == (3, 2, 0)
    assert [(m.position, m.type_code, m.description, m.model) for m in node.modules[:3]] == [
        (0, 12, "32 Digital Output", "Unknown"),
        (1, 16, "2 Analog Input", "Unknown"),
        (2, 17, "4 Analog Input", "NV6188"),
    ]
    assert isinstance(node.module(2), norvale.AnalogInput)
    assert isinstance(node.panel, norvale.Nv6730)
    with pytest.raises(IndexError):
        node.module(9)
    # A silent node between two that answer is left out.
    assert [n.number for n in network.scan([1, 200, 7])] == [1, 7]
    assert len(network.node(1).modules) == 10


DIGITAL = [  # node, position, pattern: every output width
    (1, 5, 0b1010),
    (1, 6, 0xA5),
    (1, 7, 0xBEEF),
    (1, 8, 0xABCDEF),
    (2, 0, 0xDEADBEEF),
]


@pytest.mark.parametrize("node, position, pattern", DIGITAL)
def test_digital_output_reads_back_what_was_written(network: Network, node: int, position: int, pattern: int) -> None:
    output = network.node(node).module(position)
    assert isinstance(output, norvale.DigitalOutput)
    output.write(pattern)
    assert output.read_back() == pattern
    output.write(0)
    assert output.read_back() == 0


INPUTS = [  # node, position, check of the value: the demo rack's generators
    (1, 0, lambda v: bin(v).count("1") == 1 and v < 1 << 8),  # walking bit, 8 points
    (1, 3, lambda v: bin(v).count("1") == 1),  # walking bit, 32 points
    (1, 4, lambda v: v < 1 << 4),  # counter, 4 points
    (6, 0, lambda v: v < 1 << 24),  # counter, 24 points
]


@pytest.mark.parametrize("node, position, check", INPUTS)
def test_digital_inputs(network: Network, node: int, position: int, check: Callable[[int], bool]) -> None:
    module = network.node(node).module(position)
    assert isinstance(module, norvale.DigitalInput)
    assert check(module.read())
    assert module.read_latched() >= 0


ANALOG = [  # node, position, check of the channels
    (2, 4, lambda v: v == [4096 * k for k in range(16)]),
    (2, 2, lambda v: len(v) == 4 and v[0] == 1000 and v[3] == 32768),
    (4, 2, lambda v: len(v) == 2 and all(0 <= c <= 4095 for c in v)),
]


@pytest.mark.parametrize("node, position, check", ANALOG)
def test_analog_inputs(network: Network, node: int, position: int, check: Callable[[list[int]], bool]) -> None:
    module = network.node(node).module(position)
    assert isinstance(module, norvale.AnalogInput)
    assert check(module.read())


@pytest.mark.parametrize("node, position, values", [(2, 5, [100, 4095]), (2, 7, list(range(0, 8000, 1000)))])
def test_analog_outputs(network: Network, node: int, position: int, values: list[int]) -> None:
    module = network.node(node).module(position)
    assert isinstance(module, norvale.AnalogOutput)
    module.write(values)
    module.configure([1, 1])
    with pytest.raises(ValueError, match="takes"):
        module.write(values + [0])


def test_counters(network: Network) -> None:
    pulse = network.node(3).module(0)
    assert isinstance(pulse, norvale.PulseCounter)
    first = pulse.read()
    assert first.inputs == 17
    later = eventually(pulse.read, None, 0.3)
    assert later.counts[1] > first.counts[1]  # 250 Hz
    high_speed = network.node(3).module(1)
    assert isinstance(high_speed, norvale.HsCounter)
    start = high_speed.read().count
    high_speed.set_output_range(1, 0, 5000)
    assert eventually(lambda: high_speed.read().count > start, True)
    # Flag 0x20 sets the count to the preset: it travels as a signed 32-bit value.
    for preset in (1_000_000, -2_000_000):
        high_speed.configure(mode=4, flags=0x23, preset=preset)
        assert preset <= high_speed.read().count < preset + 1000
    with pytest.raises(norvale.NorvaleError) as refused:
        high_speed.set_output_range(3, 0, 1)  # refused before sending
    assert refused.value.code == 2


SERIAL = [  # node, slot, port, written, expected
    (3, 2, 1, b"loop me\r\n", b"loop me\r\n"),  # loopback
    (3, 3, 3, b"x" * 100, b"x" * 100),  # loopback, written in three requests
]


@pytest.mark.parametrize("node, slot, port, written, expected", SERIAL)
def test_serial_ports(network: Network, node: int, slot: int, port: int, written: bytes, expected: bytes) -> None:
    module = network.node(node).module(slot)
    assert isinstance(module, norvale.SerialModule)
    serial = module.port(port)
    serial.configure(baud=38400, data_bits=8, parity="none", stop_bits=1)
    serial.read()
    serial.write(written)
    assert received(serial, expected) == expected


def received(serial: norvale.SerialPort, expected: bytes, seconds: float = 3.0) -> bytes:
    """What the port receives until it holds ``expected`` or the time is up."""
    data = b""
    deadline = time.monotonic() + seconds
    while expected not in data and time.monotonic() < deadline:
        data += serial.read()
        time.sleep(0.05)
    return data


def test_talkers(network: Network) -> None:
    assert b"node 3 base\r\n" in received(network.node(3).serial_port(), b"node 3 base\r\n")
    assert b"T=21.5C\r\n" in received(network.node(3).module(2).port(2), b"T=21.5C\r\n")
    with pytest.raises(ValueError):
        network.node(3).module(2).port(3)


def test_sds_master(network: Network) -> None:
    master = network.node(3).module(4)
    assert isinstance(master, norvale.SdsMaster)
    assert master.status_tables() == bytes([0, 1, 0, 0])
    assert master.read_device(bytes([1])) == bytes([1, 32, 5])


PANELS: list[tuple[int, Callable[[Any], Any], Any]] = [  # node, operation, expected
    (2, lambda p: p.status_control(), 5),
    (2, lambda p: p.read_configuration(), 2),
    (3, lambda p: p.read_set_points([1, 2]), [250, 1000]),
    (4, lambda p: p.read_set_points([1]), [12345678]),
    (5, lambda p: p.status(), 3),
    (6, lambda p: p.show_text(0, "hello"), None),
    (7, lambda p: p.status().number, pytest.approx(123.45)),
]


@pytest.mark.parametrize("node, operation, expected", PANELS)
def test_panels(network: Network, node: int, operation: Callable[[Any], Any], expected: Any) -> None:
    panel = network.node(node).panel
    assert panel is not None
    assert operation(panel) == expected


def test_point_display_set_point_round_trip(network: Network) -> None:
    display = network.node(3).panel
    assert isinstance(display, norvale.PointDisplay)
    display.force_set_point(3, 4321)
    assert display.read_set_points([3]) == [4321]


ERRORS: list[tuple[str, Callable[[Network], Any], int, str, str]] = [
    # what, call, code, text, file
    (
        "silent node",
        lambda n: n.query(200),
        norvale.ErrorCode.TIMEOUT,
        "Error socket receive timeout occurred.",
        "level0",
    ),
    (
        "input read of an output type",
        lambda n: norvale.DigitalInput(norvale.ModuleInfo(1, 5, 8, 0, 0)).read(),
        norvale.ErrorCode.DIGITAL_READ_TYPE,
        "",
        "readdigital",
    ),
    (
        "refused by the node",
        lambda n: norvale.DigitalInput(norvale.ModuleInfo(1, 5, 1, 0, 0)).read(),
        2,
        "Improper module command.",
        "readdigital",
    ),
]


@pytest.mark.parametrize("what, action, code, text, file", ERRORS, ids=[e[0] for e in ERRORS])
def test_failures_raise_with_code_text_and_place(
    network: Network, what: str, action: Callable[[Network], Any], code: int, text: str, file: str
) -> None:
    with pytest.raises(norvale.NorvaleError) as raised:
        action(network)
    error = raised.value
    assert (error.code, error.file) == (code, file)
    assert error.text == text
    assert error.name == f"NV_ERR_{norvale.ErrorCode(code).name}"
    assert error.line > 0
    assert f"0x{code:04X} {error.name}" in str(error)
    assert repr(text) in str(error) and file in str(error)


def test_timeout_set_on_an_open_network_rules_the_next_wait(nodesim_rack: Path) -> None:
    # Every reply comes 200 ms late: a 50 ms wait misses it, a 5 s wait does not.
    with Simulator(nodesim_rack, args=["--delay-ms", "200"]) as simulator:
        with simulator.network(timeout_ms=50, retries=1) as net:
            net.timeout_ms = 5000
            assert net.timeout_ms == 5000
            inputs = net.node(1).module(0)  # queried with the long wait
            assert isinstance(inputs.read(), int)  # type: ignore[attr-defined]
            net.timeout_ms = 50
            assert net.timeout_ms == 50
            with pytest.raises(norvale.NorvaleError) as raised:
                inputs.read()  # type: ignore[attr-defined]
            assert raised.value.code == norvale.ErrorCode.NO_REPLY


@pytest.mark.parametrize("attempts", [4, 1])
def test_attempts_set_on_an_open_network_count_the_sends(network: Network, attempts: int) -> None:
    sent: list[norvale.Datagram] = []
    network.on_datagram(lambda datagram: sent.append(datagram) if datagram.direction == "sent" else None)
    network.retries = attempts  # the network opened with 2
    assert network.retries == attempts
    # No node 200 answers: every attempt goes out and its wait runs out.
    with pytest.raises(norvale.NorvaleError):
        norvale.DigitalInput(norvale.ModuleInfo(200, 0, 1, 0, 0)).read()
    network.on_datagram(None)
    assert len([datagram for datagram in sent if datagram.node == 200]) == attempts


def test_one_network_per_process(network: Network, nodesim: Simulator) -> None:
    with pytest.raises(RuntimeError, match="open already"):
        nodesim.network().open()
    assert network.is_open


def test_simulator_names_a_rack_it_cannot_serve(tmp_path: Path) -> None:
    with pytest.raises(RuntimeError, match=r"nodesim did not start \(.*missing\.json.*\): no output"):
        Simulator(tmp_path / "missing.json").start()
