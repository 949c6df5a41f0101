"""What bench/run and bench/huge share: the build, the generator's data sets,
and one timed run of a command."""
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "release")
DATA = os.path.join(ROOT, "bench", "data")
GENERATE = os.path.join(BUILD, "bench", "generate")


def build():
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def data_sets(*groups):
    """The generator's sets in the given groups, in its order."""
    listing = subprocess.run([GENERATE, "--list"], check=True, capture_output=True, text=True).stdout
    return [name for name, group, _ in (line.split("\t") for line in listing.splitlines())
            if group in groups]


def data_file(name):
    """The set's file under bench/data/, generated the first time."""
    os.makedirs(DATA, exist_ok=True)
    path = os.path.join(DATA, name + ".txt")
    if not os.path.exists(path):
        with open(path + ".part", "wb") as out:
            subprocess.run([GENERATE, name], stdout=out, check=True)
        os.rename(path + ".part", path)
    return path


def measure(command, path, env=None):
    """Wall seconds and peak resident bytes of one run of `command` (a list, or
    a shell command line) with the file at `path` on standard input and
    standard output to /dev/null. Exits when the command fails."""
    if isinstance(command, str):
        command = ["/bin/sh", "-c", command if "|" in command else "exec " + command]
    with open(path, "rb") as stdin:
        start = time.monotonic()
        child = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench: '{command}' failed on {path}")
    return wall, usage.ru_maxrss * 1024
