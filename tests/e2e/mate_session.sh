#!/bin/sh
# mate-screensaver on a session bus of its own, inside the mount namespace that unshare
# made for it: there the folder it runs programs from holds the program under test.
# The bus listens in BUS_FILE's folder, which goes with the test, not in /tmp.
# usage: mate_session.sh PROGRAM_DIR BUS_FILE
set -e
mount --bind "$1" /usr/libexec/xscreensaver
dir=$(dirname "$2")
cat > "$dir/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
exec dbus-run-session --config-file="$dir/bus.conf" -- \
    sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" > "$1"; exec mate-screensaver --no-daemon' sh "$2"
