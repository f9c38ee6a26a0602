"""Buffered mode: nodes served together in update cycles.

A handle's calls queue requests for the next cycle; :meth:`CycleGroup.update`
runs one cycle and then brings every handle's values and error up to date. A
module's failure in a cycle is a value (:class:`~norvale.ModuleError` in the
handle's ``error``), not an exception.
"""

from __future__ import annotations

import ctypes
from ctypes import c_int16, c_int32, c_uint8, c_uint16, c_uint32
from types import TracebackType
from typing import TYPE_CHECKING, Any, Sequence

from . import _checks, _lib, catalogue
from ._checks import ByteData
from .catalogue import Kind
from .errors import ErrorCode, ModuleError
from .modules import (
    Buttons,
    KeypadStatus,
    PulseCounts,
    TextLines,
    analog_counts,
    call,
    counter_bytes,
    hs_configuration,
    hs_output_range,
    output_pattern,
    read_word,
    serial_codes,
    signed_count,
    u8_array,
)

if TYPE_CHECKING:
    from .network import Network


class Handle:
    """One module (or port) of a cycle group: ``value`` is what the last cycle
    handed back (None before), ``error`` its failure in the last cycle or None
    (the node's silence when it did not answer)."""

    def __init__(self, group: CycleGroup, node: int, slot: int, type_code: int) -> None:
        self.group, self.node, self.slot = group, _checks.node(node), _checks.slot(slot)
        self.type_code = _checks.u8("type_code", type_code)
        self.value: Any = None
        self.error: ModuleError | None = None

    def __repr__(self) -> str:
        return f"<{type(self).__name__} node {self.node} slot {self.slot} value {self.value!r} error {self.error}>"

    def _args(self) -> tuple[int, int]:
        return self.node, self.slot

    def _refresh(self) -> None:
        """Takes what the last cycle stored."""


class BufferedDigitalInput(Handle):
    """A digital input: every cycle reads it; ``value`` the points, ``latched`` the
    latches once :meth:`read_latches` was called."""

    latched: int | None = None

    def read_latches(self) -> None:
        """From now on every cycle also reads the latches."""
        self.latched = self._latched()

    def _latched(self) -> int:
        return read_word("NV_Buffered_ReadLatchedDigitalInput", *self._args(), self.type_code)

    def _refresh(self) -> None:
        self.value = read_word("NV_Buffered_ReadDigitalInput", *self._args(), self.type_code)
        if self.latched is not None:
            self.latched = self._latched()


class BufferedDigitalOutput(Handle):
    """A digital output: :meth:`write` queues a pattern; every cycle reads the
    outputs back into ``value``."""

    def __init__(self, group: CycleGroup, node: int, slot: int, type_code: int) -> None:
        super().__init__(group, node, slot, type_code)
        self._read_back()  # asks the next cycle for the read-back

    def write(self, pattern: int) -> None:
        """The next cycle sets the outputs to ``pattern`` (0 to 2**points - 1)."""
        pattern = output_pattern("pattern", pattern, self.type_code)
        call("NV_Buffered_WriteDigitalOutput", *self._args(), self.type_code, pattern)

    def _read_back(self) -> int:
        return read_word("NV_Buffered_ReadDigitalOutput", *self._args(), self.type_code)

    def _refresh(self) -> None:
        self.value = self._read_back()


class BufferedAnalogInput(Handle):
    """An analog input: every cycle reads it; ``value`` the list of channel counts."""

    def _refresh(self) -> None:
        channels = catalogue.width(self.type_code)
        values = (c_int16 * 16)()
        call("NV_Buffered_ReadAnalogInputs", *self._args(), values, self.type_code, channels)
        self.value = [v & 0xFFFF for v in values[:channels]]


class BufferedAnalogOutput(Handle):
    """An analog output: :meth:`write` queues every channel's count."""

    def write(self, values: Sequence[int]) -> None:
        """The next cycle sets every channel: one count (0 to 65535) per channel."""
        counts = analog_counts("values", values, self.type_code)
        # The buffered call takes the same 16 bits as signed values.
        data = (c_int16 * 16)(*(v - 0x10000 if v > 0x7FFF else v for v in counts))
        call("NV_Buffered_WriteAnalogOutput", *self._args(), data, self.type_code, len(counts))


