#!/usr/bin/env bash
# A private PostgreSQL server for the tests and for trying the server set-up
# out: its own cluster in a folder, reachable only through a unix socket in
# that folder, with a libpq service file beside it naming the database.
#
#   pg_test_server.sh start FOLDER [--fast] [--watch PID]
#       Creates the cluster on first use (database "suite", superuser
#       "postgres", no password: only the socket in FOLDER reaches it) and
#       starts the server. Writes FOLDER/pg_service.conf with the service
#       [vxtest]; point PGSERVICEFILE at it. --fast turns fsync off (tests
#       only: a crash of the machine could lose commits, a crash of the
#       server cannot). --watch stops the server once process PID is gone,
#       so a test program that dies leaves no server behind.
#   pg_test_server.sh stop FOLDER [immediate]
#       Stops the server; "immediate" kills it the hard way, as a crash
#       would, for recovery tests (start again afterwards).
#   pg_test_server.sh remove FOLDER
#       Stops the server if it runs and deletes the folder.
#
# initdb refuses to run as root, so as root the server runs as "nobody".
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg_test_server: PostgreSQL server programs not found (scripts/bootstrap.sh installs them)" >&2
  exit 2
fi

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  sed -n '2,21p' "$0" >&2
  exit 2
fi
shift 2
dir=$(realpath "$dir")
data="$dir/data"

as_owner() {
  if [ "$(id -u)" -ne 0 ]; then
    "$@"
  elif setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c ': >/dev/null' 2>/dev/null; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    # Some containers leave /dev/null writable by root alone; initdb and the
    # server write to it, so they get a null device of their own in a
    # private mount namespace.
    [ -c "$dir/null" ] || { mknod -m 0666 "$dir/null" c 1 3; }
    unshare -m -- sh -c 'mount --bind "$0" /dev/null && exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"' \
      "$dir/null" "$@"
  fi
}

case "$cmd" in
  start)
    fast=0
    watch=""
    while [ $# -gt 0 ]; do
      case "$1" in
        --fast) fast=1 ;;
        --watch) watch=$2; shift ;;
        *) echo "pg_test_server: unknown option $1" >&2; exit 2 ;;
      esac
      shift
    done
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown nobody:nogroup "$dir"; fi
    chmod 0700 "$dir"
    fresh=0
    if [ ! -f "$data/PG_VERSION" ]; then
      as_owner "$bindir/initdb" -D "$data" -U postgres -A trust -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
      fresh=1
    fi
    opts="-c listen_addresses='' -c unix_socket_directories='$dir' -c max_connections=60 -c shared_buffers=32MB"
    if [ $fast -eq 1 ]; then opts="$opts -c fsync=off -c full_page_writes=off"; fi
    as_owner "$bindir/pg_ctl" -D "$data" -o "$opts" -l "$dir/server.log" -w -t 60 start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
    if [ $fresh -eq 1 ]; then
      "$bindir/psql" -X -q -h "$dir" -U postgres -d postgres -c "CREATE DATABASE suite" >/dev/null
    fi
    printf '[vxtest]\nhost=%s\nuser=postgres\ndbname=suite\n' "$dir" >"$dir/pg_service.conf"
    if [ -n "$watch" ]; then
      # Detached from the caller's output, so whoever reads it (ctest) does
      # not wait for the watcher.
      (
        while kill -0 "$watch" 2>/dev/null; do sleep 1; done
        as_owner "$bindir/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1 || true
      ) </dev/null >/dev/null 2>&1 &
      disown
    fi
    ;;
  stop)
    mode=fast
    if [ "${1:-}" = immediate ]; then mode=immediate; fi
    as_owner "$bindir/pg_ctl" -D "$data" -m "$mode" -w stop >/dev/null
    ;;
  remove)
    if [ -f "$data/postmaster.pid" ]; then
      as_owner "$bindir/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "pg_test_server: unknown command $cmd" >&2
    exit 2
    ;;
esac
