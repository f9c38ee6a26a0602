"""Buffered mode and the trace hook against nodesim serving the demo rack."""

from __future__ import annotations

import gc
import queue
import threading
import time
from pathlib import Path

import pytest

import norvale
from norvale import ErrorCode, Network
from norvale.buffered import BufferedPanel, BufferedSerialPort
from norvale.sim import Simulator


def test_a_cycle_writes_reads_back_and_hands_out_values(network: Network) -> None:
    with network.cycle_group([1, 2, 3]) as group:
        output = group.module(1, 6)
        inputs = group.module(2, 4)
        counter = group.module(3, 0)
        high_speed = group.module(3, 1)
        serial = group.serial_port(3, 2, 1)
        assert output.value is None and output.error is None
        output.write(0x5A)
        serial.configure(baud=38400)
        assert serial.write(b"cycled") == 6
        assert group.update()
        # The read-back goes ahead of the write in one message: the next cycle sees it.
        assert group.update()
        assert output.value == 0x5A
        assert inputs.value == [4096 * k for k in range(16)]
        assert isinstance(counter.value, norvale.modules.PulseCounts) and counter.value.inputs == 17
        assert isinstance(high_speed.value, int)
        high_speed.configure(mode=4, flags=0x23, preset=-3_000_000)  # 0x20: count from the preset
        group.update()
        group.update()
        assert -3_000_000 <= high_speed.value < -3_000_000 + 1000
        deadline = time.monotonic() + 3
        while b"cycled" not in serial.received and time.monotonic() < deadline:
            group.update()
            time.sleep(0.05)
        assert serial.read() == b"cycled"
        assert group.errors == {} and group.silent == []
        assert all(h.error is None for h in (output, inputs, counter, serial))
    # What the cycle wrote, read directly.
    assert network.node(1).module(6).read_back() == 0x5A  # type: ignore[attr-defined]


def test_a_silent_node_is_a_value_not_an_exception(nodesim_rack: Path) -> None:
    with Simulator(nodesim_rack) as simulator, simulator.network(timeout_ms=20, retries=2) as net:
        with net.cycle_group([1, 2]) as group:
            output = group.module(1, 5)
            inputs = group.module(2, 1)
            assert group.update()
            simulator.stop()
            assert not group.update()
    assert group.silent == [1, 2]
    base = group.errors[(1, norvale._lib.BASE_SLOT)]
    assert (base.code, base.text) == (ErrorCode.NODE_SILENT, "Node has not responded to last message sent.")
    assert base.name == "NV_ERR_NODE_SILENT" and "NV_ERR_NODE_SILENT" in str(base)
    assert output.error == base
    assert inputs.error is not None and inputs.error.code == ErrorCode.NODE_SILENT


def test_retry_count_counts_the_copies_sent_again_until_reset(nodesim_rack: Path) -> None:
    with Simulator(nodesim_rack) as simulator, simulator.network(timeout_ms=20, retries=3) as net:
        with net.cycle_group([1, 2]) as group:  # queries both
            assert (net.retry_count(1), net.retry_count(2)) == (0, 0)
            simulator.stop()
            assert not group.update()
            # Three attempts: the message and two copies sent again.
            assert (net.retry_count(1), net.retry_count(2)) == (2, 2)
            net.reset_retry_count(1)
            assert (net.retry_count(1), net.retry_count(2)) == (0, 2)
            net.retries = 5  # on the open network: four copies each
            assert not group.update()
            assert (net.retry_count(1), net.retry_count(2)) == (4, 6)
        assert net.retry_count(200) == 0
        with pytest.raises(norvale.NorvaleError) as raised:
            net.reset_retry_count(200)
        assert raised.value.code == ErrorCode.NODE_NOT_FOUND


