"""python/README.md's example runs against the demo rack, from the source tree
and from a fresh virtual environment installed offline as the README says."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Iterator

import pytest

from norvale.sim import Simulator


def example(source: Path) -> str:
    readme = (source / "python/README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", readme, re.S)
    assert blocks, "no python block in python/README.md"
    return blocks[0]


@pytest.fixture(scope="module")
def demo_on_the_default_port(nodesim_rack: Path) -> Iterator[Simulator]:
    # The example uses the default port: free inside the test's private namespace.
    with Simulator(nodesim_rack, port=2435) as simulator:
        yield simulator


def check_output(run: subprocess.CompletedProcess[str]) -> None:
    assert run.returncode == 0, run.stderr
    assert re.findall(r"^node (\d+) at ", run.stdout, re.M) == [str(n) for n in range(1, 8)]
    assert "  5: type 8 4 Digital Output (NV5831)" in run.stdout
    lines = re.findall(r"^wrote (\d+), read back (\d+)$", run.stdout, re.M)
    assert lines == [("1010", "1010"), ("0101", "0101")]


def test_readme_example_runs(source_dir: Path, demo_on_the_default_port: Simulator) -> None:
    env = dict(os.environ, PYTHONPATH=str(source_dir / "python"))
    check_output(subprocess.run([sys.executable, "-c", example(source_dir)], env=env, capture_output=True, text=True))


def test_offline_install_into_a_fresh_venv(
    source_dir: Path, tmp_path: Path, demo_on_the_default_port: Simulator
) -> None:
    # A copy: pip builds in the folder it installs from.
    shutil.copytree(source_dir / "python", tmp_path / "python", ignore=shutil.ignore_patterns("build", "*.egg-info"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    install = subprocess.run(
        [str(venv / "bin/pip"), "install", "--no-index", "--no-build-isolation", str(tmp_path / "python")],
        capture_output=True,
        text=True,
        env=dict(os.environ, PIP_DISABLE_PIP_VERSION_CHECK="1"),
    )
    assert install.returncode == 0, install.stdout + install.stderr
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    run = subprocess.run(
        [str(venv / "bin/python"), "-c", "import norvale; print(norvale.__file__)\n" + example(source_dir)],
        env=env,
        capture_output=True,
        text=True,
        cwd=tmp_path,
    )
    check_output(run)
    assert run.stdout.startswith(str(venv))
    installed = Path(run.stdout.splitlines()[0]).parent
    assert (installed / "py.typed").exists()
