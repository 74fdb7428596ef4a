"""The browser tests' processes each lead a process group of their own
(start_new_session or process_group=0), so that ending one ends all that
it started: a browser's many processes, a server's children."""

import os
import signal


def end_groups(procs):
    """Ends each process of PROCS (None for one never started), the last
    started first, with its whole group, and waits for it."""
    for proc in reversed(procs):
        if proc is None:
            continue
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