def test_panels_and_sds_master_in_a_cycle(network: Network) -> None:
    with network.cycle_group([2, 3, 5, 7]) as group:
        nv6730, nv6770, nv6915 = group.module(2, 8), group.module(5, 3), group.module(7, 3)
        assert isinstance(nv6770, BufferedPanel)
        nv6770.show_text(1, "cycled")
        sds = group.module(7, 2)
        sds.io_data = bytes([1, 2])
        assert group.update() and group.update()
        assert (nv6730.value, nv6770.value) == (5, 3)
        nv6730.read_configuration()  # asks the next cycle for it
        assert group.update() and nv6730.read_configuration() == 2
        assert nv6915.value.number == pytest.approx(123.45)
        assert isinstance(sds.value, bytes)
        assert group.errors == {}
        with pytest.raises(ValueError, match="no buffered handle"):
            group.module(3, 5)  # a point display: direct mode only
    assert isinstance(group.serial_port(2), BufferedSerialPort)


def test_trace_hook_sees_both_directions_and_stays_alive(network: Network) -> None:
    seen: queue.Queue[norvale.Datagram] = queue.Queue()
    # Only the library holds the callable: the package must keep it alive.
    network.on_datagram(lambda datagram: seen.put(datagram))
    gc.collect()
    network.node(1).module(0).read()  # type: ignore[attr-defined]
    with network.cycle_group([2]) as group:
        group.update()  # its reply comes in on the library's receive thread
    frames = [seen.get_nowait() for _ in range(seen.qsize())]
    assert [(f.direction, f.node) for f in frames][:2] == [("sent", 1), ("received", 1)]
    assert ("received", 2) in [(f.direction, f.node) for f in frames]
    assert all(f.data.startswith(b"NORV") for f in frames)
    network.on_datagram(None)
    network.node(1).module(0).read()  # type: ignore[attr-defined]
    assert seen.empty()


def test_the_hook_cannot_close_the_network_or_run_a_cycle(network: Network) -> None:
    # From inside the callback, closing the network would free the callback the
    # library is running, and an update cycle would wait for the very thread it
    # runs on: each is refused, on the caller's thread and on the receive thread,
    # and the network goes on working.
    outcomes: queue.Queue[str] = queue.Queue()
    with network.cycle_group([2]) as group:

        def hook(_datagram: norvale.Datagram) -> None:
            for attempt in (network.close, lambda: network.on_datagram(None), group.update):
                try:
                    attempt()
                    outcomes.put("carried out")
                except RuntimeError as error:
                    outcomes.put(str(error))

        network.on_datagram(hook)
        network.node(1).module(0).read()  # type: ignore[attr-defined]
        assert group.update()
        network.on_datagram(None)
    results = [outcomes.get_nowait() for _ in range(outcomes.qsize())]
    assert len(results) >= 12  # three attempts in each of at least four calls
    assert all(r.endswith("from an on_datagram callback; do it on another thread") for r in results), results
    assert network.is_open
    network.node(1).module(0).read()  # type: ignore[attr-defined]


def test_threads_share_the_network_with_a_trace_hook_set(network: Network) -> None:
    # Direct exchanges on two threads take turns, an update cycle runs meanwhile on
    # a third and the receive thread calls the Python hook: nothing deadlocks.
    frames: queue.Queue[norvale.Datagram] = queue.Queue()
    network.on_datagram(frames.put)
    failures: list[BaseException] = []

    def toggle(node: int, position: int) -> None:
        output = network.node(node).module(position)
        try:
            for pattern in range(20):
                output.write(pattern)  # type: ignore[attr-defined]
                assert output.read_back() == pattern  # type: ignore[attr-defined]
        except BaseException as error:  # handed to the test's thread
            failures.append(error)

    workers = [threading.Thread(target=toggle, args=args) for args in ((1, 7), (4, 1))]
    with network.cycle_group([2, 3]) as group:
        for worker in workers:
            worker.start()
        for _ in range(20):
            assert group.update()
        for worker in workers:
            worker.join(timeout=30)
    assert not failures and not any(w.is_alive() for w in workers)
    network.close()  # removes the hook while nothing runs
    assert frames.qsize() >= 2 * 2 * 20 * 2 + 20 * 2 * 2
