#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The built LV2 bundle through Debian's own LV2 tools, as a user's host sees it: lv2ls finds the
# plug-in, lv2info reads its name, ports and features and lists the three controls as input
# control ports with their names, ranges and defaults, the bundle's Turtle gives them the unit
# percent (sordi), and lv2_validate checks every file of the bundle against the installed LV2
# specifications without an error.
# lv2info lists the factory presets of the preset table by name.
# usage: lv2-tools.sh LV2_BUNDLE [PRESET_TABLE]
set -euo pipefail
bundle=$(cd "$1" && pwd)
table=${2:-}
uri=https://quenrix.example/plugins/transient-designer
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Only this bundle and the specifications are on the search path.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$bundle" "$work/"
export LV2_PATH="$work:/usr/lib/lv2"

lv2ls | grep -qxF "$uri" || fail "lv2ls does not list $uri"

info=$(lv2info "$uri")
expect_info() { grep -qE "$1" <<<"$info" || fail "lv2info shows no line matching '$1'"; }
expect_info "^[[:space:]]+Name:[[:space:]]+Quenrix_Demo$"
expect_info "^[[:space:]]+Author:[[:space:]]+Quenrix$"
expect_info "^[[:space:]]+Author Email:[[:space:]]+mailto:support@quenrix.example$"
expect_info "^[[:space:]]+Author Homepage:[[:space:]]+https://quenrix.example$"
for symbol in audio_in_1 audio_in_2 audio_out_1 audio_out_2 attack sustain mix enabled latency; do
  expect_info "^[[:space:]]+Symbol:[[:space:]]+$symbol$"
done
# The plug-in works without any feature from the host, and keeps no state of its own.
grep -q "Required Features:" <<<"$info" && fail "the plug-in requires features: $(grep -A3 'Required Features:' <<<"$info")"
grep -q "state#interface" <<<"$info" && fail "the plug-in has a state interface: its ports are its state"
if [ -n "$table" ]; then
  listed=$(sed -n '/^[[:space:]]*Presets:/,/^[[:space:]]*Port 0:/p' <<<"$info" | sed 's/^[[:space:]]*\(Presets:\)\?[[:space:]]*//' | grep -v '^Port 0:' | grep -v '^$' | sort)
  while IFS=$'\t' read -r name _; do
    grep -qxF "$name" <<<"$listed" || fail "lv2info does not list the preset '$name'"
  done < <(grep -v '^#' "$table")
  echo "lv2info lists $(grep -vc '^#' "$table") factory presets: $(grep -v '^#' "$table" | cut -f1 | tr '\n' ',' | sed 's/,$//;s/,/, /g')"
fi
[ "$(grep -c 'Symbol:' <<<"$info")" = 9 ] || fail "lv2info lists $(grep -c 'Symbol:' <<<"$info") ports, not 9"

# Each control as lv2info prints its port: index, kind, name, range and default.
port_block() { awk -v n="$1" '$0 ~ "^[[:space:]]+Port "n":$" {on=1; next} /^[[:space:]]+Port [0-9]+:$/ {on=0} on' <<<"$info"; }
triples=$(sordi "$work/Quenrix_Demo.lv2/dsp.ttl")
index=4
for name in Attack Sustain Mix; do
  symbol=$(tr '[:upper:]' '[:lower:]' <<<"$name")
  block=$(port_block $index)
  for pattern in "ControlPort" "InputPort" "Symbol:[[:space:]]+$symbol$" "Name:[[:space:]]+$name$" \
                 "Minimum:[[:space:]]+0\.0+$" "Maximum:[[:space:]]+100\.0+$" "Default:[[:space:]]+0\.0+$"; do
    grep -qE "$pattern" <<<"$block" || fail "port $index ($symbol) lacks: $pattern"
  done
  node=$(grep -E "^_:[^ ]+ <http://lv2plug\.in/ns/lv2core#symbol> \"$symbol\" \.$" <<<"$triples" | cut -d' ' -f1)
  grep -qxF "$node <http://lv2plug.in/ns/extensions/units#unit> <http://lv2plug.in/ns/extensions/units#pc> ." <<<"$triples" \
    || fail "port $symbol has not the unit percent"
  index=$((index + 1))
done
block=$(port_block 7)
for pattern in "Symbol:[[:space:]]+enabled$" "Designation:[[:space:]]+http://lv2plug\.in/ns/lv2core#enabled$" "Default:[[:space:]]+1\.0+$"; do
  grep -qE "$pattern" <<<"$block" || fail "the enabled port lacks: $pattern"
done
grep -qF "patch#writable" <<<"$triples" && fail "the plug-in still declares patch:writable parameters"
grep -qF "atom#AtomPort" <<<"$triples" && fail "the plug-in still has an atom port"

validation=$(lv2_validate "$work"/Quenrix_Demo.lv2/*.ttl "$work"/Quenrix_Demo.lv2/presets/*.ttl 2>&1) || fail "lv2_validate exited non-zero"
summary=$(grep -E '^Found [0-9]+ errors' <<<"$validation" || true)
echo "lv2_validate: ${summary:-no summary}"
if [ "$summary" = "" ] || ! grep -q '^Found 0 errors' <<<"$summary" || grep -q '^error:' <<<"$validation"; then
  grep -A4 '^error:' <<<"$validation" | head -40
  fail "lv2_validate reports errors"
fi
grep -q '^warning:' <<<"$validation" && { echo "lv2_validate warnings:"; grep -A3 '^warning:' <<<"$validation"; }

[ "$failures" = 0 ] || exit 1
echo "lv2ls, lv2info and lv2_validate accept $uri"
