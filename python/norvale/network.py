"""The network: opening it, finding nodes, the trace hook."""

from __future__ import annotations

import atexit
import ctypes
import threading
from ctypes import c_uint8
from dataclasses import dataclass
from types import TracebackType
from typing import Callable, Iterable, Sequence

from . import _checks, _lib
from .buffered import CycleGroup
from .catalogue import Kind
from .errors import NorvaleError, check
from .modules import Module, ModuleInfo, SerialPort, module_object

PROTOCOLS = {"ipx": 1, "udp": 2}
#: Attempts an exchange may make: one at least, the library keeps a byte.
MAX_RETRIES = 255


def _timeout(value: object) -> int:
    return _checks.integer("timeout_ms", value, 0, _checks.U16_MAX)


def _retries(value: object) -> int:
    # No attempt at all would fail every exchange without a reason.
    return _checks.integer("retries", value, 1, MAX_RETRIES)


@dataclass(frozen=True)
class Datagram:
    """One datagram the library sent or received, as the trace hook sees it."""

    direction: str  # "sent" or "received"
    node: int  # destination, or the node number in a reply's header (0xFFFF: none)
    data: bytes
    tick_ms: int  # the library's millisecond tick (wraps at 2**32)


class Node:
    """A node as its last query found it, with its modules."""

    def __init__(self, number: int, node_bytes: tuple[int, int, int], modules: list[ModuleInfo], address: str) -> None:
        self.number = number
        self.node_bytes = node_bytes
        self.modules = modules
        self.address = address

    def module(self, position: int) -> Module:
        """The module at ``position``, as an object of its kind."""
        position = _checks.whole("position", position)
        if not 0 <= position < len(self.modules):
            raise IndexError(f"node {self.number} has modules 0 to {len(self.modules) - 1}, not {position}")
        return module_object(self.modules[position])

    @property
    def panel(self) -> Module | None:
        """The node's attached panel, if it has one."""
        for info in self.modules:
            if info.kind in (Kind.NV6730, Kind.POINT_DISPLAY, Kind.NV6770, Kind.NV6790, Kind.NV6915):
                return module_object(info)
        return None

    def serial_port(self) -> SerialPort:
        """The base's own serial port (slot 81, port 0)."""
        return SerialPort(self.number, _lib.BASE_SLOT, 0, 0)

    def __repr__(self) -> str:
        return f"<Node {self.number} at {self.address}, {len(self.modules)} modules>"

    def __str__(self) -> str:
        lines = [f"node {self.number} at {self.address}: {len(self.modules)} modules"]
        lines += [f"  {info}" for info in self.modules]
        return "\n".join(lines)


_open_lock = threading.Lock()
_open_network: Network | None = None


