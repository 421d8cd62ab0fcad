#!/usr/bin/env bash
# Builds the Debian package into dist/, checks it with lintian, and proves it in a fresh Debian 12
# root made by mmdebstrap from this machine's apt sources (with contrib and non-free, for
# libfdk-aac2): apt installs it, the installed program starts offscreen and stays up, the
# installed tool slots encode a generated clip through the program's own batch run (its command
# lines exactly), and `apt-get purge` leaves none of the package's files behind.
#
# Usage: scripts/package.sh [--no-root | --root-only]
#   --no-root    build and lintian only, no fresh root
#   --root-only  prove the package already in dist/ in a fresh root, without building it again
#
# Runs as root (or through sudo). Work files are in build/package/ (a clean copy of the source,
# the fresh root, and a cache of the .debs the root downloads, reused by the next run).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

with_root=1
build=1
case "${1:-}" in
    --no-root) with_root=0 ;;
    --root-only) build=0 ;;
    "") ;;
    -h | --help)
        sed -n '2,13p' "$0"
        exit 0
        ;;
    *)
        echo "unknown argument $1" >&2
        exit 2
        ;;
esac

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

work=$top/build/package
dist=$top/dist
root=$work/root
cache=$work/apt-cache
mkdir -p "$work" "$dist" "$cache"

script_start=$(date +%s)
step_start=$script_start
timings=()
step() {
    local now
    now=$(date +%s)
    if [ -n "${step_name:-}" ]; then
        timings+=("$(printf '%5d s  %s' $((now - step_start)) "$step_name")")
    fi
    step_name=$1
    step_start=$now
    if [ -n "$1" ]; then
        echo
        echo "=== $1 ($(date '+%T'))"
    fi
}
report_times() {
    step ""
    echo
    echo "Times:"
    printf '  %s\n' "${timings[@]}"
    printf '%5d s  whole\n' $(($(date +%s) - script_start)) | sed 's/^/  /'
}

# --- What packaging needs, besides the build's own packages (scripts/setup.sh).
step "Packaging tools"
scripts/setup.sh
tools=(dpkg-dev debhelper lintian mmdebstrap man-db)
missing=()
for p in "${tools[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
arch=$(dpkg --print-architecture)
deb=$dist/quintaro_${version}_$arch.deb
changes=$dist/quintaro_${version}_$arch.changes

if [ "$build" -eq 1 ]; then
    # --- The package, built from a clean copy of the source tree as it is now (committed or not),
    # so that nothing of a build folder or editor gets into it.
    step "Build the package"
    src=$work/src/quintaro-$version
    rm -rf "$work/src"
    mkdir -p "$src"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
            tar --null -T - -cf - | tar -xf - -C "$src"
    else
        tar --exclude='./build*' --exclude=./dist --exclude=./Testing -cf - . | tar -xf - -C "$src"
    fi
    # The same folder every time, so that ccache (where the caller set it up) finds its objects.
    (cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage -us -uc >"$work/build.log" 2>&1) || {
        tail -n 60 "$work/build.log"
        echo "dpkg-buildpackage failed: $work/build.log" >&2
        exit 1
    }
    grep -E '^(Test project|[0-9]+% tests passed|Total Test time)' "$work/build.log" || true
    rm -f "$dist"/quintaro*_"$version"*
    for f in "$work/src"/quintaro*_"$version"*; do
        mv "$f" "$dist/"
    done
    ls -l "$dist"
    echo "Package size: $(stat -c %s "$deb") bytes ($(du -h "$deb" | cut -f1)), installed: $(dpkg-deb -f "$deb" Installed-Size) KiB"
    dpkg-deb -f "$deb" Package Version Section Depends

    # --- lintian: errors and warnings fail; its overrides, with their reasons, are in debian/.
    step "lintian"
    lintian --version
    lintian --fail-on error,warning --display-info "$changes"
    echo "lintian: no errors or warnings"
fi

if [ "$with_root" -eq 0 ]; then
    report_times
    exit 0
fi

# --- The program's batch run as a program of its own, to run inside the root.
step "Build the job runner (build/tests/package/quintaro_package_job)"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quintaro_package_job

# --- A fresh Debian 12 root from this machine's mirrors, main contrib non-free.
step "Fresh Debian 12 root (mmdebstrap)"
codename=bookworm
sources=()
while read -r site suite; do
    sources+=("deb $site $suite main contrib non-free")
done < <(apt-get indextargets --format '$(SITE) $(RELEASE)' 'Identifier: Packages' 2>/dev/null |
    awk -v c="$codename" '$2 == c || $2 ~ "^" c "-(updates|security)$"' | sort -u)
