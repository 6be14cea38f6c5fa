"""End-to-end harness for olvary: see world.World and conftest's `world`."""

from .util import WaitTimeout, wait_for  # noqa: F401
from .world import World  # noqa: F401
