#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Checks what Audacity recorded about the LV2, for audacity-lv2.sh (standard library only).

  registry.py CONFIG_DIR URI

pluginregistry.cfg: the plug-in of URI is there, valid and enabled, under the vendor and name
that settings.py wrote its user preset for (and the plug-ins it refused are named). pluginsettings.cfg: the factory defaults Audacity
wrote from the plug-in's control ports are exactly Attack, Sustain and Mix, each 0, and the
bypass port, Enabled, at 1. Prints each
fault and exits 1 if there is one.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from settings import NAME, VENDOR, settings_group  # noqa: E402


def groups(path):
    """The file's groups as {name: {key: value}} (wxWidgets' format: [group] then key=value)."""
    current = {}
    result = {"": current}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("[") and line.endswith("]"):
                current = result.setdefault(line[1:-1], {})
            elif "=" in line:
                key, value = line.split("=", 1)
                current[key] = value
    return result


def main(argv):
    folder, uri = argv[1], argv[2]
    faults = []
    registry = groups(os.path.join(folder, "pluginregistry.cfg")).values()
    refused = sorted(g.get("Path", "?") for g in registry if g.get("Valid") == "0")
    if refused:
        print("Audacity refused: " + ", ".join(refused))
    entries = [g for g in registry if g.get("Path") == uri]
    if len(entries) != 1:
        faults.append("pluginregistry.cfg holds %d entries for %s" % (len(entries), uri))
    else:
        entry = entries[0]
        for key, want in (("Valid", "1"), ("Enabled", "1"), ("Vendor", VENDOR), ("Name", NAME)):
            if entry.get(key) != want:
                faults.append("pluginregistry.cfg: %s=%s, not %s" % (key, entry.get(key), want))
        if not faults:
            print("Audacity registered %s as valid and enabled: %s by %s" % (uri, NAME, VENDOR))
    defaults = groups(os.path.join(folder, "pluginsettings.cfg")).get(settings_group(VENDOR, NAME) + "/private/FactoryDefaults", {})
    controls = dict(re.findall(r'(\S+)="([^"]*)"', defaults.get("Parameters", "")))
    # Audacity shows the lv2:enabled port as a control too, "Enabled", on by default.
    want = {"Attack": "0", "Enabled": "1", "Mix": "0", "Sustain": "0"}
    if {k: float(v) for k, v in controls.items()} != {k: float(v) for k, v in want.items()}:
        faults.append("Audacity's controls of the effect: %s, not Attack, Sustain and Mix at 0 and Enabled at 1" % (controls or "none"))
    else:
        print("Audacity's controls of the effect: " + ", ".join("%s=%s" % kv for kv in sorted(controls.items())))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