class Network:
    """The library's network, opened as a context manager (or with :meth:`open`).

    ``protocol`` is ``"udp"`` or ``"ipx"``; requests go to ``base_port`` (1 to
    65535) on the nodes; each attempt waits ``timeout_ms`` (0 to 65535) for its
    reply and an exchange makes up to ``retries`` (1 to 255) attempts. Under UDP a
    query asks 255.255.255.255, then each address of ``search`` (dotted IPv4, up to
    nine) until one answers. Node numbers are 0 to 255.

    The library holds one network per process: a second one cannot be open at the
    same time.
    """

    def __init__(
        self,
        protocol: str = "udp",
        base_port: int = 2435,
        timeout_ms: int = 100,
        retries: int = 3,
        search: Sequence[str] = (),
    ) -> None:
        if protocol not in PROTOCOLS:
            raise ValueError(f"protocol is one of {sorted(PROTOCOLS)}, not {protocol!r}")
        self.protocol = protocol
        self.base_port = _checks.integer("base_port", base_port, 1, _checks.U16_MAX)
        self._timeout_ms = _timeout(timeout_ms)
        self._retries = _retries(retries)
        self._search = list(search)
        self._handler: object | None = None
        self._nodes: dict[int, Node] = {}

    # Opening and closing

    def open(self) -> Network:
        """Opens the network (NV_NetworkInit) and adds the search addresses."""
        global _open_network
        with _open_lock:
            if _open_network is not None:
                raise RuntimeError("a norvale.Network is open already; the library holds one per process")
            lib = _lib.library()
            check(
                lib.NV_NetworkInit(self.base_port, PROTOCOLS[self.protocol], self._timeout_ms, self._retries),
                "NV_NetworkInit",
            )
            _open_network = self
        try:
            for address in self._search:
                check(lib.NV_NetworkAddIPSearchAddress(address.encode("ascii")), "NV_NetworkAddIPSearchAddress")
        except BaseException:
            self.close()
            raise
        return self

    def close(self) -> None:
        """Removes the trace hook and closes the network (NV_NetworkClose); waits for
        the calls under way. Closing a closed network does nothing."""
        global _open_network
        _lib.refuse_in_trace_callback("closing the network")
        with _open_lock:
            if _open_network is not self:
                return
            lib = _lib.library()
            if self._handler is not None:
                # Kept until the library let go of it: it may be running.
                check(lib.NV_SetTraceHandler(ctypes.cast(None, _lib.TraceHandler), None), "NV_SetTraceHandler")
                self._handler = None
            check(lib.NV_NetworkClose(), "NV_NetworkClose")
            self._nodes.clear()
            _open_network = None

    def __enter__(self) -> Network:
        return self.open()

    def __exit__(
        self, kind: type[BaseException] | None, value: BaseException | None, traceback: TracebackType | None
    ) -> None:
        self.close()

    @property
    def is_open(self) -> bool:
        return _open_network is self

    # Settings

    @property
    def timeout_ms(self) -> int:
        """The wait per attempt, 0 to 65535 ms; may be changed while the network is open."""
        return self._timeout_ms

    @timeout_ms.setter
    def timeout_ms(self, value: int) -> None:
        value = _timeout(value)
        self._timeout_ms = int(_lib.library().NV_NetworkTimeout(value)) if self.is_open else value

    @property
    def retries(self) -> int:
        """Attempts per exchange, 1 to 255; may be changed while the network is open."""
        return self._retries

    @retries.setter
    def retries(self, value: int) -> None:
        value = _retries(value)
        self._retries = int(_lib.library().NV_NetworkRetryCount(value)) if self.is_open else value

    # Nodes

    def query(self, node: int) -> Node:
        """Asks ``node`` (0 to 255) what it carries; raises NorvaleError when it does not answer."""
        node = _checks.node(node)
        lib = _lib.library()
        types, byte_a, byte_b = ((c_uint8 * _lib.MAX_MODULES)() for _ in range(3))
        b0, b1, b2 = c_uint8(), c_uint8(), c_uint8()
        refs = (ctypes.byref(b0), types, byte_a, byte_b, ctypes.byref(b2), ctypes.byref(b1))
        count = min(int(check(lib.NV_QueryNode(node, *refs), "NV_QueryNode")), _lib.MAX_MODULES)
        modules = [ModuleInfo(node, p, types[p], byte_a[p], byte_b[p]) for p in range(count)]
        found = Node(node, (b0.value, b1.value, b2.value), modules, self.address(node))
        self._nodes[node] = found
        return found

    def scan(self, nodes: Iterable[int]) -> list[Node]:
        """Queries each node; returns those that answered, in order. A node that does
        not answer costs timeout_ms x retries per address asked. Every number is
        checked before the first query."""
        numbers = [_checks.node(number) for number in nodes]
        found = []
        for number in numbers:
            try:
                found.append(self.query(number))
            except NorvaleError:
                continue
        return found

    def node(self, number: int) -> Node:
        """The node as its last query found it (queried now if it was not yet)."""
        number = _checks.node(number, "number")
        return self._nodes.get(number) or self.query(number)

    def address(self, node: int) -> str:
        """The address requests to ``node`` go to now."""
        node = _checks.node(node)
        text = ctypes.create_string_buffer(_lib.ADDRESS_TEXT_BYTES)
        check(_lib.library().NV_GetNodeAddress(node, text, len(text)), "NV_GetNodeAddress")
        return text.value.decode("ascii", "replace")

    def retry_count(self, node: int) -> int:
        """How often buffered mode sent the node's message again."""
        return int(_lib.library().NV_GetNodeRetryCount(_checks.node(node)))

    def reset_retry_count(self, node: int) -> None:
        """Sets that count to 0."""
        node = _checks.node(node)
        check(_lib.library().NV_ResetNodeRetryCount(node), "NV_ResetNodeRetryCount")

    # Buffered mode

    def cycle_group(self, nodes: Iterable[int]) -> CycleGroup:
        """Nodes served together in update cycles (buffered mode); nodes not queried
        yet are queried when the group is entered."""
        return CycleGroup(self, list(nodes))

    # Trace

    def on_datagram(self, callback: Callable[[Datagram], None] | None) -> None:
        """Hands every datagram the library sends or receives to ``callback`` (None
        removes it). The callback runs on the library's threads, the receive thread
        included, possibly at the same time: it must be quick and must not call the
        library; copy what it needs (a queue.Queue) and work on it elsewhere.
        Closing the network, changing the hook or running an update cycle from it
        raise RuntimeError. What it raises is reported as an unraisable exception
        and dropped. It is kept
        alive while it is set; closing the network removes it."""
        if not self.is_open:
            raise RuntimeError("the network is not open")
        _lib.refuse_in_trace_callback("changing the trace hook")
        lib = _lib.library()
        if callback is None:
            check(lib.NV_SetTraceHandler(ctypes.cast(None, _lib.TraceHandler), None), "NV_SetTraceHandler")
            self._handler = None
            return

        def handler(direction: int, node: int, data: object, length: int, tick: int, _context: object) -> None:
            raw = ctypes.string_at(data, length) if length else b""  # type: ignore[call-overload]
            name = "sent" if direction == _lib.TRACE_SENT else "received"
            with _lib.TraceCallbackScope():
                callback(Datagram(name, node, raw, tick))

        wrapped = _lib.TraceHandler(handler)
        check(lib.NV_SetTraceHandler(wrapped, None), "NV_SetTraceHandler")
        self._handler = wrapped  # the library keeps calling it: it must stay alive


def version() -> str:
    """The loaded library's release, "MAJOR.MINOR.PATCH"."""
    return _lib.text(_lib.library().NV_GetVersion())


def _close_at_exit() -> None:
    # The receive thread must not call a Python trace handler while the
    # interpreter shuts down.
    network = _open_network
    if network is not None:
        network.close()


atexit.register(_close_at_exit)
