import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)

from testing import Simulator  # noqa: E402


@pytest.fixture(scope="module")
def sim():
    with Simulator() as s:
        yield s


@pytest.fixture
def fresh(sim):
    """The module's simulator with faults and settings reset before the test."""
    sim.control({"reset": True})
    return sim
