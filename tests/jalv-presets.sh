#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The LV2's factory presets in jalv, on a JACK server of our own with its dummy backend: jalv's
# console shows the three controls at their defaults, lists every preset of the preset table,
# loads one and then shows the controls at its values, loads one whose Turtle file is cut off in
# the middle, which changes no control, and still answers and exits cleanly afterwards.
# usage: jalv-presets.sh LV2_BUNDLE PRESET_TABLE
set -euo pipefail
bundle=$(cd "$1" && pwd)
table=$2
uri=https://quenrix.example/plugins/transient-designer
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
jackd_pid=""
trap '[ -z "$jackd_pid" ] || kill "$jackd_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

export JACK_DEFAULT_SERVER=quenrix-jalv-presets-$$ JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { echo "the JACK server did not start" >&2; cat "$work/jackd.log" >&2; exit 2; }

# Only this bundle on the search path, with one preset file cut off in the middle.
mkdir "$work/lv2"
cp -a "$bundle" "$work/lv2/"
damaged=$work/lv2/$(basename "$bundle")/presets/Less_Room.ttl
head -c "$(($(stat -c %s "$damaged") / 2))" "$damaged" >"$damaged.cut" && mv "$damaged.cut" "$damaged"
export LV2_PATH=$work/lv2

status=0
{
  echo presets; sleep 1
  echo "preset $uri:preset-parallel-punch"; sleep 1
  echo "preset $uri:preset-less-room"; sleep 1
  echo presets; sleep 1
} | timeout 30 jalv -n "quenrix-presets-$$" "$uri" >"$work/jalv.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "jalv ended with $status (124: it hung)"

while IFS=$'\t' read -r name _; do
  count=$(grep -cF "($name)" "$work/jalv.log" || true)
  # Listed twice: before and after the damaged preset.
  [ "$count" = 2 ] || fail "jalv listed '$name' $count times, not twice"
done < <(grep -v '^#' "$table")
grep -q '^Exiting' "$work/jalv.log" || fail "jalv did not exit cleanly"
# jalv's own controls, as it prints them at the start and after each preset: the defaults, the
# table's values of Parallel Punch, and those again after the damaged preset, which sets nothing.
shown=$(sed 's/^> //' "$work/jalv.log" | grep -E '^(attack|sustain|mix) = ' | tr '\n' ' ' || true)
read -r attack sustain mix < <(awk -F'\t' '$1 == "Parallel Punch" { print $2, $3, $4 }' "$table")
want=""
for values in "0 0 0" "$attack $sustain $mix" "$attack $sustain $mix"; do
  read -r a s m <<<"$values"
  want+=$(printf 'attack = %f sustain = %f mix = %f ' "$a" "$s" "$m")
done
[ "$shown" = "$want" ] || fail "jalv's controls read '$shown', not '$want'"

if [ "$failures" != 0 ]; then
  cat "$work/jalv.log"
  exit 1
fi
echo "jalv shows the three controls at their defaults, lists the $(grep -vc '^#' "$table") factory presets, loads one and shows its values, and goes on after a damaged one"