class BufferedPulseCounter(Handle):
    """The pulse counter: every cycle reads it; ``value`` a PulseCounts."""

    _control = 0

    @property
    def control(self) -> int:
        """The control byte that goes with the next cycle's read."""
        return self._control

    @control.setter
    def control(self, value: int) -> None:
        self._control = _checks.u8("control", value)

    def configure(self, hardware_flags: int, filter1: int = 0, filter2: int = 0) -> None:
        """The next cycle sends the hardware flags and the input filters (bytes)."""
        call("NV_Buffered_Configure_Counter", *self._args(), *counter_bytes(hardware_flags, filter1, filter2))

    def _refresh(self) -> None:
        raw = (c_uint8 * 8)()
        inputs = c_uint32()
        call("NV_Buffered_Read_Counter", *self._args(), self.control, raw, ctypes.byref(inputs))
        self.value = PulseCounts.decode(raw, inputs.value)


class BufferedHsCounter(Handle):
    """The high-speed counter: every cycle reads it; ``value`` its signed count."""

    further: bytes = b""
    states: tuple[int, int] = (0, 0)

    def configure(self, mode: int, flags: int, preset: int = 0) -> None:
        """The next cycle sends the mode and flags (bytes) and the signed 32-bit preset."""
        mode, flags, preset = hs_configuration(mode, flags, preset)
        # Four 16-bit values, whose first four bytes the cycle sends as the preset.
        words = (c_int16 * 4)()
        ctypes.memmove(words, ctypes.byref(c_int32(preset)), ctypes.sizeof(c_int32))
        call("NV_Buffered_Configure_HS_Counter", *self._args(), mode, flags, words)

    def set_output_range(self, output: int, minimum: int, maximum: int) -> None:
        """The next cycle sends the count range (signed 32-bit limits) in which
        output 1 or 2 is on."""
        output, minimum, maximum = hs_output_range(output, minimum, maximum)
        call(
            "NV_Buffered_HS_SendOutput_Range_Counter",
            *self._args(),
            output,
            ctypes.byref(c_int32(minimum)),
            ctypes.byref(c_int32(maximum)),
        )

    def _refresh(self) -> None:
        count, further = (c_uint8 * 4)(), (c_uint8 * 2)()
        s1, s2 = c_uint8(), c_uint8()
        call("NV_Buffered_Read_HS_Counter", *self._args(), count, further, ctypes.byref(s1), ctypes.byref(s2))
        self.value = signed_count(count)
        self.further, self.states = bytes(further), (s1.value, s2.value)


class BufferedSerialPort(Handle):
    """A serial port: :meth:`write` queues bytes; after every cycle ``value`` holds
    the bytes that cycle brought and ``received`` everything since the last
    :meth:`read`."""

    def __init__(self, group: CycleGroup, node: int, slot: int, type_code: int, port: int) -> None:
        super().__init__(group, node, slot, type_code)
        self.port = _checks.u8("port", port)
        self.received = b""
        self.status = 0

    def write(self, data: ByteData) -> int:
        """Queues ``data`` for the next cycles; returns how many bytes the port's
        queue (1000 bytes) took: the rest is not queued."""
        data = _checks.byte_data("data", data)
        allowance = c_uint8()
        taken = 0
        for start in range(0, len(data), 255):
            chunk = data[start : start + 255]
            # A full queue returns 0 and records no error: the rest waits for later.
            if not _lib.library().NV_Buffered_WriteSerialData(
                self.node, self.slot, self.type_code, self.port, len(chunk), u8_array(chunk), ctypes.byref(allowance)
            ):
                break
            taken += len(chunk)
        return taken

    def configure(self, baud: int = 9600, data_bits: int = 8, parity: str = "none", stop_bits: int = 1) -> None:
        """The next cycle sets the port (as :meth:`SerialPort.configure`); writes
        leave at the rate the baud rate allows."""
        codes = serial_codes(baud, data_bits, parity, stop_bits)
        call("NV_Buffered_ConfigureSerialPort", self.node, self.slot, self.type_code, self.port, *codes)

    def read(self) -> bytes:
        """Everything received since the last read."""
        data, self.received = self.received, b""
        return data

    def _refresh(self) -> None:
        count, status = c_uint8(), c_uint8()
        data = (c_uint8 * _lib.SERIAL_READ_BYTES)()
        call(
            "NV_Buffered_ReadSerialData",
            self.node,
            self.slot,
            self.type_code,
            self.port,
            ctypes.byref(count),
            ctypes.byref(status),
            data,
        )
        self.value = bytes(data[: min(count.value, _lib.SERIAL_READ_BYTES)])
        self.status = status.value
        self.received += self.value


