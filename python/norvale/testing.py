"""pytest fixtures for tests of programs that use norvale.

Load them in a ``conftest.py``::

    pytest_plugins = ["norvale.testing"]

and override ``nodesim_rack`` to serve a rack file of your own. The tests must
run where discovery broadcasts cannot leave the machine (a private network
namespace).
"""

from __future__ import annotations

import os
from pathlib import Path
from typing import Iterator

import pytest

from .network import Network
from .sim import DEMO_RACK, Simulator

#: Environment variable naming the rack file the fixtures serve.
RACK_VARIABLE = "NODESIM_RACK"


@pytest.fixture(scope="session")
def nodesim_rack() -> Path:
    """The rack file to serve: $NODESIM_RACK, else the packaged demo rack."""
    return Path(os.environ.get(RACK_VARIABLE) or DEMO_RACK)


@pytest.fixture(scope="session")
def nodesim(nodesim_rack: Path) -> Iterator[Simulator]:
    """nodesim serving ``nodesim_rack`` on a free port, for the whole session."""
    with Simulator(nodesim_rack) as simulator:
        yield simulator


@pytest.fixture
def network(nodesim: Simulator) -> Iterator[Network]:
    """An open Network talking to ``nodesim`` (short timeouts), closed after the test."""
    with nodesim.network(timeout_ms=50, retries=2, search=["127.0.0.1"]) as net:
        yield net
