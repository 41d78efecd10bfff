#!/usr/bin/env bash
# The Debian packages as a user gets them: CPack makes both from this build,
# lintian finds no error in them, each holds its files, and, installed into a
# fresh root, the programs run, the file type is known, the desktop entry is
# valid and bash completes rsd's commands.
# Usage: debian_package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
license=$(dirname "$0")/../LICENSE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate update-mime-database xdg-mime mimetype; do
    command -v "$tool" >/dev/null || fail "no $tool here (scripts/install-deps test installs it)"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack"; }
runtime=$(echo "$work"/out/range-serialism_*.deb) dev=$(echo "$work"/out/range-serialism-dev_*.deb)
[[ -f $runtime && -f $dev ]] || { ls "$work/out"; fail "cpack made no range-serialism and range-serialism-dev"; }
echo "made $(basename "$runtime") and $(basename "$dev")"

# Errors and warnings fail, but for the warning of every first upload: its
# changelog closes no bug that asked for the package.
lintian --fail-on error,warning --suppress-tags-from-file /dev/null --suppress-tags initial-upload-closes-no-bugs \
    "$runtime" "$dev" >"$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log"; fail "lintian found errors or warnings"; }
grep -v "running with root privileges" "$work/lintian.log" || true

# Each package holds its own files, and only those.
has() { # PACKAGE PATTERN...
    local listing
    listing=$(dpkg-deb -c "$1" | awk '{ print $NF }')
    shift
    for pattern in "$@"; do grep -qx -- "$pattern" <<<"$listing" || fail "$pattern is missing"; done
}
lacks() { # PACKAGE PATTERN
    ! dpkg-deb -c "$1" | awk '{ print $NF }' | grep -qx -- "$2" || fail "$2 in $(basename "$1")"
}
has "$runtime" ./usr/bin/rsd ./usr/bin/range-serialism-demo \
    ./usr/share/applications/range-serialism-demo.desktop \
    ./usr/share/icons/hicolor/scalable/apps/range-serialism-demo.svg \
    ./usr/share/mime/packages/range-serialism.xml \
    ./usr/share/man/man1/rsd.1.gz ./usr/share/man/man1/range-serialism-demo.1.gz \
    ./usr/share/bash-completion/completions/rsd \
    ./usr/share/doc/range-serialism/copyright ./usr/share/doc/range-serialism/changelog.Debian.gz
lacks "$runtime" './usr/include/.*'
lacks "$runtime" '.*\.a'
has "$dev" ./usr/include/RangeSerialism/phrase/TSmallMorvaneClasses.h \
    './usr/lib/\(.*/\)\?librsd_phrase\.a' './usr/lib/\(.*/\)\?librsd_devices\.a' \
    './usr/lib/\(.*/\)\?cmake/RangeSerialism/RangeSerialismConfig\.cmake' \
    './usr/lib/\(.*/\)\?cmake/RangeSerialism/RangeSerialismTargets\.cmake' \
    ./usr/share/doc/range-serialism-dev/copyright
lacks "$dev" './usr/bin/.*'
# The licence as LICENSE has it, in Debian's form (each line indented, a
# blank line as "."), with its SPDX name.
for package in "$runtime" "$dev"; do
    name=$(dpkg-deb -f "$package" Package)
    dpkg-deb --fsys-tarfile "$package" | tar -xO "./usr/share/doc/$name/copyright" >"$work/copyright"
    grep -qx "Comment: SPDX-License-Identifier: MIT" "$work/copyright" || fail "no SPDX line in $name's copyright"
    awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' "$work/copyright" \
        | sed 's/^ //; s/^\.$//' | cmp -s - <(sed -n '/^Permission/,$p' "$license") \
        || fail "$name's copyright does not hold the text of LICENSE: $(cat "$work/copyright")"
done
depends=$(dpkg-deb -f "$runtime" Depends)
for needed in fluid-soundfont-gm libqt6core6 libfluidsynth3 libc6; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "range-serialism does not depend on $needed: $depends"
done

