# Sourced by scripts that need a display of their own.
# start_xvfb WORKDIR [XVFB-ARGUMENTS...]: starts Xvfb on a free display,
# exports DISPLAY, and sets xvfb_pid for the caller to stop. Clears any
# platform choice of the caller's. Its screen is 800x700, or XVFB_SCREEN
# (WIDTHxHEIGHT).
start_xvfb() {
    local work=$1
    shift
    exec 3<> <(:)
    Xvfb -displayfd 3 -nolisten tcp -screen 0 ${XVFB_SCREEN:-800x700}x24 "$@" >"$work/xvfb.log" 2>&1 3>"$work/display" &
    xvfb_pid=$!
    for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
    if [[ ! -s "$work/display" ]]; then
        echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
        return 1
    fi
    export DISPLAY=":$(head -n1 "$work/display")"
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
}
