#!/usr/bin/env bash
# Installs what is missing, builds a release build in build-package/, makes the
# Debian package with CPack, checks it with lintian and prints its path.
# Install it with: sudo apt install ./build-package/tilvane_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh package
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTILVANE_TESTS=OFF -DTILVANE_BENCH=OFF >/dev/null
cmake --build build-package -j2
rm -f build-package/tilvane_*.deb
(cd build-package && cpack -G DEB >/dev/null)
debs=(build-package/tilvane_*_amd64.deb)
[ -f "${debs[0]}" ] || { echo "cpack made no package" >&2; exit 1; }
deb=$(readlink -f "${debs[0]}")

# Errors fail the run; warnings are shown and let through.
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$deb" || lintian_status=$?
[ "$lintian_status" -eq 0 ] || { echo "lintian found errors in $deb" >&2; exit 1; }
echo "$deb"
