"""Arguments the library cannot take as they are: ctypes hands a C parameter the
low bits of an int, so every number out of its range and every block of bytes
longer than one request carries is refused before anything is sent, with the
argument's name. Against nodesim serving the demo rack."""

from __future__ import annotations

from typing import Any, Callable

import pytest

import norvale
from norvale import Network

Target = Callable[[Network], Any]


def direct(node: int, position: int) -> Target:
    return lambda net: net.node(node).module(position)


def panel(node: int) -> Target:
    return lambda net: net.node(node).panel


def handle(node: int, slot: int) -> Target:
    return lambda net: net.cycle_group([node]).module(node, slot)


def group(*nodes: int) -> Target:
    def make(net: Network) -> Any:
        for number in nodes:
            net.node(number)  # queried now, not inside the call under test
        return net.cycle_group(nodes)

    return make


def the_network(net: Network) -> Network:
    return net


def nothing(_net: Network) -> None:
    return None


def sent_by(net: Network) -> list[norvale.Datagram]:
    """The datagrams the library sends from now on."""
    sent: list[norvale.Datagram] = []
    net.on_datagram(lambda datagram: sent.append(datagram) if datagram.direction == "sent" else None)
    return sent


U8, U16, U32 = (0, 0xFF), (0, 0xFFFF), (0, 0xFFFF_FFFF)
I32 = (-(2**31), 2**31 - 1)
NODE = (0, 255)

