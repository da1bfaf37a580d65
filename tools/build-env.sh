# SPDX-License-Identifier: AGPL-3.0-or-later
# Sourced by the build scripts. Stops at once, with advice, where Debian's JUCE cannot be
# fetched and no JUCE checkout is given; dates the build by the last commit, so that two
# builds of one commit give the same bytes.
if [ -n "${QUENRIX_JUCE_DIR:-}" ]; then
  juce_option=(-DQUENRIX_JUCE_DIR="$QUENRIX_JUCE_DIR")
else
  juce_option=()
  tools/fetch-juce.sh --check
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
