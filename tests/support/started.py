"""Things a test starts (processes, connections), each ended when the test
ends: the body of a pytest fixture that hands the test a `start` function."""
from __future__ import annotations

from contextlib import contextmanager
from typing import Callable, Iterator, TypeVar

Started = TypeVar("Started")


@contextmanager
def starting(make: Callable[..., Started], end: Callable[[Started], object]) -> Iterator[Callable[..., Started]]:
    """Yields `start(*arguments, **keywords)`, which makes one thing with
    `make`; at the end `end` is called on each, and what they returned is
    left in `start.results` for the caller to check."""
    made: list = []

    def start(*arguments, **keywords) -> Started:
        made.append(make(*arguments, **keywords))
        return made[-1]

    start.results = []  # type: ignore[attr-defined]
    try:
        yield start
    finally:
        start.results[:] = [end(thing) for thing in made]  # type: ignore[attr-defined]
