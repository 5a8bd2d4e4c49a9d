#!/usr/bin/env bash
# The dynamic symbol tables of the built plug-in binaries (VST3, LV2, CLAP): each exports its entry points and
# nothing else, and holds no GNU-unique symbol (type "u"), which the dynamic linker would merge
# with other modules' symbols of the same name across the whole host process.
#
#   check-symbols.sh BUILD_DIR
set -euo pipefail
build="$1"
vst3="$build/vst3/QN Kelvane.vst3/Contents/x86_64-linux/QN Kelvane.so"
lv2="$build/lv2/QN Kelvane.lv2/libQN Kelvane.so"
clap="$build/clap/QN Kelvane.clap"

fail=0
check() {
  local binary="$1"
  shift
  local allowed=("$@")
  if [ ! -f "$binary" ]; then
    echo "MISSING $binary"
    fail=1
    return
  fi
  local table
  table="$(nm -D --defined-only "$binary")"
  local unique extra name
  unique="$(awk '$2 == "u" { print $3 }' <<<"$table")"
  extra="$(awk '{ print $NF }' <<<"$table" | grep -vxF -f <(printf '%s\n' "${allowed[@]}") || true)"
  echo "$(basename "$binary"): $(grep -c . <<<"$table") exported"
  if [ -n "$unique" ]; then
    echo "  GNU-unique symbols:"
    sed 's/^/    /' <<<"$unique" | head -n 20
    fail=1
  fi
  if [ -n "$extra" ]; then
    echo "  exported beyond the entry points ($(grep -c . <<<"$extra")):"
    sed 's/^/    /' <<<"$extra" | head -n 20
    fail=1
  fi
  for name in "${allowed[@]}"; do
    if ! awk '{ print $NF }' <<<"$table" | grep -qxF "$name"; then
      echo "  entry point $name not exported"
      fail=1
    fi
  done
}

check "$vst3" GetPluginFactory ModuleEntry ModuleExit
check "$lv2" lv2_descriptor lv2ui_descriptor
check "$clap" clap_entry

# The CLAP bundle binds every symbol when it is loaded (-z now): a missing one fails at load.
if [ -f "$clap" ] && ! readelf -d "$clap" | grep -qE 'FLAGS.*\bNOW\b|BIND_NOW'; then
  echo "  $(basename "$clap") is not linked with -z now"
  fail=1
fi
exit $fail
