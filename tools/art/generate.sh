#!/usr/bin/env bash
# Regenerates the editor pictures in resources/images/ (see kelvane_art.py for options).
# Installs the Debian packages it needs when they are missing; the normal build needs none of them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
need=()
for pkg in povray python3-pil python3-numpy fonts-liberation fonts-dejavu-core; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
    echo "installing ${need[*]}"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}"
fi
# Debian's interpreter, which sees the python3-pil and python3-numpy packages.
exec /usr/bin/python3 "$here/kelvane_art.py" "$@"