# id, object under test, the call with the value in the argument's place, the
# argument's name in the message, its range, values inside the bounds it refuses.
ARGUMENTS: list[tuple[str, Target, Callable[[Any, Any], Any], str, tuple[int, int], tuple[int, ...]]] = [
    ("Network base_port", nothing, lambda _, v: Network(base_port=v), "base_port", (1, 0xFFFF), ()),
    ("Network timeout_ms", nothing, lambda _, v: Network(timeout_ms=v), "timeout_ms", U16, ()),
    ("Network retries", nothing, lambda _, v: Network(retries=v), "retries", (1, 255), ()),
    ("timeout_ms on the open network", the_network, lambda n, v: setattr(n, "timeout_ms", v), "timeout_ms", U16, ()),
    ("retries on the open network", the_network, lambda n, v: setattr(n, "retries", v), "retries", (1, 255), ()),
    ("query", the_network, lambda n, v: n.query(v), "node", NODE, ()),
    ("node", the_network, lambda n, v: n.node(v), "number", NODE, ()),
    ("scan checks every number first", the_network, lambda n, v: n.scan([1, v]), "node", NODE, ()),
    ("address", the_network, lambda n, v: n.address(v), "node", NODE, ()),
    ("retry_count", the_network, lambda n, v: n.retry_count(v), "node", NODE, ()),
    ("reset_retry_count", the_network, lambda n, v: n.reset_retry_count(v), "node", NODE, ()),
    ("cycle_group", the_network, lambda n, v: n.cycle_group([1, v]), r"nodes\[1\]", NODE, ()),
    ("ModuleInfo node", nothing, lambda _, v: norvale.ModuleInfo(v, 0, 1, 0, 0), "node", NODE, ()),
    ("ModuleInfo position", nothing, lambda _, v: norvale.ModuleInfo(1, v, 1, 0, 0), "position", U8, ()),
    ("ModuleInfo type_code", nothing, lambda _, v: norvale.ModuleInfo(1, 0, v, 0, 0), "type_code", U8, ()),
    # Digital outputs: a pattern holds as many bits as the module has points.
    ("write 4 points", direct(1, 5), lambda m, v: m.write(v), "pattern", (0, 0xF), ()),
    ("write 8 points", direct(1, 6), lambda m, v: m.write(v), "pattern", (0, 0xFF), ()),
    ("write 16 points", direct(1, 7), lambda m, v: m.write(v), "pattern", (0, 0xFFFF), ()),
    ("write 24 points", direct(1, 8), lambda m, v: m.write(v), "pattern", (0, 0xFF_FFFF), ()),
    ("write 32 points", direct(2, 0), lambda m, v: m.write(v), "pattern", U32, ()),
    ("set_fail_safe pattern", direct(1, 6), lambda m, v: m.set_fail_safe(v), "pattern", (0, 0xFF), ()),
    ("set_fail_safe lead_byte", direct(1, 6), lambda m, v: m.set_fail_safe(0, lead_byte=v), "lead_byte", U8, ()),
    ("set_fail_safe trail_byte", direct(1, 6), lambda m, v: m.set_fail_safe(0, trail_byte=v), "trail_byte", U8, ()),
    # Analog outputs: one 16-bit count per channel.
    ("analog write first", direct(2, 5), lambda m, v: m.write([v, 0]), r"values\[0\]", U16, ()),
    ("analog write second", direct(2, 5), lambda m, v: m.write([0, v]), r"values\[1\]", U16, ()),
    ("analog configure", direct(2, 5), lambda m, v: m.configure([0, v]), r"ranges\[1\]", (0, 3), ()),
    # Counters.
    ("pulse read control", direct(3, 0), lambda m, v: m.read(v), "control", U8, ()),
    ("pulse hardware_flags", direct(3, 0), lambda m, v: m.configure(v), "hardware_flags", U8, ()),
    ("pulse filter1", direct(3, 0), lambda m, v: m.configure(0, v), "filter1", U8, ()),
    ("pulse filter2", direct(3, 0), lambda m, v: m.configure(0, 0, v), "filter2", U8, ()),
    ("hs mode", direct(3, 1), lambda m, v: m.configure(v, 0), "mode", U8, ()),
    ("hs flags", direct(3, 1), lambda m, v: m.configure(0, v), "flags", U8, ()),
    ("hs preset", direct(3, 1), lambda m, v: m.configure(0, 0, v), "preset", I32, ()),
    ("hs output", direct(3, 1), lambda m, v: m.set_output_range(v, 0, 1), "output", U8, ()),
    ("hs minimum", direct(3, 1), lambda m, v: m.set_output_range(1, v, 1), "minimum", I32, ()),
    ("hs maximum", direct(3, 1), lambda m, v: m.set_output_range(1, 0, v), "maximum", I32, ()),
    # Serial ports.
    ("serial module port", direct(3, 2), lambda m, v: m.port(v), "number", (1, 2), ()),
    ("serial baud", direct(3, 2), lambda m, v: m.port(1).configure(baud=v), "baud", (300, 38400), (301, 9601)),
    ("serial data_bits", direct(3, 2), lambda m, v: m.port(1).configure(data_bits=v), "data_bits", (7, 8), ()),
    ("serial stop_bits", direct(3, 2), lambda m, v: m.port(1).configure(stop_bits=v), "stop_bits", (1, 2), ()),
    ("SerialPort node", nothing, lambda _, v: norvale.SerialPort(v, 81, 0, 0), "node", NODE, ()),
    ("SerialPort slot", nothing, lambda _, v: norvale.SerialPort(3, v, 0, 0), "slot", U8, ()),
    ("SerialPort type_code", nothing, lambda _, v: norvale.SerialPort(3, 81, v, 0), "type_code", U8, ()),
    ("SerialPort port", nothing, lambda _, v: norvale.SerialPort(3, 81, 0, v), "port", U8, ()),
    # Panels.
    ("NV6730 led_on", panel(2), lambda p, v: p.status_control(v), "led_on", U8, ()),
    ("NV6730 light_flash", panel(2), lambda p, v: p.status_control(0, 0, 0, v), "light_flash", U8, ()),
    ("NV6730 configuration", panel(2), lambda p, v: p.configure(v), "configuration", U8, ()),
    ("NV6730 force mode", panel(2), lambda p, v: p.force_buttons(v, 0), "mode", U8, ()),
    ("NV6730 force buttons", panel(2), lambda p, v: p.force_buttons(0x80, v), "buttons", U8, ()),
    ("NV6751 point", panel(3), lambda p, v: p.force_set_point(v, 0), "point", U8, ()),
    ("NV6751 value: 16 bits", panel(3), lambda p, v: p.force_set_point(1, v), "value", U16, ()),
    ("NV6751 config1", panel(3), lambda p, v: p.configure_point(v, 0, 0, 0), "config1", U8, ()),
    ("NV6751 config2", panel(3), lambda p, v: p.configure_point(0, v, 0, 0), "config2", U8, ()),
    ("NV6751 first", panel(3), lambda p, v: p.configure_point(0, 0, v, 0), "first", U16, ()),
    ("NV6751 second", panel(3), lambda p, v: p.configure_point(0, 0, 0, v), "second", U16, ()),
    ("NV6751 read_point", panel(3), lambda p, v: p.read_point(v), "point", U8, ()),
    ("NV6751 read_set_points", panel(3), lambda p, v: p.read_set_points([1, v]), r"points\[1\]", U8, ()),
    ("NV6751 display point", panel(3), lambda p, v: p.write_display({2: 5, v: 5}), "point", U8, ()),
    ("NV6751 display value", panel(3), lambda p, v: p.write_display({1: 5, 2: v}), r"values\[2\]", U16, ()),
    ("NV6752 value: 32 bits", panel(4), lambda p, v: p.force_set_point(1, v), "value", I32, ()),
    ("NV6770 led_control", panel(5), lambda p, v: p.status(v), "led_control", U8, ()),
    ("NV6770 line", panel(5), lambda p, v: p.show_text(v, "x"), "line", (0, 1), ()),
    ("NV6790 line", panel(6), lambda p, v: p.show_text(v, "x"), "line", (0, 3), ()),
    ("NV6915 light_control", panel(7), lambda p, v: p.status(v), "light_control", U8, ()),
    ("NV6915 flash_control", panel(7), lambda p, v: p.status(0, v), "flash_control", U8, ()),
    ("NV6915 ask_number line", panel(7), lambda p, v: p.ask_number(v, "x"), "line", (0, 1), ()),
    ("NV6915 ask_number decimals", panel(7), lambda p, v: p.ask_number(0, "x", 1, v), "decimals", U8, ()),
    ("NV6915 ask_arrows value", panel(7), lambda p, v: p.ask_arrows(0, "x", v, 0, 9), "value", U32, ()),
    ("NV6915 ask_arrows low", panel(7), lambda p, v: p.ask_arrows(0, "x", 1, v, 9), "low", U32, ()),
    ("NV6915 ask_arrows high", panel(7), lambda p, v: p.ask_arrows(0, "x", 1, 0, v), "high", U32, ()),
    ("NV6915 ask_arrows decimals", panel(7), lambda p, v: p.ask_arrows(0, "x", 1, 0, 9, v), "decimals", U8, ()),
    # Buffered mode: the handle records what the next cycle sends.
    ("group module node", group(1), lambda g, v: g.module(v, 0), "node", NODE, ()),
    ("group module slot", group(1), lambda g, v: g.module(1, v), "slot", (0, 9), ()),
    ("group serial_port node", group(3), lambda g, v: g.serial_port(v), "node", NODE, ()),
    # Node 3 has modules 0 to 5; 81 is its base's port.
    ("group serial_port slot", group(3), lambda g, v: g.serial_port(3, v, 1), "slot", (0, 5), (80, 82)),
    ("group serial_port port", group(3), lambda g, v: g.serial_port(3, 2, v), "port", U8, ()),
    ("buffered write 8 points", handle(1, 6), lambda h, v: h.write(v), "pattern", (0, 0xFF), ()),
    ("buffered write 32 points", handle(2, 0), lambda h, v: h.write(v), "pattern", U32, ()),
    ("buffered analog write", handle(2, 5), lambda h, v: h.write([0, v]), r"values\[1\]", U16, ()),
    ("buffered pulse control", handle(3, 0), lambda h, v: setattr(h, "control", v), "control", U8, ()),
    ("buffered pulse filter2", handle(3, 0), lambda h, v: h.configure(0, 0, v), "filter2", U8, ()),
    ("buffered hs preset", handle(3, 1), lambda h, v: h.configure(4, 0x23, v), "preset", I32, ()),
    ("buffered hs minimum", handle(3, 1), lambda h, v: h.set_output_range(1, v, 0), "minimum", I32, ()),
    ("buffered serial stop_bits", handle(3, 0), lambda h, v: h.group.serial_port(3).configure(stop_bits=v), "stop_bits",
     (1, 2), ()),
    ("buffered NV6770 line", handle(5, 3), lambda h, v: h.show_text(v, "x"), "line", (0, 1), ()),
    ("buffered NV6790 line", handle(6, 4), lambda h, v: h.show_text(v, "x"), "line", (0, 3), ()),
    ("buffered NV6770 lights", handle(5, 3), lambda h, v: setattr(h, "lights", [v]), r"lights\[0\]", U8, ()),
    ("buffered NV6915 force", handle(7, 3), lambda h, v: h.force_buttons(v, 0), "mode", U8, ()),
]


