"""norvale: Norvale I/O nodes from Python, on the NorvaleProtocol library.

    import norvale

    with norvale.Network(search=["198.18.0.2"]) as net:
        node = net.query(1)
        print(node)
        node.module(5).write(0b1010)

``Network`` opens the network; ``query`` and ``scan`` give ``Node`` objects
whose ``module(position)`` is an object of the module's kind (digital and
analog inputs and outputs, counters, serial ports, the SDS master, panels).
``cycle_group`` serves nodes in update cycles (buffered mode). Failures raise
``NorvaleError``; a module's failure in an update cycle is a ``ModuleError``
value. Arguments are checked before anything is sent: a number that is no
``int`` raises TypeError, one outside what the call carries (node 0 to 255, a
byte, a pattern of the module's points, a 16-bit analog count, a signed 32-bit
preset) and data longer than one request holds raise ValueError naming the
argument. ``norvale.sim`` starts nodesim for tests.

The library is ``libNorvaleProtocol.so.0``, loaded on first use from
$NV_LIBRARY_PATH (the file, or folders holding it) when that is set, else from
beside this package, else through the system's loader.

Threads. Any thread may use the package, as the library allows:

- The library holds one network per process; closing it waits for the calls
  under way. Calls made while it closes fail.
- Direct operations from several threads take turns on one socket: a call may
  wait up to timeout x attempts for each exchange ahead of it.
- One update cycle runs at a time; a second waits. Queries wait for a running
  cycle before they replace node records.
- The library's last-error record is one for the process: a NorvaleError holds
  what it said right after the failing call, which another thread's failure in
  that instant may have overwritten.
- The ``on_datagram`` callback runs on the library's threads (the caller's and
  the receive thread), possibly at the same time; it must be quick and must not
  call the library. ctypes takes the interpreter lock for it, so a slow callback
  slows every exchange.
- The library's calls release the interpreter lock while they wait on the
  network, so other Python threads run meanwhile.
"""

from __future__ import annotations

from ._lib import LibraryNotFoundError
from .buffered import CycleGroup, Handle
from .catalogue import Kind
from .errors import ErrorCode, ModuleError, NorvaleError
from .modules import (
    AnalogInput,
    AnalogOutput,
    DigitalInput,
    DigitalOutput,
    HsCounter,
    Module,
    ModuleInfo,
    Nv6730,
    Nv6770,
    Nv6790,
    Nv6915,
    PointDisplay,
    PulseCounter,
    SdsMaster,
    SerialModule,
    SerialPort,
)
from .network import Datagram, Network, Node, version

__version__ = "0.1.0"

__all__ = [
    "AnalogInput",
    "AnalogOutput",
    "CycleGroup",
    "Datagram",
    "DigitalInput",
    "DigitalOutput",
    "ErrorCode",
    "Handle",
    "HsCounter",
    "Kind",
    "LibraryNotFoundError",
    "Module",
    "ModuleError",
    "ModuleInfo",
    "Network",
    "Node",
    "NorvaleError",
    "Nv6730",
    "Nv6770",
    "Nv6790",
    "Nv6915",
    "PointDisplay",
    "PulseCounter",
    "SdsMaster",
    "SerialModule",
    "SerialPort",
    "version",
]
