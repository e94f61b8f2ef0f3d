# shellcheck shell=bash
# Sourced by the tests that run something as an unprivileged user, which CI (running
# as root on a fresh machine) has to make first.
#   make_test_user NAME [HOME]
#                          makes a system user NAME with no shell, if missing, whose
#                          home is HOME (made by whoever needs it) or none
#   as_user NAME CMD...    runs CMD as NAME, with NAME's group only
#   user_ids NAME          setpriv's options for that, for a command started in the
#                          background, whose $! must be the command itself

make_test_user() {
  local name=$1 home=${2:-/nonexistent}
  for _ in $(seq 50); do
    getent passwd "$name" > /dev/null && return 0
    # Tests running at the same time may be making users too; useradd then finds the
    # user database locked and can be asked again.
    useradd --system --no-create-home --home-dir "$home" --shell /usr/sbin/nologin "$name" 2> /dev/null &&
      return 0
    sleep 0.1
  done
  echo "cannot make the test user $name" >&2
  return 1
}

user_ids() {
  echo "--reuid=$(id -u "$1") --regid=$(id -g "$1") --clear-groups"
}

as_user() {
  local name=$1
  shift
  # shellcheck disable=SC2046
  setpriv $(user_ids "$name") "$@"
}
