#!/usr/bin/env bash
# Opening every device on a machine with no sound server prints nothing, and
# the same run with RSD_DEBUG=1 says why the devices are silent.
# Usage: quiet_devices_test.sh PATH/TO/quiet_devices_probe
set -euo pipefail
probe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# No server of any kind: a JACK server name nobody uses, no PulseAudio.
export JACK_DEFAULT_SERVER="rsd-nobody-$$" JACK_NO_START_SERVER=1
export PULSE_SERVER="unix:$work/no-pulse" XDG_RUNTIME_DIR="$work"
unset RSD_DEBUG

"$probe" >"$work/out" 2>"$work/err"
if [[ -s "$work/err" || -s "$work/out" ]]; then
    echo "FAIL: opening the devices printed:" >&2
    cat "$work/out" "$work/err" >&2
    exit 1
fi

RSD_DEBUG=1 "$probe" 2>"$work/debug"
grep -q '^rsd: ' "$work/debug" || { echo "FAIL: RSD_DEBUG=1 printed nothing" >&2; exit 1; }
echo "quiet: 0 lines; with RSD_DEBUG=1: $(wc -l <"$work/debug") lines"