# Installed into an empty root: dpkg's own database, nothing else.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
force=(--force-depends --force-script-chrootless)
[[ $(id -u) -eq 0 ]] || force+=(--force-not-root)
# dpkg insists on finding ldconfig and start-stop-daemon, which a user's PATH
# leaves out.
PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin \
    dpkg --root="$root" --log=/dev/null "${force[@]}" -i "$runtime" "$dev" >"$work/dpkg.log" 2>&1 \
    || { cat "$work/dpkg.log"; fail "dpkg -i"; }
[[ $(dpkg-query --root="$root" -W -f='${Status}' range-serialism) == "install ok installed" ]] \
    || fail "range-serialism is not installed in the root"

export PATH=$root/usr/bin:$PATH
cd "$work"
[[ $(command -v rsd) == "$root/usr/bin/rsd" ]] || fail "rsd is not the installed one"
[[ $(rsd --version) == "rsd $version" ]] || fail "rsd --version printed: $(rsd --version)"
[[ $(range-serialism-demo --version) == "range-serialism-demo $version" ]] \
    || fail "range-serialism-demo --version printed: $(range-serialism-demo --version)"
rsd row --seed 1 -o x.mid || fail "rsd row"
[[ $(head -c 4 x.mid) == MThd ]] || fail "rsd row wrote no Standard MIDI File"
echo "installed: $(rsd --version), $(range-serialism-demo --version); rsd row --seed 1 -o x.mid wrote $(stat -c %s x.mid) bytes"

# The desktop: the entry is valid, and the file type is known by name, as
# xdg-mime sees it outside any desktop session; never by content, which a
# phrase shares with files of zeros and UTF-32 text (the window, too, loads
# a phrase by its name).
desktop-file-validate "$root/usr/share/applications/range-serialism-demo.desktop" || fail "desktop-file-validate"
# The root's types first, then the system's (audio/midi is one of those).
export XDG_DATA_DIRS=$root/usr/share:/usr/share XDG_DATA_HOME=$work/home
update-mime-database "$root/usr/share/mime"
rsd row --seed 1 -o x.tnd
cp x.tnd phrase-without-extension
head -c 4096 /dev/zero >zeros.dat
python3 -c 'import sys; sys.stdout.buffer.write("Hello, world\n".encode("utf-32-le"))' >utf-32-text
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID DISPLAY WAYLAND_DISPLAY
type=$(xdg-mime query filetype x.tnd)
[[ $type == application/x-range-serialism-phrase ]] || fail "xdg-mime query filetype x.tnd: $type"
for file in phrase-without-extension zeros.dat utf-32-text; do
    type=$(xdg-mime query filetype "$file")
    [[ $type != application/x-range-serialism-phrase ]] || fail "xdg-mime query filetype $file: $type"
done
[[ $(xdg-mime query filetype x.mid) == audio/midi ]] || fail "x.mid is not audio/midi"
echo "xdg-mime query filetype x.tnd: $(xdg-mime query filetype x.tnd)"

# The manual page documents every command; bash completes them.
zcat "$root/usr/share/man/man1/rsd.1.gz" | grep -q '^\.SS.*rsd row' || fail "no rsd row in man rsd"
completion=$(
    source /usr/share/bash-completion/bash_completion
    source "$root/usr/share/bash-completion/completions/rsd"
    mkdir "$work/completing" && cd "$work/completing" && touch take.wav take.png
    COMP_WORDS=(rsd r) COMP_CWORD=1 COMP_LINE="rsd r" COMP_POINT=5
    _rsd && echo "${COMPREPLY[*]}"
    COMP_WORDS=(rsd render x.tnd -o '') COMP_CWORD=4 COMP_LINE="rsd render x.tnd -o " COMP_POINT=20
    _rsd && echo "${COMPREPLY[*]}"
)
[[ $completion == $'row render\ntake.wav' ]] || fail "bash completed: $completion"
echo "bash completes rsd r to row and render, and rsd render's -o to .wav files"
