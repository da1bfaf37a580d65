#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Talks to a running Audacity through mod-script-pipe (standard library only).

  pipe.py DIR UID COMMAND...    sends each command in turn to the pipes Audacity made in DIR
                                (its /tmp; a clean system's /tmp seen from outside) for the
                                user UID, prints each reply, and exits 1 at the first reply
                                that does not end "BatchCommand finished: OK"

It waits up to 90 s for Audacity to make the pipes and never makes them itself: a file made
in their place keeps Audacity from making its own.
"""
import os
import stat
import sys
import time


def fifo(path, seconds=90):
    for _ in range(seconds * 10):
        try:
            if stat.S_ISFIFO(os.stat(path).st_mode):
                return path
        except FileNotFoundError:
            pass
        time.sleep(0.1)
    sys.exit("pipe.py: Audacity made no pipe " + path)


def identity(path):
    try:
        found = os.stat(path)
        return (found.st_dev, found.st_ino)
    except FileNotFoundError:
        return None


def main(argv):
    folder, uid, commands = argv[1], argv[2], argv[3:]
    to_path = os.path.join(folder, "audacity_script_pipe.to." + uid)
    from_path = os.path.join(folder, "audacity_script_pipe.from." + uid)
    # Audacity 3.7 makes its pipes, then removes them and makes them again: talk to the pipes
    # that are still the same files a second after opening them. Both are opened for reading
    # and writing, which never waits for Audacity's end: a blocking open in the other order
    # than Audacity's own leaves both sides waiting for ever.
    while True:
        before = [identity(fifo(p)) for p in (to_path, from_path)]
        try:
            to_audacity = os.fdopen(os.open(to_path, os.O_RDWR), "w")
            from_audacity = os.fdopen(os.open(from_path, os.O_RDWR), "r")
        except FileNotFoundError:  # removed between the look and the open
            continue
        time.sleep(1)
        if [identity(p) for p in (to_path, from_path)] == before:
            break
        to_audacity.close()
        from_audacity.close()
    for command in commands:
        to_audacity.write(command + "\n")
        to_audacity.flush()
        reply = []
        while True:
            line = from_audacity.readline()
            if line == "\n" and reply and reply[-1].startswith("BatchCommand finished"):
                break
            reply.append(line.rstrip("\n"))
        print("\n".join(reply), flush=True)
        if reply[-1] != "BatchCommand finished: OK":
            sys.exit("pipe.py: '" + command + "' failed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
