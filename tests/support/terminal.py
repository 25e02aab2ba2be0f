#!/usr/bin/env python3
"""A terminal that a test can close: an interactive shell (bash, no start-up files) on a pseudo-terminal
of its own, as in a terminal window, types COMMAND at its prompt, so that COMMAND runs as the shell's
foreground job. At the end of this program's standard input the terminal's master side closes, as when
its window is closed: the kernel hangs the terminal up and the shell passes the hang-up on to its jobs.
It then waits up to 10 s for the shell to end. What the terminal shows goes to LOG.

    terminal.py LOG COMMAND
"""
import os
import pty
import select
import sys
import time


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    log_path, command = sys.argv[1], sys.argv[2]
    pid, master = pty.fork()
    if pid == 0:
        os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
    with open(log_path, "ab", buffering=0) as log:
        os.write(master, command.encode() + b"\n")
        stdin = sys.stdin.fileno()
        while True:
            ready, _, _ = select.select([master, stdin], [], [])
            if master in ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    data = b""
                if not data:
                    break  # the shell ended by itself
                log.write(data)
            if stdin in ready and not os.read(stdin, 4096):
                break
        os.close(master)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            ended, _ = os.waitpid(pid, os.WNOHANG)
            if ended:
                return 0
            time.sleep(0.05)
        log.write(b"\n[terminal.py: the shell did not end after the hang-up]\n")
        return 1


if __name__ == "__main__":
    sys.exit(main())
