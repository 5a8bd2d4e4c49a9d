#!/usr/bin/env bash
# Runs the standalone application on a machine without any audio device: it must start, show its
# window at the editor's size, keep running, and quit cleanly when asked to (SIGINT, which JUCE's
# application turns into an ordinary quit), saving its audio settings on the way out.
# Usage: check-standalone.sh PATH-TO-STANDALONE-EXECUTABLE
set -euo pipefail
app="$1"
[ -x "$app" ] || { echo "standalone application not found: $app"; exit 1; }

# A display is needed for the window; start a private one when the caller has none.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

scratch="$(mktemp -d)"
pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# A fresh home (the settings file lands there, never in the real user's folder) and an empty ALSA
# configuration, so that no sound card, not even ALSA's default device, exists for the application.
mkdir -p "$scratch/home/.config"
: > "$scratch/alsa.conf"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" ALSA_CONFIG_PATH="$scratch/alsa.conf"
unset JACK_DEFAULT_SERVER PULSE_SERVER || true

"$app" >"$scratch/log" 2>&1 &
pid=$!

fail() { echo "$1"; echo "--- application output:"; cat "$scratch/log"; exit 1; }

# Wait for the main window, named after the product, to take the editor's size: it holds the
# editor at its default size (511 x 428) plus the standalone's own bars.
window="" width=0 height=0
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" && rc=0 || rc=$?; fail "the application ended during start-up (status $rc)"; }
    window=""
    # Only this process's window counts: other tests may show windows of the same name.
    while read -r line; do
        id="$(awk '{print $1}' <<<"$line")"
        if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; then window="$line"; break; fi
    done < <(xwininfo -root -tree 2>/dev/null | grep '"QN Kelvane"' || true)
    if [ -n "$window" ]; then
        read -r width height <<<"$(sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ .*/\1 \2/' <<<"$window")"
        [ "$width" -ge 511 ] && [ "$height" -ge 428 ] && break
    fi
    sleep 0.2
done
[ -n "$window" ] || fail "no window named QN Kelvane appeared within 20 s"
[ "$width" -ge 511 ] && [ "$height" -ge 428 ] || fail "the window stayed at ${width}x${height}, smaller than the editor"
echo "window: $window"

# Let it run with its message loop, timers and (absent) device for a few seconds.
sleep 3
kill -0 "$pid" 2>/dev/null || { wait "$pid" && rc=0 || rc=$?; fail "the application ended while running (status $rc)"; }

# Ask it to quit and wait for a clean exit.
kill -INT "$pid"
rc=""
for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" && rc=0 || rc=$?
        break
    fi
    sleep 0.1
done
[ -n "$rc" ] || fail "the application did not quit within 10 s of SIGINT"
pid=""
[ "$rc" -eq 0 ] || fail "the application exited with status $rc"

# Quitting stores the (empty) audio set-up in the standalone's settings file.
settings="$HOME/.config/QN Kelvane.settings"
grep -q 'name="audioSetup"' "$settings" 2>/dev/null || fail "no audio set-up was saved in $settings"
echo "standalone application ran without an audio device and quit cleanly"
