#!/usr/bin/env bash
# Regenerates the editor pictures in resources/images/ (see kelvane_art.py for options).
# Installs the Debian packages it needs when they are missing; the normal build needs none of them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../../scripts/install-packages.sh" art povray python3-pil python3-numpy fonts-liberation fonts-dejavu-core
# Debian's interpreter, which sees the python3-pil and python3-numpy packages.
exec /usr/bin/python3 "$here/kelvane_art.py" "$@"
