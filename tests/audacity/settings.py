#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Writes a fresh Audacity configuration for audacity-lv2.sh (standard library only).

  settings.py CONFIG_DIR VERSION MODULE MODULE_DATE TEMP_DIR ATTACK SUSTAIN MIX

audacity.cfg: of Audacity VERSION (as it writes it: no first-run resets), no welcome dialog, mod-script-pipe enabled (Audacity enables a module only when
the date it last saw matches the file's), the temporary folder in the fresh home, WAV exports
as 32-bit float, new projects at 48 kHz. pluginsettings.cfg: the user preset "Audacity test" of the LV2 at the values
given, where Audacity keeps the presets a user saves (the group is the base64 of the effect's
family, vendor and name).
"""
import base64
import os
import sys

VENDOR, NAME = "Quenrix", "Quenrix_Demo"


def settings_group(vendor, name):
    encoded = base64.b64encode(("Effect_LV2_%s_%s" % (vendor, name)).encode()).decode()
    return "pluginsettings/base64\\:" + encoded.replace("=", "\\=")


def main(argv):
    folder, version, module, date, temp, attack, sustain, mix = argv[1:9]
    major, minor, micro = (version.split(".") + ["0", "0"])[:3]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "audacity.cfg"), "w") as f:
        f.write("PrefsVersion=1.1.1r1\n[GUI]\nShowSplashScreen=0\n[Directories]\nTempDir=%s\n" % temp)
        f.write("[Version]\nMajor=%s\nMinor=%s\nMicro=%s\n" % (major, minor, micro))
        # the input's rate: Audacity 3.7 keeps a new project's own rate when a file is imported
        f.write("[SamplingRate]\nDefaultProjectSampleRate=48000\n")
        f.write("[Module]\nmod-script-pipe=1\n[ModulePath]\nmod-script-pipe=%s\n" % module)
        f.write("[ModuleDateTime]\nmod-script-pipe=%s\n" % date)
        # libsndfile's SF_FORMAT_WAV, and its SF_FORMAT_FLOAT encoding for that type
        f.write("[FileFormats]\nExportFormat_SF1=65536\n[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n")
    with open(os.path.join(folder, "pluginsettings.cfg"), "w") as f:
        f.write("pluginsettingsversion=1.0\n[%s/private/UserPresets/Audacity test]\n" % settings_group(VENDOR, NAME))
        # every control port, the bypass too: Audacity refuses a preset that lacks one
        f.write('Parameters=Attack="%s" Enabled="1" Mix="%s" Sustain="%s"\n' % (attack, mix, sustain))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
