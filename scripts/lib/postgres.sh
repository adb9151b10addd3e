#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests, on loopback only:
#   postgres.sh start DIR PORT [SQLFILE]   fresh cluster in DIR/data, listening on 127.0.0.1:PORT,
#                                          password authentication, user tqtest / tqsecret,
#                                          databases tqlookup and tqarchive; SQLFILE is loaded
#                                          into tqlookup
#   postgres.sh restart DIR                restarts the server of DIR (its clients lose their
#                                          connections), keeping cluster and options
#   postgres.sh stop DIR                   stops the server of DIR and removes the cluster
# The server logs every connection it accepts, so tests can count logins in DIR/server.log.
# When run as root the server runs as the "postgres" user (initdb refuses root), in a folder
# that user owns. A cluster left over from an earlier run is stopped and replaced.
set -uo pipefail

PG_USER=tqtest
PG_PASSWORD=tqsecret
PG_DATABASE=tqlookup
PG_SECOND_DATABASE=tqarchive

action=${1:-}
dir=${2:-}
if [ -z "$action" ] || [ -z "$dir" ]; then
  echo "usage: postgres.sh start DIR PORT [SQLFILE] | restart DIR | stop DIR" >&2
  exit 2
fi
data="$dir/data"

bindir=""
for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  if [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ]; then
    bindir=$candidate
    break
  fi
done
if [ -z "$bindir" ]; then
  echo "postgres.sh: no initdb/pg_ctl under /usr/lib/postgresql/*/bin" >&2
  exit 1
fi

# Runs a command as the owner of the cluster.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# The postmaster's process id from its pid file, when that process is alive and is the
# server of this cluster (a stale pid file may name a reused id of another process).
server_pid() {
  local pid
  [ -f "$data/postmaster.pid" ] || return 1
  pid=$(head -n 1 "$data/postmaster.pid" 2>/dev/null)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$data" || return 1
  echo "$pid"
}

stop_server() {
  local pid
  pid=$(server_pid) || return 0
  as_owner "$bindir/pg_ctl" -D "$data" -m immediate -w -t 20 stop >/dev/null 2>&1
  # Last resort: the postmaster by its own id (never by name), then wait for it to go.
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    kill -KILL "$pid" 2>/dev/null
    sleep 0.1
  done
  echo "postgres.sh: server $pid in $data does not stop" >&2
  return 1
}

case "$action" in
  start)
    port=${3:-54329}
    sqlfile=${4:-}
    stop_server || exit 1
    rm -rf "$data"
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then
      chown postgres: "$dir"
    fi
    pwfile="$dir/pwfile"
    echo "$PG_PASSWORD" | as_owner tee "$pwfile" >/dev/null
    if ! as_owner "$bindir/initdb" -D "$data" -U "$PG_USER" --pwfile="$pwfile" \
        -A scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1; then
      echo "postgres.sh: initdb failed, see $dir/initdb.log" >&2
      cat "$dir/initdb.log" >&2
      exit 1
    fi
    rm -f "$pwfile"
    # TCP on loopback only; no socket file, so nothing outside DIR is touched.
    if ! as_owner "$bindir/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 30 \
        -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories='' -c log_connections=on" \
        start >/dev/null; then
      echo "postgres.sh: the server did not start, see $dir/server.log" >&2
      tail -n 20 "$dir/server.log" >&2
      exit 1
    fi
    export PGPASSWORD=$PG_PASSWORD
    psql=("$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$PG_USER")
    for db in "$PG_DATABASE" "$PG_SECOND_DATABASE"; do
      "${psql[@]}" -d postgres -c "CREATE DATABASE $db" || { stop_server; exit 1; }
    done
    if [ -n "$sqlfile" ]; then
      "${psql[@]}" -d "$PG_DATABASE" -f "$sqlfile" || { stop_server; exit 1; }
    fi
    echo "PostgreSQL on 127.0.0.1:$port (cluster $data)"
    ;;
  restart)
    server_pid >/dev/null || { echo "postgres.sh: no server running in $data" >&2; exit 1; }
    if ! as_owner "$bindir/pg_ctl" -D "$data" -l "$dir/server.log" -m fast -w -t 30 restart \
        >/dev/null; then
      echo "postgres.sh: the server did not restart, see $dir/server.log" >&2
      tail -n 20 "$dir/server.log" >&2
      exit 1
    fi
    ;;
  stop)
    stop_server || exit 1
    rm -rf "$data"
    ;;
  *)
    echo "usage: postgres.sh start DIR PORT [SQLFILE] | restart DIR | stop DIR" >&2
    exit 2
    ;;
esac