class BufferedSdsMaster(Handle):
    """The SDS master: every cycle exchanges ``io_data`` (bytes, at most 128) with
    the fieldbus; ``value`` is the I/O data the last cycle brought."""

    _io_data = b""

    @property
    def io_data(self) -> bytes:
        """The I/O data every cycle sends, at most 128 bytes (more raise ValueError)."""
        return self._io_data

    @io_data.setter
    def io_data(self, data: ByteData) -> None:
        self._io_data = _checks.byte_data("io_data", data, _lib.SDS_BUFFERED_VALUES)

    def cancel_special_request(self) -> None:
        """The next cycle cancels the special request the master works on."""
        call("NV_Buffered_SDS_Cancel_Special_Request", *self._args())

    def _refresh(self) -> None:
        data = self._io_data
        length = c_uint8()
        reply = (c_uint16 * _lib.SDS_BUFFERED_VALUES)()
        call(
            "NV_Buffered_Send_Receive_SDS_Data", *self._args(), len(data), u8_array(data), ctypes.byref(length), reply
        )
        self.value = bytes(v & 0xFF for v in reply[: min(length.value, _lib.SDS_BUFFERED_VALUES)])


class BufferedPanel(Handle, TextLines, Buttons):
    """The node's panel: every cycle asks its status; ``value`` the buttons that are
    on (of an NV6915 a KeypadStatus with the entered number too). ``lights`` are
    sent with each status request: the LED byte of an NV6770, the light and flash
    bytes of an NV6915, the four control bytes of an NV6730 (more raise
    ValueError; those left out are 0). Text lines (2 of an NV6770 and NV6915, 4
    of an NV6790), configuration and forced buttons go with the next cycle;
    read_configuration hands back what the last cycle brought. An NV6790 only
    shows text."""

    _function_prefix = "NV_Buffered"

    def __init__(self, group: CycleGroup, node: int, slot: int, type_code: int) -> None:
        super().__init__(group, node, slot, type_code)
        self._prefix = catalogue.model(type_code, 0)
        if catalogue.kind(type_code) is Kind.NV6730:
            self._read_configuration = "ReadPanelConfiguration"
        self._lines = _TEXT_LINES.get(catalogue.kind(type_code), 0)
        self._lights: list[int] = []

    @property
    def lights(self) -> Sequence[int]:
        """The bytes sent with each status request."""
        return tuple(self._lights)

    @lights.setter
    def lights(self, values: Sequence[int]) -> None:
        lights = _checks.integers("lights", values, 0, _checks.U8_MAX)
        _checks.count("lights", len(lights), _LIGHT_BYTES.get(catalogue.kind(self.type_code), 0), "bytes")
        self._lights = lights

    def _refresh(self) -> None:
        kind = catalogue.kind(self.type_code)
        lights = self._lights + [0] * 4
        status = c_uint8()
        if kind is Kind.NV6730:
            self._call("StatusControl", u8_array(lights[:4]), ctypes.byref(status))
        elif kind is Kind.NV6770:
            self._call("StatusRequest", lights[0], ctypes.byref(status))
        elif kind is Kind.NV6915:
            number = ctypes.c_double()
            self._call("StatusRequest", lights[0], lights[1], ctypes.byref(status), ctypes.byref(number))
            self.value = KeypadStatus(status.value, number.value)
            return
        else:
            return
        self.value = status.value


# Status request bytes and text lines of each panel; a text line beyond them
# would be stored nowhere.
_LIGHT_BYTES = {Kind.NV6730: 4, Kind.NV6770: 1, Kind.NV6915: 2}
_TEXT_LINES = {Kind.NV6770: 2, Kind.NV6790: 4, Kind.NV6915: 2}

