#!/usr/bin/env bash
# Installs what the build needs on a Debian machine and unpacks JUCE 8 and the CLAP headers into .deps/.
# Idempotent: a second run finds everything in place and does nothing.
#
#   scripts/bootstrap.sh               what the native (x86-64) build and its tests need
#   scripts/bootstrap.sh --arch arm64  that, and what the cross build for 64-bit ARM needs: Debian's
#                                      cross compilers, the arm64 libraries the build links (the
#                                      arm64 architecture added to dpkg) and qemu-user for running
#                                      the arm64 programs and tests
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arch=""
if [ "${1:-}" = "--arch" ]; then
  arch="${2:?usage: bootstrap.sh [--arch arm64]}"
  [ "$arch" = "arm64" ] || { echo "bootstrap: unknown architecture '$arch' (arm64 is the one cross build)" >&2; exit 2; }
fi
deps="$root/.deps"
juce_version="8.0.6+ds-2"
juce_dir="$deps/juce-8.0.6"
clap_version="1.7+ds-3"
clap_dir="$deps/dpf-source-1.7"

packages=(build-essential cmake pkg-config ccache libasound2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
  libflac-dev libvorbis-dev libsndfile1-dev libmpg123-dev libjpeg-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils valgrind lilv-utils liblilv-dev dpkg-dev clang clang-format help2man ninja-build)
# The sanitizer and libFuzzer builds (scripts/test.sh --full, scripts/fuzz.sh) need clang's runtimes.
if [ "${KELVANE_BOOTSTRAP_CLANG:-0}" = "1" ]; then
  packages+=(libclang-rt-dev)
fi

"$root/scripts/install-packages.sh" bootstrap "${packages[@]}"

if [ "$arch" = "arm64" ]; then
  # The libraries the arm64 products link and run with, as Debian's arm64 packages beside the
  # build machine's own (multiarch): ALSA, FreeType and fontconfig, X11 and the extensions JUCE
  # loads, FLAC, libsndfile (with the codecs it links) and libmpg123, JPEG and PNG; for the tests GoogleTest
  # and lilv.
  arm64_packages=(crossbuild-essential-arm64 qemu-user)
  for p in libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev \
    libxcursor-dev libxcomposite-dev libflac-dev libvorbis-dev libsndfile1-dev libmpg123-dev libjpeg-dev libpng-dev \
    libgtest-dev libgmock-dev liblilv-dev; do
    arm64_packages+=("$p:arm64")
  done
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "bootstrap: adding the arm64 architecture to dpkg"
    "${sudo_cmd[@]}" dpkg --add-architecture arm64
  fi
  if ! apt-cache show libc6:arm64 >/dev/null 2>&1; then
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  # A registry without arm64 packages would only fail later with a list of unknown names.
  if ! apt-cache show libc6:arm64 >/dev/null 2>&1; then
    echo "bootstrap: the package sources serve no arm64 packages (apt-cache show libc6:arm64 finds none)" >&2
    exit 1
  fi
  "$root/scripts/install-packages.sh" bootstrap "${arm64_packages[@]}"
fi

if [ -f "$juce_dir/.complete" ] && [ -f "$clap_dir/.complete" ]; then
  exit 0
fi

# JUCE 8 and the CLAP headers are packaged by the next Debian release only. Fetch their
# architecture-independent packages with a private apt configuration so the system's own sources
# stay untouched.
apt_root="$deps/apt"
mkdir -p "$apt_root/lists/partial" "$apt_root/archives/partial" "$apt_root/etc/preferences.d" "$apt_root/etc/apt.conf.d"
mirror="$( { grep -hE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}';
            grep -hE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '{for(i=2;i<=NF;i++) if ($i ~ /^https?:/) {print $i; break}}'; } \
  | grep -E '/debian/?$' | head -n 1 || true)"
mirror="${mirror:-http://deb.debian.org/debian}"
mirror="${mirror%/}"
cat > "$apt_root/sources.list" <<SRC
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main
SRC
touch "$apt_root/status"
apt_opts=(-o "Dir::Etc::SourceList=$apt_root/sources.list" -o "Dir::Etc::SourceParts=-"
  -o "Dir::Etc::Preferences=$apt_root/etc/preferences" -o "Dir::Etc::PreferencesParts=$apt_root/etc/preferences.d"
  -o "Dir::State=$apt_root" -o "Dir::State::Lists=$apt_root/lists" -o "Dir::State::status=$apt_root/status"
  -o "Dir::Cache=$apt_root" -o "Dir::Cache::archives=$apt_root/archives"
  -o "APT::Architecture=amd64" -o "Debug::NoLocking=1")
apt-get "${apt_opts[@]}" update

# Downloads the given packages at exactly `version` and unpacks them into `dir` (atomically:
# the folder appears only when complete).
fetch_unpacked() {
  local what="$1" version="$2" dir="$3"
  shift 3
  local pkg deb ver
  echo "bootstrap: fetching $what $version"
  ( cd "$apt_root/archives" && for pkg in "$@"; do apt-get "${apt_opts[@]}" download "$pkg=$version"; done )
  rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
  for pkg in "$@"; do
    for deb in "$apt_root"/archives/"$pkg"_"${version//:/%3a}"_*.deb; do
      ver="$(dpkg-deb -f "$deb" Version)"
      [ "$ver" = "$version" ] || { echo "bootstrap: unexpected $what version $ver" >&2; exit 1; }
      dpkg-deb -x "$deb" "$dir.tmp"
    done
  done
  touch "$dir.tmp/.complete"
  rm -rf "$dir" && mv "$dir.tmp" "$dir"
  echo "bootstrap: $what unpacked into $dir"
}

if [ ! -f "$juce_dir/.complete" ]; then
  fetch_unpacked JUCE "$juce_version" "$juce_dir" juce-modules-source-data juce-modules-source
fi
# The CLAP ABI headers (MIT) come with the DPF sources; the build uses only their clap/ folder
# (usr/share/dpf/distrho/src/clap/).
if [ ! -f "$clap_dir/.complete" ]; then
  fetch_unpacked "CLAP headers" "$clap_version" "$clap_dir" dpf-source
fi
