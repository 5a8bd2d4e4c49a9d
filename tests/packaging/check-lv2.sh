#!/usr/bin/env bash
# Validates the LV2 bundle with the LV2 reference tools: it is discovered under its URI and its
# description parses with the right name, author and audio ports. (lv2apply cannot run it: it
# refuses the atom ports that every JUCE LV2 plug-in has.)
set -euo pipefail
build="$1"
uri="urn:quendryaudio:kelvane"
export LV2_PATH="$build/lv2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

lv2ls | grep -qx "$uri" || { echo "the bundle does not publish $uri"; exit 1; }
info="$(lv2info "$uri")"
grep -q "Name: *QN Kelvane" <<<"$info" || { echo "wrong name"; exit 1; }
grep -q "Author: *Quendry Audio" <<<"$info" || { echo "wrong author"; exit 1; }
[ "$(grep -c 'lv2core#AudioPort' <<<"$info")" -eq 4 ] || { echo "expected two audio inputs and two outputs"; exit 1; }
echo "LV2 description ok"
