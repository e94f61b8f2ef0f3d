#!/bin/sh
# mate-screensaver on a session bus of its own, inside the mount namespace that unshare
# made for it: there the folder it runs programs from holds the program under test.
# usage: mate_session.sh PROGRAM_DIR BUS_FILE
set -e
mount --bind "$1" /usr/libexec/xscreensaver
exec dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" > "$1"; exec mate-screensaver --no-daemon' sh "$2"
