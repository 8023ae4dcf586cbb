"""What the Python tests share."""
import os

import pytest


def missing(reason):
    """A tool or file that this machine lacks: a failure under CI (CI=true),
    where it must be there, else a skip."""
    if os.environ.get("CI") == "true":
        pytest.fail("missing under CI: " + reason)
    pytest.skip(reason)
