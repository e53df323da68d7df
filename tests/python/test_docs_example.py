"""The complete example of docs/python.md runs as written against the simulator."""
from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[2]


def test_the_documented_example_runs(sim, tmp_path):
    guide = (CHECKOUT / "docs" / "python.md").read_text()
    example = re.findall(r"```python\n(.*?)```", guide, re.S)[-1]
    script = tmp_path / "example.py"
    script.write_text(example.replace("127.0.0.1::5025", f"127.0.0.1::{sim.port}"))
    environment = dict(os.environ, PYTHONPATH=str(CHECKOUT / "python"))
    ran = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=60, cwd=tmp_path,
                         env=environment)
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.splitlines() == ["refused: -222 Data out of range", "CC", "True"]
    rows = (tmp_path / "ramp.csv").read_text().splitlines()
    assert rows[0] == "time,unit,voltage_V,current_A,voltage_set_V,mode" and len(rows) == 26
    assert rows[-1].endswith(",6.0,3.0,10.0,CC")
