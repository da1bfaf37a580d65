#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The built LV2 bundle through Debian's own LV2 tools, as a user's host sees it: lv2ls finds the
# plug-in, lv2info reads its name, ports and features, the bundle's Turtle declares the three
# parameters with their ranges and defaults (sordi), and lv2_validate checks every file of the
# bundle against the installed LV2 specifications without an error.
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
expect_info "Extension Data:.*state#interface"
for symbol in audio_in_1 audio_in_2 audio_out_1 audio_out_2 in out latency; do
  expect_info "^[[:space:]]+Symbol:[[:space:]]+$symbol$"
done
if [ -n "$table" ]; then
  listed=$(sed -n '/^[[:space:]]*Presets:/,/^[[:space:]]*Port 0:/p' <<<"$info" | sed 's/^[[:space:]]*\(Presets:\)\?[[:space:]]*//' | grep -v '^Port 0:' | grep -v '^$' | sort)
  while IFS=$'\t' read -r name _; do
    grep -qxF "$name" <<<"$listed" || fail "lv2info does not list the preset '$name'"
  done < <(grep -v '^#' "$table")
  echo "lv2info lists $(grep -vc '^#' "$table") factory presets: $(grep -v '^#' "$table" | cut -f1 | tr '\n' ',' | sed 's/,$//;s/,/, /g')"
fi
[ "$(grep -c 'Symbol:' <<<"$info")" = 9 ] || fail "lv2info lists $(grep -c 'Symbol:' <<<"$info") ports, not 9 (with freeWheeling and enabled)"

# lv2info prints no patch:writable parameters: read them from the Turtle as N-Triples.
triples=$(sordi "$work/Quenrix_Demo.lv2/dsp.ttl")
for id in attack sustain mix; do
  p="<$uri:$id>"
  grep -qF "<$uri> <http://lv2plug.in/ns/ext/patch#writable> $p ." <<<"$triples" || fail "the plug-in does not declare $p writable"
  label=$(tr '[:lower:]' '[:upper:]' <<<"${id:0:1}")${id:1}
  xsd='\^\^<http://www\.w3\.org/2001/XMLSchema#(integer|decimal|float|double)>'
  for pattern in "<http://www\.w3\.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug\.in/ns/lv2core#Parameter>" \
                 "<http://www\.w3\.org/2000/01/rdf-schema#label> \"$label\"" \
                 "<http://www\.w3\.org/2000/01/rdf-schema#range> <http://lv2plug\.in/ns/ext/atom#Float>" \
                 "<http://lv2plug\.in/ns/lv2core#minimum> \"0(\.0*)?\"$xsd" \
                 "<http://lv2plug\.in/ns/lv2core#maximum> \"100(\.0*)?\"$xsd" \
                 "<http://lv2plug\.in/ns/lv2core#default> \"0(\.0*)?\"$xsd"; do
    grep -qE "^<${uri//./\\.}:$id> $pattern \.\$" <<<"$triples" || fail "parameter $id lacks: $pattern"
  done
done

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
