# A private headless sway for the Wayland benches, sourced after common.sh. sway
# refuses root, so as root it and the shows on it run as the unprivileged user
# dizirar8-test (made when missing); `as_user` holds the prefix for that.

SWAY_DIR=""
SWAY_PID=""

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    getent passwd dizirar8-test >/dev/null ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin dizirar8-test ||
        getent passwd dizirar8-test >/dev/null || die "cannot make the user dizirar8-test"
    as_user=(setpriv --reuid="$(id -u dizirar8-test)" --regid="$(id -g dizirar8-test)" --clear-groups --)
fi

# start_sway [CONFIG_LINE...]: one headless output, pixman, no Xwayland; sets
# WAYLAND_NAME (the socket's name in $SWAY_DIR/runtime) and SWAY_IPC.
start_sway() {
    SWAY_DIR="$(mktemp -d /tmp/dizirar8-bench-sway-XXXXXX)"
    mkdir -m 0700 "$SWAY_DIR/runtime" "$SWAY_DIR/home"
    printf '%s\n' 'xwayland disable' "$@" >"$SWAY_DIR/config"
    [ ${#as_user[@]} -eq 0 ] || chown -R dizirar8-test: "$SWAY_DIR"
    env -i PATH="$PATH" HOME="$SWAY_DIR/home" XDG_RUNTIME_DIR="$SWAY_DIR/runtime" WLR_BACKENDS=headless \
        WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        "${as_user[@]}" sway -c "$SWAY_DIR/config" >"$SWAY_DIR/sway.log" 2>&1 &
    SWAY_PID=$!
    local i
    for i in $(seq 300); do
        WAYLAND_NAME=$(find "$SWAY_DIR/runtime" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -n1)
        SWAY_IPC=$(find "$SWAY_DIR/runtime" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n1)
        if [ -n "$WAYLAND_NAME" ] && [ -n "$SWAY_IPC" ] && swaymsg -s "$SWAY_IPC" -t get_version >/dev/null 2>&1; then
            return 0
        fi
        kill -0 "$SWAY_PID" 2>/dev/null || break
        sleep 0.05
    done
    die "sway did not start: $(cat "$SWAY_DIR/sway.log")"
}

# Ends sway (stopped or not) and removes its folder.
stop_sway() {
    [ -n "$SWAY_PID" ] && kill -CONT "$SWAY_PID" 2>/dev/null && kill "$SWAY_PID" 2>/dev/null &&
        wait "$SWAY_PID" 2>/dev/null
    [ -n "$SWAY_DIR" ] && rm -rf "$SWAY_DIR"
    return 0
}
