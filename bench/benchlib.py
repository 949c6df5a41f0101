"""What the bench scripts share: the build, the data sets (the generator's and
those made from this machine's files), and one timed run of a command."""
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "release")
DATA = os.path.join(ROOT, "bench", "data")
GENERATE = os.path.join(BUILD, "bench", "generate")
REAL_SETS = os.path.join(ROOT, "bench", "real_sets")


def build():
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def listing():
    """Every set as (name, group, what it holds): the generator's in its
    order, then the real ones this machine has the sources for."""
    sets = []
    for maker in [GENERATE], [sys.executable, REAL_SETS]:
        lines = subprocess.run(maker + ["--list"], check=True, capture_output=True, text=True).stdout
        sets += [tuple(line.split("\t")) for line in lines.splitlines()]
    return sets


def data_sets(*groups):
    """The sets in the given groups, in listing order."""
    return [name for name, group, _ in listing() if group in groups]


def chosen_sets(names):
    """The sets that a comma-separated list names, each item a set or a group
    of sets, in the order given. Exits on a name that is neither."""
    sets = listing()
    groups = {group for _, group, _ in sets}
    chosen = []
    for item in names.split(","):
        if item in groups:
            chosen += [name for name, group, _ in sets if group == item]
        elif any(name == item for name, _, _ in sets):
            chosen.append(item)
        else:
            sys.exit(f"bench: no data set or group named {item}")
    return chosen


def data_file(name):
    """The set's file under bench/data/, made the first time."""
    os.makedirs(DATA, exist_ok=True)
    path = os.path.join(DATA, name + ".txt")
    if not os.path.exists(path):
        real = name in data_sets("real")
        maker = [sys.executable, REAL_SETS] if real else [GENERATE]
        with open(path + ".part", "wb") as out:
            subprocess.run(maker + [name], stdout=out, check=True)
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