def out_of_range(low: int, high: int, inside: tuple[int, ...]) -> list[int]:
    """Values beyond the bounds, among them those whose low bits fall inside."""
    beyond = {low - 1, high + 1, 0x10001, 2**32 + 5, -(2**32) + 5, 2**64 + 1}
    return sorted(v for v in beyond if not low <= v <= high) + list(inside)


@pytest.mark.parametrize(
    "target, action, name, bounds, inside", [a[1:] for a in ARGUMENTS], ids=[a[0] for a in ARGUMENTS]
)
def test_numbers_out_of_range_are_refused_before_sending(
    network: Network,
    target: Target,
    action: Callable[[Any, Any], Any],
    name: str,
    bounds: tuple[int, int],
    inside: tuple[int, ...],
) -> None:
    subject = target(network)
    sent = sent_by(network)
    for value in out_of_range(*bounds, inside):
        with pytest.raises(ValueError, match=rf"^{name} must be .*, got {value}$"):
            action(subject, value)
    # Whole numbers only: no float, text or bool stands in for one.
    for value in (1.0, "1", True):
        with pytest.raises(TypeError, match=rf"^{name} must be an int, not {type(value).__name__}$"):
            action(subject, value)
    network.on_datagram(None)
    assert sent == []


# id, object under test, the call, what it raises, its message.
REFUSED: list[tuple[str, Target, Callable[[Any], Any], type[Exception], str]] = [
    ("Network(retries=256)", nothing, lambda _: Network(retries=256), ValueError, "retries must be 1..255, got 256"),
    ("no attempt at all", nothing, lambda _: Network(retries=0), ValueError, "retries must be 1..255, got 0"),
    ("a module by a float", lambda n: n.node(1), lambda node: node.module(5.0), TypeError,
     "position must be an int, not float"),
    ("exchange(bytes(300))", direct(3, 4), lambda m: m.exchange(bytes(300)), ValueError,
     "data holds at most 255 bytes, got 300"),
    ("exchange one byte too many", direct(3, 4), lambda m: m.exchange(bytes(256)), ValueError,
     "data holds at most 255 bytes, got 256"),
    ("read_device", direct(3, 4), lambda m: m.read_device(bytes(256)), ValueError, "data holds at most 255"),
    ("status_diag", direct(3, 4), lambda m: m.status_diag(bytes(256)), ValueError, "data holds at most 255"),
    ("service_request", direct(3, 4), lambda m: m.service_request(bytes(256)), ValueError, "data holds at most 255"),
    ("io_server_config", direct(3, 4), lambda m: m.io_server_config(bytes(256)), ValueError,
     "data holds at most 255"),
    ("exchange a value no byte holds", direct(3, 4), lambda m: m.exchange([1, 256]), ValueError,
     r"data\[1\] must be 0..255, got 256"),
    ("exchange text", direct(3, 4), lambda m: m.exchange("abc"), TypeError, "data must be bytes, not str"),
    ("serial write a value no byte holds", direct(3, 2), lambda m: m.port(1).write([65, -1]), ValueError,
     r"data\[1\] must be 0..255, got -1"),
    ("serial write text", direct(3, 2), lambda m: m.port(1).write("abc"), TypeError, "data must be bytes"),
    ("serial parity", direct(3, 2), lambda m: m.port(1).configure(parity="mark"), ValueError, "parity must be"),
    ("analog values: one too many", direct(2, 5), lambda m: m.write([0, 0, 0]), ValueError, "takes 2 values, got 3"),
    ("analog ranges: five", direct(2, 5), lambda m: m.configure([0] * 5), ValueError,
     "ranges holds at most 4 range codes, got 5"),
    ("text of 21 characters", panel(5), lambda p: p.show_text(0, "x" * 21), ValueError,
     "text holds at most 20 characters, got 21"),
    ("text with a NUL", panel(6), lambda p: p.show_text(0, "ab\0cd"), ValueError, "NUL"),
    ("ask_number text", panel(7), lambda p: p.ask_number(0, "y" * 21), ValueError, "text holds at most 20"),
    ("ask_number starting_value text", panel(7), lambda p: p.ask_number(0, "y", "5"), TypeError, "starting_value"),
    ("read 256 set points", panel(3), lambda p: p.read_set_points([0] * 256), ValueError,
     "points holds at most 255 points, got 256"),
    ("display 256 points", panel(3), lambda p: p.write_display(dict.fromkeys(range(256), 0)), ValueError,
     "values holds at most 255 points, got 256"),
    ("257 nodes in a cycle", the_network, lambda n: n.cycle_group([1] * 257), ValueError,
     "nodes holds at most 256 nodes, got 257"),
    ("a node added to a group", handle(1, 6), lambda h: (h.group.nodes.append(256), h.group.update()), ValueError,
     r"nodes\[1\] must be 0..255, got 256"),
    ("buffered io_data of 129 bytes", handle(7, 2), lambda h: setattr(h, "io_data", bytes(129)), ValueError,
     "io_data holds at most 128 bytes, got 129"),
    ("buffered text of 21 characters", handle(5, 3), lambda h: h.show_text(1, "z" * 21), ValueError,
     "text holds at most 20"),
    ("buffered NV6770 lights: two", handle(5, 3), lambda h: setattr(h, "lights", [1, 2]), ValueError,
     "lights holds at most 1 bytes, got 2"),
    ("buffered NV6730 lights: five", handle(2, 8), lambda h: setattr(h, "lights", [0] * 5), ValueError,
     "lights holds at most 4 bytes, got 5"),
    ("buffered serial write text", handle(3, 0), lambda h: h.group.serial_port(3).write("abc"), TypeError,
     "data must be bytes"),
]


