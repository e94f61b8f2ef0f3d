#!/usr/bin/env bash
# The single-instance lock as an unprivileged user meets it, while another user tries
# to keep the show from starting or to let two copies run: things planted where the
# lock goes or once went, and a lock held on a lock file that others could open; and
# two copies started from different environments, which meet on the same display
# only. The
# probe takes the lock through the program's services, as the show does, and says
# whether the show would start. Needs root, to make the two users and act as each;
# skipped otherwise.
# Usage: lock_as_users.sh PATH-TO-lock_probe
set -u
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" != 0 ]; then
  echo "lock as users: skipped, needs root"
  exit 77
fi
# shellcheck source=../test_users.sh
. "$here/../test_users.sh"
us=dizirar8-homed
home=/tmp/dizirar8-homed  # our user's home in the user database, there or not
them=dizirar8-other
make_test_user "$us" "$home" && make_test_user "$them" || exit 1
uid=$(id -u "$us")
own=/tmp/dizirar8-$uid     # the folder of our own, when no other will do
old=/tmp/dizirar8-$uid.lock  # where the lock lay before it had a folder
runtime=/run/user/$uid      # the user's runtime folder, as the system makes it
lock_name=dizirar8-x11-5.lock  # the lock of display :5
made_run_user=
if [ ! -d /run/user ]; then
  mkdir -m 755 /run/user && made_run_user=yes
fi

# The cases use the real /tmp, so one run at a time on this machine.
exec 9> /tmp/.dizirar8-lock-test.serial
flock -w 60 9 || { echo "lock as users: another run keeps the cases busy" >&2; exit 1; }

work=$(mktemp -d)
pids=()
# Ends the processes of a case.
end_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null; done
  wait 2> /dev/null
  pids=()
}
clean() {
  end_all
  rm -rf "$work" "$own" "$old" "$runtime" "$home"
  [ -n "$made_run_user" ] && rmdir /run/user 2> /dev/null
}
trap clean EXIT
chmod 755 "$work"
cp "$probe" "$work/probe"
chmod 755 "$work/probe"
install -d -o "$us" -m 700 "$work/other"
install -d -o "$them" -m 777 "$work/theirs"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The environments the show may start in: next to nothing; the runtime folder named;
# every folder variable naming another private folder of ours, where a lock would be
# safe but not where the other copies look; the display the show is on.
environment() {
  case $1 in
    plain) env_args=(DISPLAY=:5) ;;
    named_runtime) env_args=(HOME="$home" XDG_RUNTIME_DIR="$runtime" DISPLAY=:5) ;;
    elsewhere) env_args=(HOME="$work/other" XDG_RUNTIME_DIR="$work/other" XDG_CACHE_HOME="$work/other" DISPLAY=:5) ;;
    other_screen) env_args=(DISPLAY=unix:5.1) ;;
    other_display) env_args=(DISPLAY=:6) ;;
    # The same server by names that reach it over the network.
    by_localhost) env_args=(DISPLAY=localhost:5) ;;
    by_address) env_args=(DISPLAY=127.0.0.1:5.0) ;;
    by_host_name) env_args=(DISPLAY="$(hostname)":5) ;;
  esac
}

# start_probe NAME ENV...: a probe as our user, its pid in $probe_pid once it has
# said whether it runs (or ended).
start_probe() {
  local name=$1
  shift
  # Not to be read before the probe writes it.
  rm -f "$work/$name.out" "$work/$name.err"
  # shellcheck disable=SC2046
  setpriv $(user_ids "$us") env -i "$@" "$work/probe" > "$work/$name.out" 2> "$work/$name.err" 9>&- &
  probe_pid=$!
  pids+=("$probe_pid")
  for _ in $(seq 200); do
    grep -q . "$work/$name.out" 2> /dev/null && return 0
    kill -0 "$probe_pid" 2> /dev/null || return 0
    sleep 0.05
  done
}

# hold_as_them FILE: another user's process holding a lock on FILE, opened for
# reading, for as long as the case lasts.
hold_as_them() {
  rm -f "$work/theirs/held"
  # shellcheck disable=SC2046
  setpriv $(user_ids "$them") sh -c 'exec 8< "$1" && flock -n 8 && echo > "$2" && exec sleep 600' sh "$1" \
    "$work/theirs/held" 9>&- &
  pids+=("$!")
  for _ in $(seq 100); do
    [ -e "$work/theirs/held" ] && return 0
    sleep 0.05
  done
  return 1
}

# What each case plants, as the other user where that user could.
plant() {
  case $1 in
    nothing) ;;
    old-link) as_user "$them" ln -s "$work/theirs/x" "$old" ;;
    old-pipe) as_user "$them" mkfifo -m 666 "$old" ;;
    old-file) as_user "$them" sh -c 'umask 0; : > "$1"' sh "$old" ;;
    old-folder) as_user "$them" mkdir -m 777 "$old" ;;
    own-link) as_user "$them" ln -s "$work/theirs" "$own" ;;
    own-folder) as_user "$them" mkdir -m 777 "$own" ;;
    own-pipe) as_user "$them" mkfifo -m 666 "$own" ;;
    own-file) as_user "$them" sh -c 'umask 0; : > "$1"' sh "$own" ;;
    runtime | runtime-gone) install -d -o "$us" -m 700 "$runtime" ;;
    open-runtime) install -d -o "$us" -m 755 "$runtime" ;;
    their-runtime) install -d -o "$them" -m 700 "$runtime" ;;
    # A lock file of ours that others could open, with their lock held on it.
    lax-cache)
      as_user "$us" sh -c 'mkdir -m 755 "$1" && : > "$1/$2" && chmod 644 "$1/$2"' sh "$home/.cache" "$lock_name"
      hold_as_them "$home/.cache/$lock_name" || fail "$1: the other user could not take the lock"
      ;;
    lax-own)
      as_user "$us" sh -c 'mkdir -m 755 "$1" && : > "$1/$2" && chmod 644 "$1/$2"' sh "$own" "$lock_name"
      hold_as_them "$own/$lock_name" || fail "$1: the other user could not take the lock"
      ;;
  esac
}

