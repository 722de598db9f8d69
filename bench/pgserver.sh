# shellcheck shell=bash
# A private PostgreSQL server for one benchmark run: a new cluster in a throwaway directory,
# owned by and run as the unprivileged user postgres, listening on 127.0.0.1 on a free port
# (and on a Unix socket inside that directory only). The superuser postgres gets the run's
# password (scram-sha-256 over TCP); it goes to initdb in a file that only postgres can read,
# removed right after, and to the clients in their environment. Sourced by bench/run.sh after
# scripts/fbserver.sh (for fb_free_port).

pg_bindir() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  [ -n "$d" ] && [ -x "$d/initdb" ] || { echo "no PostgreSQL server binaries found" >&2; return 1; }
  echo "$d"
}

# pg_as_owner CMD...: runs CMD as postgres (root here), or as oneself when not root, with a
# clean environment (nothing of the caller's, no password) and core dumps off (a core file
# would hold whatever the server had in memory).
pg_as_owner() {
  local run=()
  [ "$(id -u)" -ne 0 ] || run=(runuser -u postgres --)
  (
    ulimit -c 0
    "${run[@]}" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
  )
}

# pg_throwaway_server DIR PORT PASSWORD: creates the cluster in DIR/data and starts it.
pg_throwaway_server() {
  local dir=$1 port=$2 password=$3 bin
  bin=$(pg_bindir) || return 1
  mkdir -p "$dir"
  chmod 700 "$dir"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir"
  (umask 077 && printf '%s\n' "$password" >"$dir/pw")
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir/pw"
  pg_as_owner "$bin/initdb" -D "$dir/data" -U postgres --pwfile="$dir/pw" \
    --auth-host=scram-sha-256 --auth-local=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.out" 2>&1 \
    || { rm -f "$dir/pw"; cat "$dir/initdb.out" >&2; return 1; }
  rm -f "$dir/pw"
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
unix_socket_permissions = 0700
CONF
  pg_as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null \
    || { tail -3 "$dir/server.log" >&2; return 1; }
}

# pg_server_stop DIR: stops the server of DIR (fast shutdown), if it runs.
pg_server_stop() {
  local dir=$1 bin
  [ -f "$dir/data/postmaster.pid" ] || return 0
  bin=$(pg_bindir) || return 0
  pg_as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 || {
    local pid
    pid=$(head -1 "$dir/data/postmaster.pid" 2>/dev/null)
    [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  }
}
