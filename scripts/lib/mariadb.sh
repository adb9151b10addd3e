#!/usr/bin/env bash
# A throwaway MariaDB server for the tests, on loopback only:
#   mariadb.sh start DIR PORT [SQLFILE]    fresh data folder in DIR/data, listening on
#                                          127.0.0.1:PORT, user tqtest / tqsecret, databases
#                                          tqlookup and tqarchive; SQLFILE is loaded into
#                                          tqlookup
#   mariadb.sh stop DIR                    stops the server of DIR and removes its data
# mariadbd refuses to run as root; when run as root the server drops to the "mysql" user
# (--user), in a folder that user owns. The machine's own configuration files are not read
# (--no-defaults), so nothing outside DIR is touched. A server left over from an earlier run
# is stopped and replaced.
set -uo pipefail

DB_USER=tqtest
DB_PASSWORD=tqsecret
DB_DATABASE=tqlookup
DB_SECOND_DATABASE=tqarchive

action=${1:-}
dir=${2:-}
if [ -z "$action" ] || [ -z "$dir" ]; then
  echo "usage: mariadb.sh start DIR PORT [SQLFILE] | stop DIR" >&2
  exit 2
fi
dir=$(realpath -m "$dir")
data="$dir/data"
socket="$dir/mariadbd.sock"
pidfile="$dir/mariadbd.pid"

server=$(command -v mariadbd || command -v mysqld || ls /usr/sbin/mariadbd 2>/dev/null)
installdb=$(command -v mariadb-install-db || command -v mysql_install_db)
client=$(command -v mariadb || command -v mysql)
if [ -z "$server" ] || [ -z "$installdb" ] || [ -z "$client" ]; then
  echo "mariadb.sh: mariadbd, mariadb-install-db or mariadb missing (Debian mariadb-server)" >&2
  exit 1
fi

owner_args=()
if [ "$(id -u)" -eq 0 ]; then
  owner_args=(--user=mysql)
fi

# The server's process id from its pid file, when that process is alive and is the server of
# this folder (a stale pid file may name a reused id of another process).
server_pid() {
  local pid
  [ -f "$pidfile" ] || return 1
  pid=$(head -n 1 "$pidfile" 2>/dev/null)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$data" || return 1
  echo "$pid"
}

stop_server() {
  local pid
  pid=$(server_pid) || return 0
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  # Last resort: the server by its own id (never by name), then wait for it to go.
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    kill -KILL "$pid" 2>/dev/null
    sleep 0.1
  done
  echo "mariadb.sh: server $pid in $data does not stop" >&2
  return 1
}

case "$action" in
  start)
    port=${3:-33069}
    sqlfile=${4:-}
    stop_server || exit 1
    rm -rf "$data" "$socket" "$pidfile"
    mkdir -p "$data"
    if [ "$(id -u)" -eq 0 ]; then
      chown mysql: "$dir" "$data"
    fi
    # root without a password, kept only through the socket in DIR: the script's own way in.
    if ! "$installdb" --no-defaults "${owner_args[@]}" --datadir="$data" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1; then
      echo "mariadb.sh: mariadb-install-db failed, see $dir/install.log" >&2
      cat "$dir/install.log" >&2
      exit 1
    fi
    # setsid: the server outlives this script, in a session of its own.
    setsid "$server" --no-defaults "${owner_args[@]}" --datadir="$data" --port="$port" \
      --bind-address=127.0.0.1 --socket="$socket" --pid-file="$pidfile" \
      --log-error="$dir/server.log" --skip-name-resolve --character-set-server=utf8mb4 \
      --collation-server=utf8mb4_general_ci </dev/null >/dev/null 2>&1 &
    sql=("$client" --no-defaults -u root --socket="$socket" --batch)
    for _ in $(seq 1 300); do
      "${sql[@]}" -e "select 1" >/dev/null 2>&1 && break
      sleep 0.1
    done
    if ! "${sql[@]}" -e "select 1" >/dev/null 2>&1; then
      echo "mariadb.sh: the server did not start, see $dir/server.log" >&2
      tail -n 20 "$dir/server.log" >&2
      stop_server
      exit 1
    fi
    "${sql[@]}" -e "
      CREATE DATABASE $DB_DATABASE CHARACTER SET utf8mb4;
      CREATE DATABASE $DB_SECOND_DATABASE CHARACTER SET utf8mb4;
      CREATE USER '$DB_USER'@'%' IDENTIFIED BY '$DB_PASSWORD';
      GRANT ALL ON $DB_DATABASE.* TO '$DB_USER'@'%';
      GRANT ALL ON $DB_SECOND_DATABASE.* TO '$DB_USER'@'%';
      DELETE FROM mysql.global_priv WHERE User = 'root' AND Host <> 'localhost';
      FLUSH PRIVILEGES;" || { stop_server; exit 1; }
    if [ -n "$sqlfile" ]; then
      "${sql[@]}" --default-character-set=utf8mb4 "$DB_DATABASE" <"$sqlfile" ||
        { stop_server; exit 1; }
    fi
    echo "MariaDB on 127.0.0.1:$port (data $data)"
    ;;
  stop)
    stop_server || exit 1
    rm -rf "$data" "$socket" "$pidfile"
    ;;
  *)
    echo "usage: mariadb.sh start DIR PORT [SQLFILE] | stop DIR" >&2
    exit 2
    ;;
esac