# What changes while the first copy runs, before the second starts.
meanwhile() {
  case $1 in
    runtime-later) install -d -o "$us" -m 700 "$runtime" ;;
    runtime-gone) rm -rf "$runtime" ;;
  esac
}

# Each case: what is planted, whether our home is there, the environment (of the
# first copy/of the second when they differ), whether a second copy is kept out
# (one), runs beside the first (two), or the show refuses to start for want of a safe
# lock (refused), and the reason it then gives after the folders it could not use.
cases=(
  "nothing homeless plain one"
  "nothing home plain one"
  "old-link home plain one"
  "old-pipe home plain one"
  "old-file home plain one"
  "old-folder home plain one"
  "old-file homeless plain one"
  "own-link home plain one"
  "own-folder home plain one"
  "lax-cache home plain one"
  "lax-own homeless plain one"
  "own-link homeless plain refused $own is a symbolic link"
  "own-folder homeless plain refused $own belongs to another user"
  "own-pipe homeless plain refused $own is not a folder"
  "own-file homeless plain refused $own is not a folder"
  "runtime-later homeless plain one"
  "runtime-later home plain one"
  "runtime-gone homeless plain one"
  "runtime homeless named_runtime/plain one"
  "runtime homeless plain/named_runtime one"
  "runtime home elsewhere/plain one"
  "nothing home elsewhere/plain one"
  "nothing homeless elsewhere/plain one"
  "nothing home named_runtime/plain one"
  "open-runtime home named_runtime/plain one"
  "their-runtime home named_runtime/plain one"
  "runtime homeless plain/other_screen two"
  "runtime homeless plain/by_localhost one"
  "nothing home plain/by_address one"
  "nothing homeless by_host_name/plain one"
  "runtime homeless plain/other_display two"
  "nothing homeless plain/other_display two"
)
for c in "${cases[@]}"; do
  read -r what homed envs copies said <<< "$c"
  name="$what, $homed, $envs"
  env=${envs%/*}
  end_all
  rm -rf "$own" "$old" "$runtime" "$home" "$work/theirs"/*
  [ "$homed" = home ] && install -d -o "$us" -m 755 "$home"
  plant "$what"
  environment "$env"
  start_probe first "${env_args[@]}"
  first=$probe_pid
  if [ "$copies" = refused ]; then
    [ "$(cat "$work/first.out")" = refused ] || fail "$name: the show $(cat "$work/first.out") without a safe lock"
    expected="dizirar8: cannot keep to one show per display, as no folder is safe for its lock: $runtime: No such file or directory; $home/.cache: No such file or directory; $said"
    [ "$(cat "$work/first.err")" = "$expected" ] || fail "$name: stderr: $(cat "$work/first.err")"
    wait "$first"
    status=$?
    [ $status = 1 ] || fail "$name: refused with status $status"
    continue
  fi
  [ "$(cat "$work/first.out")" = runs ] || fail "$name: the show does not start: $(cat "$work/first.out" "$work/first.err")"
  meanwhile "$what"
  environment "${envs#*/}"
  start_probe second "${env_args[@]}"
  if [ "$copies" = one ]; then
    [ "$(cat "$work/second.out")" = "another copy runs" ] || fail "$name: a second copy $(cat "$work/second.out")"
    for _ in $(seq 40); do kill -0 "$probe_pid" 2> /dev/null && sleep 0.05; done
    if kill -0 "$probe_pid" 2> /dev/null; then
      fail "$name: the second copy did not end at once"
    else
      wait "$probe_pid"
      status=$?
      [ $status = 3 ] || fail "$name: the second copy ended with $status"
    fi
  else
    [ "$(cat "$work/second.out")" = runs ] || fail "$name: without a lock the second copy $(cat "$work/second.out")"
  fi
  kill -0 "$first" 2> /dev/null || fail "$name: the first copy ended"
  [ -s "$work/first.err" ] && fail "$name: stderr: $(cat "$work/first.err")"
  # Nothing was made in the other user's folder, through a link or otherwise.
  made=$(find "$work/theirs" -mindepth 1 ! -name held)
  [ -z "$made" ] || fail "$name: wrote in their folder: $made"
  # Nor in the folders the environment named instead.
  made=$(find "$work/other" -mindepth 1)
  [ -z "$made" ] || fail "$name: wrote where the environment pointed: $made"
  # The lock we took is private, in a private folder.
  if [ "$copies" = one ]; then
    lock=$own/$lock_name
    [ "$homed" = home ] && lock=$home/.cache/$lock_name
    [ "$what" = runtime ] && lock=$runtime/$lock_name
    [ "$what" = runtime-later ] && [ "$homed" = homeless ] && lock=$own/$lock_name
    [ "$(stat -c '%U %a %h' "$lock" 2> /dev/null)" = "$us 600 1" ] || fail "$name: lock file $(stat -c '%U %a %h' "$lock")"
    [ "$lock" = "$own/$lock_name" ] && { [ "$(stat -c '%U %a' "$own")" = "$us 700" ] || fail "$name: folder $(stat -c '%U %a' "$own")"; }
  fi
done

if [ $failures = 0 ]; then echo "lock as users: 1 passed, 0 failed"; else echo "lock as users: 0 passed, 1 failed"; exit 1; fi
