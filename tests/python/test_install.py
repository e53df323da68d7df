"""The package installs offline with pip and Debian's setuptools."""
from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[2]


def test_pip_installs_the_package_offline(tmp_path):
    source = tmp_path / "source"  # a copy: building writes beside the sources
    shutil.copytree(CHECKOUT / "python", source)
    target = tmp_path / "site"
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD")}
    environment.update(PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    installed = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                                "--root-user-action=ignore", "--target", str(target), str(source)],
                               capture_output=True, text=True, timeout=300, env=environment)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    shown = subprocess.run([sys.executable, "-c", "import korvatep; print(korvatep.__file__, korvatep.__version__)"],
                           capture_output=True, text=True, timeout=60, env=dict(environment, PYTHONPATH=str(target)),
                           cwd=tmp_path)
    location, version = shown.stdout.split()
    assert Path(location).is_relative_to(target) and version == "1.0"
    assert (Path(location).parent / "py.typed").is_file()
