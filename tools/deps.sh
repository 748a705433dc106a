#!/usr/bin/env bash
# Installs the Debian packages that are missing; nothing when all are present.
# Usage: tools/deps.sh run|test|bench|package
set -euo pipefail

build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libjpeg62-turbo-dev
       libspng-dev libwebp-dev libheif-dev libfontconfig-dev
       fonts-arphic-uming fonts-wqy-microhei qt6-translations-l10n)
# Emoji in the texts: Unicode's emoji-data.txt, read when the build is
# configured, and the colour emoji font they are drawn from.
build+=(unicode-data fonts-noto-color-emoji)
# Project files are ZIP archives (libzip, opened at run time: libzip4).
build+=(libzip-dev libzip4)
# Face finding: OpenCV's object detection for the module built beside the
# program, and the Haar cascades it reads at run time.
build+=(libopencv-objdetect-dev libopencv-imgproc-dev libopencv-core-dev opencv-data)
# The animation module (GIF, WebP, APNG, MP4): FFmpeg's libraries with libx264
# (libavcodec's runtime package depends on it), and libwebpmux from libwebp-dev.
build+=(libavcodec-dev libavformat-dev libavutil-dev libswscale-dev)
# webp and libheif-examples: the tools that make and check WebP, HEIC and AVIF fixtures.
test=(xvfb xauth xdotool imagemagick x11-utils clang libclang-rt-14-dev webp libheif-examples)
# zlib: the test writers stream the large crafted PNGs; djpeg: the reference peak for a progressive JPEG.
test+=(zlib1g-dev libjpeg-turbo-progs)
bench=(libgif-dev libjpeg-turbo-progs netpbm)
# ffprobe and ffmpeg read the animated exports back; ffmpeg is also the
# animated export's reference.
test+=(ffmpeg)
# The validators of the desktop entry and the AppStream file.
test+=(desktop-file-utils appstream)
# The project type's MIME entry: xmllint, update-mime-database, and gio to
# ask the rebuilt database what a file is; zip makes a project as another tool
# would, unzip checks ours.
test+=(libxml2-utils shared-mime-info libglib2.0-bin zip unzip)
# dpkg-shlibdeps (dpkg-dev, which calls file) for the package's dependencies; lintian checks it.
package=(dpkg-dev file lintian)

want=("${build[@]}")
case "${1:-run}" in
  test) want+=("${test[@]}") ;;
  bench) want+=("${test[@]}" "${bench[@]}") ;;
  package) want+=("${package[@]}") ;;
esac

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "Missing packages (${missing[*]}) and no root or sudo to install them." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