@pytest.mark.parametrize("target, action, error, message", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_data_the_library_cannot_carry_is_refused_before_sending(
    network: Network, target: Target, action: Callable[[Any], Any], error: type[Exception], message: str
) -> None:
    subject = target(network)
    sent = sent_by(network)
    with pytest.raises(error, match=message):
        action(subject)
    network.on_datagram(None)
    assert sent == []


@pytest.mark.parametrize("node, position, points", [(1, 5, 4), (1, 6, 8), (1, 7, 16), (1, 8, 24), (2, 0, 32)])
def test_every_output_point_can_be_set(network: Network, node: int, position: int, points: int) -> None:
    output = network.node(node).module(position)
    output.write((1 << points) - 1)
    assert output.read_back() == (1 << points) - 1
    output.write(0)


def request_of(net: Network, node: int, send: Callable[[], Any]) -> bytes:
    """The first datagram ``send`` makes the library send to ``node``."""
    sent = sent_by(net)
    try:
        send()
    except norvale.NorvaleError:
        pass  # what goes out is the point, not whether the module took it
    net.on_datagram(None)
    return next(d.data for d in sent if d.node == node)


def test_an_sds_exchange_of_255_bytes_goes_out_whole(network: Network) -> None:
    master = network.node(3).module(4)
    one = request_of(network, 3, lambda: master.exchange(b"\x01"))
    full = request_of(network, 3, lambda: master.exchange(bytes(range(255))))
    assert len(full) - len(one) == 254
    assert full.endswith(bytes(range(255)))


@pytest.mark.parametrize("buffered", [False, True], ids=["direct", "buffered"])
def test_analog_counts_up_to_65535_go_out_as_they_are(network: Network, buffered: bool) -> None:
    counts = [0x8000, 0xFFFF]
    if buffered:
        cycle = network.cycle_group([2])
        cycle.module(2, 5).write(counts)
        request = request_of(network, 2, cycle.update)
    else:
        output = network.node(2).module(5)
        request = request_of(network, 2, lambda: output.write(counts))
    assert b"\x80\x00\xff\xff" in request
