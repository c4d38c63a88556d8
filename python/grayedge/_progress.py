"""A progress line on standard error, as the programs draw theirs.

"stage 2/3: 7/10 bands, 4.1 bands/s, 0:03 left", redrawn in place at most
every 0.1 s, only on a terminal and only once the work has taken a second;
cleared at the end. The rate and the time left count every stage's bands.
"""

import math
import sys
import time

SHOW_AFTER = 1.0
REDRAW_EVERY = 0.1


def format_duration(seconds):
    """"0:07", "12:34", "1:02:03", as the programs write it."""
    seconds = min(max(seconds, 0.0), 359999.0) if seconds == seconds else 0.0
    whole = int(math.ceil(seconds))
    hours, minutes, rest = whole // 3600, whole // 60 % 60, whole % 60
    if hours:
        return "%d:%02d:%02d" % (hours, minutes, rest)
    return "%d:%02d" % (minutes, rest)


class StageProgress:
    """Bands done of bands through a run of `stages` stages of `bands` each."""

    def __init__(self, stages, bands, unit="bands", stream=None, quiet=False,
                 clock=time.monotonic):
        self.stream = sys.stderr if stream is None else stream
        self.shown = False
        self.enabled = not quiet and _is_terminal(self.stream)
        self.stages, self.bands, self.unit, self.clock = stages, bands, unit, clock
        self.stage, self.done = 1, 0
        self.start = self.last = clock()

    def next_stage(self):
        self.stage, self.done = self.stage + 1, 0
        self._draw(force=True)

    def advance(self):
        self.done += 1
        self._draw(force=False)

    def line(self, now):
        text = "stage %d/%d: %d/%d %s" % (self.stage, self.stages, self.done, self.bands,
                                          self.unit)
        steps = (self.stage - 1) * self.bands + self.done
        elapsed = now - self.start
        if steps > 0 and elapsed > 0:
            rate = steps / elapsed
            text += ", %.1f %s/s" % (rate, self.unit)
            left = self.stages * self.bands - steps
            if left > 0:
                text += ", %s left" % format_duration(left / rate)
        return text

    def _draw(self, force):
        if not self.enabled:
            return
        now = self.clock()
        if now - self.start < SHOW_AFTER or (not force and now - self.last < REDRAW_EVERY):
            return
        self.last = now
        self.shown = True
        self.stream.write("\r" + self.line(now) + "\x1b[K")
        self.stream.flush()

    def finish(self):
        if self.shown:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
        self.enabled = self.shown = False


def _is_terminal(stream):
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False
