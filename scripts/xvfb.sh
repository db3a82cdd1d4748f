# Sourced by the scripts that need an X display: start_private_display starts Xvfb on a free display
# (and, when called with "wm", the openbox window manager that hosted plug-in windows need) and stops
# both when the calling script ends.

start_private_display()
{
    local fifo_dir
    fifo_dir=$(mktemp -d)
    mkfifo "$fifo_dir/display"

    # -displayfd: Xvfb picks a free display number and writes it once it is ready.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
    VE1_XVFB_PID=$!
    local display_number
    read -r -t 20 display_number <"$fifo_dir/display" || true
    rm -rf "$fifo_dir"

    if [ -z "${display_number:-}" ]; then
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=":${display_number}"

    VE1_WM_PID=""
    if [ "${1:-}" = "wm" ] && command -v openbox >/dev/null; then
        openbox >/dev/null 2>&1 &
        VE1_WM_PID=$!
        sleep 1
    fi

    trap stop_private_display EXIT
}

stop_private_display()
{
    if [ -n "${VE1_WM_PID:-}" ]; then kill "$VE1_WM_PID" 2>/dev/null || true; fi
    if [ -n "${VE1_XVFB_PID:-}" ]; then kill "$VE1_XVFB_PID" 2>/dev/null || true; fi
}