_HANDLES: dict[Kind, type[Handle]] = {
    Kind.DIGITAL_INPUT: BufferedDigitalInput,
    Kind.DIGITAL_OUTPUT: BufferedDigitalOutput,
    Kind.ANALOG_INPUT: BufferedAnalogInput,
    Kind.ANALOG_OUTPUT: BufferedAnalogOutput,
    Kind.PULSE_COUNTER: BufferedPulseCounter,
    Kind.HS_COUNTER: BufferedHsCounter,
    Kind.SDS_MASTER: BufferedSdsMaster,
    Kind.NV6730: BufferedPanel,
    Kind.NV6770: BufferedPanel,
    Kind.NV6790: BufferedPanel,
    Kind.NV6915: BufferedPanel,
}


def _nodes(nodes: Sequence[int]) -> list[int]:
    """The node numbers of a cycle, checked: at most 256 of them, each 0 to 255."""
    numbers = _checks.integers("nodes", nodes, 0, _checks.NODE_MAX)
    _checks.count("nodes", len(numbers), _lib.MAX_CYCLE_NODES, "nodes")
    return numbers


class CycleGroup:
    """Nodes served together in update cycles (from :meth:`Network.cycle_group`)."""

    def __init__(self, network: Network, nodes: list[int]) -> None:
        self.network = network
        self.nodes = _nodes(nodes)
        self._handles: list[Handle] = []
        #: True when every node answered all of its items in the last cycle.
        self.answered = False
        #: Every module's failure in the last cycle, by (node, slot).
        self.errors: dict[tuple[int, int], ModuleError] = {}
        #: The nodes that did not answer the last cycle.
        self.silent: list[int] = []

    def __enter__(self) -> CycleGroup:
        for number in self.nodes:
            self.network.node(number)
        return self

    def __exit__(
        self, kind: type[BaseException] | None, value: BaseException | None, traceback: TracebackType | None
    ) -> None:
        self._handles.clear()

    def module(self, node: int, slot: int) -> Handle:
        """The handle of the module at ``slot`` of ``node``, by its kind (serial
        modules: use :meth:`serial_port`)."""
        modules = self.network.node(_checks.node(node)).modules
        info = modules[_checks.integer("slot", slot, 0, len(modules) - 1, f"node {node} has {len(modules)} modules")]
        cls = _HANDLES.get(info.kind)
        if cls is None:
            raise ValueError(f"node {node} slot {slot} ({info.description}) has no buffered handle")
        handle = cls(self, node, slot, info.type_code)
        self._handles.append(handle)
        return handle

    def serial_port(self, node: int, slot: int = _lib.BASE_SLOT, port: int = 0) -> BufferedSerialPort:
        """A serial port: the base's (the default) or port ``port`` of the module at ``slot``."""
        node, slot = _checks.node(node), _checks.slot(slot)
        type_code = 0
        if slot != _lib.BASE_SLOT:
            modules = self.network.node(node).modules
            place = _checks.integer("slot", slot, 0, len(modules) - 1, f"a module of node {node}, or 81: the base")
            type_code = modules[place].type_code
        handle = BufferedSerialPort(self, node, slot, type_code, port)
        self._handles.append(handle)
        return handle

    def update(self) -> bool:
        """Runs one update cycle; then every handle holds what it brought. Returns
        whether every node answered all of its items."""
        _lib.refuse_in_trace_callback("an update cycle")
        numbers = _nodes(self.nodes)  # the list may have been changed since
        lib = _lib.library()
        nodes = (c_uint16 * max(len(numbers), 1))(*numbers)
        self.answered = bool(lib.NV_Buffered_UpdateNodes(nodes, len(numbers)))
        self.errors = {}
        for number in numbers:
            node = self.network.node(number)
            # The base entry (type 0) has no module record; its errors are on slot 81.
            slots = [info.position for info in node.modules if info.kind is not Kind.BASE]
            for slot in [*slots, _lib.BASE_SLOT]:
                code = int(lib.NV_Buffered_GetErrorCode(number, slot))
                if code:
                    text = _lib.text(lib.NV_Buffered_GetErrorCodeString(number, slot))
                    self.errors[(number, slot)] = ModuleError(number, slot, code, text)
        self.silent = [
            n for n in numbers if (e := self.errors.get((n, _lib.BASE_SLOT))) and e.code == ErrorCode.NODE_SILENT
        ]
        for handle in self._handles:
            # A silent node's modules keep the values of its last reply: their
            # error is the node's silence.
            own = self.errors.get((handle.node, handle.slot))
            handle.error = own or (self.errors[(handle.node, _lib.BASE_SLOT)] if handle.node in self.silent else None)
            handle._refresh()
        return self.answered