if [ ${#sources[@]} -eq 0 ]; then
    sources=("deb http://deb.debian.org/debian $codename main contrib non-free")
fi
printf '  %s\n' "${sources[@]}"

program=""
# Whatever is mounted in the root (also by a run that was cut short) goes before the root does.
cleanup() {
    local m
    if [ -n "$program" ]; then
        kill "$program" 2>/dev/null || true
    fi
    awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/self/mounts | sort -r |
        while read -r m; do
            $sudo umount -l "$m" || true
        done
}
trap cleanup EXIT
cleanup
$sudo rm -rf "$root"
# The .debs of earlier runs go into the root's apt cache before the first download, and stay
# there (essential/unlink and cleanup/apt skipped: the package lists stay too, for apt inside)
# to be kept for the next run.
$sudo mmdebstrap --mode=root --variant=apt --quiet \
    --skip=essential/unlink --skip=cleanup/apt \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives" && cp -al '"$cache"'/. "$1/var/cache/apt/archives/"' \
    "$codename" "$root" "${sources[@]}"
in_root() { $sudo chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
$sudo mount -t proc proc "$root/proc"
# apt inside the root downloads what the cache lacks: it needs the machine's name servers.
if [ ! -s "$root/etc/resolv.conf" ] && [ -e /etc/resolv.conf ]; then
    $sudo rm -f "$root/etc/resolv.conf"
    $sudo cp -L /etc/resolv.conf "$root/etc/resolv.conf"
fi
in_root cat /etc/debian_version

step "apt install ./quintaro_${version}_$arch.deb"
$sudo cp "$deb" "$root/tmp/"
in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 || {
    tail -n 40 "$work/install.log"
    exit 1
}
grep -E '^[0-9]+ upgraded|^Need to get' "$work/install.log" || true
for p in quintaro ffmpeg mplayer mkvtoolnix libfdk-aac2 libsoxr0; do
    in_root dpkg-query -W -f='  ${Package} ${Version} ${Status}\n' "$p"
done
in_root dpkg-query -W -f='${Status}' libfdk-aac2 | grep -q 'install ok installed'
# What purge has to take away, recorded while it is there.
in_root dpkg -L quintaro >"$work/files.txt"
test -f "$root/usr/share/man/man1/quintaro.1.gz"
test -f "$root/usr/share/man/man1/quintaro-cli.1.gz"

step "The installed program starts offscreen and stays up"
in_root mkdir -p -m 0700 /tmp/run
in_root quintaro --version
in_root quintaro-cli --version
$sudo chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/run quintaro >"$work/program.log" 2>&1 &
program=$!
# Up means listening for later starts, which it does once its window is shown.
for _ in $(seq 300); do
    [ -S "$root/tmp/run/org.quintaro.Quintaro.instance" ] && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
if ! [ -S "$root/tmp/run/org.quintaro.Quintaro.instance" ]; then
    cat "$work/program.log"
    echo "the installed program did not come up" >&2
    exit 1
fi
sleep 3
if ! kill -0 "$program" 2>/dev/null; then
    cat "$work/program.log"
    echo "the installed program ended by itself" >&2
    exit 1
fi
kill "$program"
wait "$program" || true
program=""
echo "up, still running 3 s later; ended on SIGTERM"

step "The installed slots encode a clip (the program's batch run)"
$sudo cp "$top/build/tests/package/quintaro_package_job" "$root/tmp/"
in_root mkdir -p /tmp/encode/out /tmp/encode/temp
# Sound at 96 kHz, which the HE-AAC slot resamples (libsoxr) to the 44.1 kHz it encodes at.
in_root ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 \
    -f lavfi -i sine=frequency=440:sample_rate=96000:duration=3 -ac 2 -c:v mpeg4 \
    -c:a pcm_s16le /tmp/encode/clip.avi
$sudo chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
    TEMP=/tmp/encode/temp /tmp/quintaro_package_job /usr/lib/quintaro/ /tmp/encode/clip.avi \
    /tmp/encode/out
streams=$(in_root ffprobe -v error -show_entries stream=codec_type,codec_name,profile,sample_rate,channels \
    -of compact=nokey=0 /tmp/encode/out/clip.mp4)
echo "$streams"
grep -q 'codec_name=h264.*codec_type=video' <<<"$streams"
grep -q 'codec_name=aac.*profile=HE-AAC.*codec_type=audio.*sample_rate=44100' <<<"$streams"

step "apt-get purge leaves none of the package's files"
in_root apt-get purge -y -q quintaro >"$work/purge.log" 2>&1 || {
    tail -n 20 "$work/purge.log"
    exit 1
}
left=()
while IFS= read -r path; do
    [ "$path" = "/." ] && continue
    if [ -L "$root$path" ] || [ -f "$root$path" ]; then
        left+=("$path")
    elif [ -d "$root$path" ] && ! in_root dpkg-query -S "$path" >/dev/null 2>&1; then
        # A folder that is still there must belong to another package.
        left+=("$path/")
    fi
done <"$work/files.txt"
if [ ${#left[@]} -gt 0 ]; then
    printf 'left behind: %s\n' "${left[@]}" >&2
    exit 1
fi
in_root dpkg-query -W -f='${Status}\n' quintaro 2>/dev/null | grep -v 'install ok' || true
echo "none of its $(grep -c '' "$work/files.txt") paths left"

step "Keep the downloads for the next run"
cleanup
new_cache=$work/apt-cache.new
rm -rf "$new_cache"
mkdir -p "$new_cache"
cp -al "$root"/var/cache/apt/archives/*.deb "$new_cache/"
rm -rf "$cache"
mv "$new_cache" "$cache"
echo "$(find "$cache" -name '*.deb' | wc -l) .debs, $(du -sh "$cache" | cut -f1)"
$sudo rm -rf "$root"

report_times
