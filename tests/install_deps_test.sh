#!/usr/bin/env bash
# scripts/install-deps with dpkg-query, apt-get, sudo and id stubbed on PATH:
# which packages it asks for, as root and as another user, that it asks for
# none when all are there, that it says in one line how much comes while
# apt's output goes to its log, and that a failing apt-get fails it with
# apt's own message.
# Usage: install_deps_test.sh PATH/TO/install-deps
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy, so that its log goes to $work/build rather than the source tree.
mkdir "$work/scripts"
cp "$1" "$work/scripts/install-deps"
script=$work/scripts/install-deps
failures=0
fail() { echo "FAIL: $case_name: $*" >&2; failures=$((failures + 1)); }

mkdir "$work/bin"
stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }
# Installed packages are the lines of $work/installed.
stub dpkg-query 'pkg=${!#}; grep -qx "$pkg" "$STUB_DIR/installed" && printf "install ok installed" || { echo "dpkg-query: no packages found matching $pkg" >&2; exit 1; }'
stub id '[[ "${1:-}" == -u ]] && echo "$STUB_UID" || exec /usr/bin/id "$@"'
stub sudo 'echo "sudo $*" >>"$STUB_DIR/log"; while [[ "$1" == -* ]]; do shift; done; exec "$@"'
# A simulation lists each package twice over (as if each brought one it
# needs), and each is a 1.5 MB download; a real install talks at length.
stub apt-get 'echo "apt-get $* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}" >>"$STUB_DIR/log"
if [[ -n "${STUB_APT_FAILS:-}" && "$*" == *install* ]]; then echo "E: Unable to locate package ${!#}" >&2; exit 100; fi
packages=(); for a in "$@"; do [[ $a == -* || $a == install ]] || packages+=("$a"); done
case " $* " in
    *" -s "*) for p in "${packages[@]}"; do echo "Inst $p (1.0 Debian:12)"; echo "Inst lib$p (1.0 Debian:12)"; done ;;
    *" --print-uris "*) for p in "${packages[@]}"; do echo "'"'"'http://deb/$p.deb'"'"' ${p}_1.0_amd64.deb 1500000 SHA256:00"; done ;;
    *) for _ in $(seq 40); do echo "Unpacking something ..."; done ;;
esac'

# Runs the script as user STUB_UID with the packages in `installed`.
run() {
    case_name=$1; shift
    : >"$work/log"
    printf '%s\n' "${installed[@]}" >"$work/installed"
    PATH="$work/bin:$PATH" STUB_DIR="$work" "$@" "$script" "${set_name:-build}" >"$work/out" 2>"$work/err"
    status=$?
}
expect_log() {
    diff <(printf '%s\n' "$@") "$work/log" >/dev/null || fail "asked: $(cat "$work/log") expected: $*"
}

build=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
       libfluidsynth-dev libglib2.0-dev libjack-jackd2-dev libasound2-dev fluid-soundfont-gm libcli11-dev qt6-svg-dev libzip-dev
       pybind11-dev python3-dev help2man dpkg-dev file)
# The questions ahead, which need no root.
asked() {
    echo "apt-get install -s -q --no-install-recommends $* DEBIAN_FRONTEND=noninteractive"
    echo "apt-get install --print-uris -qq --no-install-recommends $* DEBIAN_FRONTEND=noninteractive"
}

installed=()
run "as root, nothing installed" env STUB_UID=0
[[ $status -eq 0 ]] || fail "exit $status: $(cat "$work/err")"
expect_log "apt-get update -q DEBIAN_FRONTEND=noninteractive" "$(asked "${build[*]}")" \
    "apt-get install -y -q --no-install-recommends ${build[*]} DEBIAN_FRONTEND=noninteractive"
said="install-deps: ${#build[@]} packages for building are missing; installing them and what they need, \
$((2 * ${#build[@]})) packages, $(awk -v n=${#build[@]} 'BEGIN { printf("%.0f", n * 1.5) }') MB to download \
(apt's output: $work/build/install-deps.log)"
[[ $(cat "$work/out") == "$said" ]] || fail "said: $(cat "$work/out") expected: $said"
grep -q "Unpacking" "$work/build/install-deps.log" || fail "apt's output is not in the log"

installed=(g++ cmake qt6-base-dev)
run "as a user with sudo, some installed" env STUB_UID=1000
[[ $status -eq 0 ]] || fail "exit $status: $(cat "$work/err")"
rest=(ninja-build pkg-config qt6-base-dev-tools qt6-qpa-plugins libfluidsynth-dev libglib2.0-dev
      libjack-jackd2-dev libasound2-dev fluid-soundfont-gm libcli11-dev qt6-svg-dev libzip-dev pybind11-dev python3-dev
      help2man dpkg-dev file)
expect_log "sudo --preserve-env=DEBIAN_FRONTEND apt-get update -q" \
    "apt-get update -q DEBIAN_FRONTEND=noninteractive" "$(asked "${rest[*]}")" \
    "sudo --preserve-env=DEBIAN_FRONTEND apt-get install -y -q --no-install-recommends ${rest[*]}" \
    "apt-get install -y -q --no-install-recommends ${rest[*]} DEBIAN_FRONTEND=noninteractive"

installed=("${build[@]}" xvfb xauth)
for uid in 0 1000; do
    set_name=demo run "uid $uid, all installed" env STUB_UID=$uid
    [[ $status -eq 0 ]] || fail "exit $status"
    [[ ! -s "$work/log" ]] || fail "asked for: $(cat "$work/log")"
done

installed=("${build[@]}")
set_name=demo run "the demo set adds a virtual display" env STUB_UID=0
expect_log "apt-get update -q DEBIAN_FRONTEND=noninteractive" "$(asked xvfb xauth)" \
    "apt-get install -y -q --no-install-recommends xvfb xauth DEBIAN_FRONTEND=noninteractive"
grep -q " 3.0 MB to download" "$work/out" || fail "said: $(cat "$work/out")"

installed=()
run "a failing apt-get fails the script with apt's message" env STUB_UID=0 STUB_APT_FAILS=1
[[ $status -ne 0 ]] || fail "exit status 0"
grep -q "E: Unable to locate package" "$work/err" || fail "stderr: $(cat "$work/err")"
grep -q "apt's output is in $work/build/install-deps.log" "$work/err" || fail "stderr: $(cat "$work/err")"

set_name=nonsense run "an unknown set is a usage error" env STUB_UID=0
[[ $status -eq 2 && ! -s "$work/log" ]] || fail "exit $status, asked: $(cat "$work/log")"

[[ $failures -eq 0 ]] && echo "install-deps: all cases passed"
exit $((failures > 0))
