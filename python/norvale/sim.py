"""A simulated rack: nodesim serving a rack file, for tests and trials.

    with norvale.sim.Simulator("racks/demo.json") as rack:
        with rack.network() as net:
            print(net.query(1))

nodesim answers like real nodes do, and a query broadcasts: run it (and what
talks to it) where broadcasts cannot leave the machine, such as a private
network namespace.
"""

from __future__ import annotations

import os
import re
import select
import shutil
import subprocess
from pathlib import Path
from types import TracebackType
from typing import Any, Sequence

from .network import Network

#: Environment variable naming the nodesim program.
PROGRAM_VARIABLE = "NODESIM"
#: Where the norvale-nodesim package puts the demonstration rack.
DEMO_RACK = Path("/usr/share/nodesim/racks/demo.json")

_SERVING = re.compile(r"^nodesim: serving \d+ nodes on ([0-9.]+):(\d+)$")


def find_program() -> str:
    """nodesim: from $NODESIM, else from PATH."""
    program = os.environ.get(PROGRAM_VARIABLE) or shutil.which("nodesim")
    if not program:
        raise FileNotFoundError(f"nodesim not found: set {PROGRAM_VARIABLE} or install norvale-nodesim")
    return program


class Simulator:
    """nodesim serving ``rack`` on ``port`` (0: a free port the system picks) as a
    context manager; ``args`` are further nodesim options (faults, ``--trace``).
    Once started, ``port`` is the port it serves."""

    def __init__(
        self,
        rack: str | os.PathLike[str] = DEMO_RACK,
        port: int = 0,
        args: Sequence[str] = (),
        program: str | None = None,
        start_timeout: float = 10.0,
    ) -> None:
        self.rack = Path(rack)
        self.port = port
        self.args = list(args)
        self.program = program or find_program()
        self.start_timeout = start_timeout
        self._process: subprocess.Popen[str] | None = None

    def start(self) -> Simulator:
        """Starts nodesim and waits until it serves."""
        command = [self.program, "--rack", str(self.rack), "--port", str(self.port), *self.args]
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self._process = process
        assert process.stdout is not None
        ready, _, _ = select.select([process.stdout], [], [], self.start_timeout)
        line = process.stdout.readline().strip() if ready else ""
        match = _SERVING.match(line)
        if not match:
            self.stop()
            raise RuntimeError(f"nodesim did not start ({' '.join(command)}): {line or 'no output'}")
        self.port = int(match.group(2))
        return self

    def stop(self) -> None:
        """Stops nodesim (a no-op when it is not running)."""
        process, self._process = self._process, None
        if process is None:
            return
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        if process.stdout is not None:
            process.stdout.close()

    def network(self, **options: Any) -> Network:
        """A Network whose requests go to this simulator's port (options as Network's)."""
        options.setdefault("base_port", self.port)
        return Network(**options)

    def __enter__(self) -> Simulator:
        return self.start()

    def __exit__(
        self, kind: type[BaseException] | None, value: BaseException | None, traceback: TracebackType | None
    ) -> None:
        self.stop()
