# shellcheck shell=bash
# What the benchmark scripts share, sourced after scripts/fbserver.sh (from the repository's
# top directory):
#   bench_stop_words OUT      writes OUT/stop-en.txt and OUT/stop-de.txt
#   bench_fortunes_de         sets de_dir to the German fortunes' directory
#   bench_fb_server NAME      a throwaway Firebird server (sets root, port and password as
#                             fb_throwaway_server does), tried up to three times
#   bench_tool NAME TARGET... what a tool's script does first: builds the targets (preset
#                             bench), writes the stop words into out (bench/out, which it sets),
#                             sets de_dir, and starts the server for NAME (bench_fb_server)
#   bench_floor_db FILE       creates the floor database (bench/floor.sql) as FILE on that
#                             server, SYSDBA's password in ISC_PASSWORD
# They need fortunes-de, liblingua-stopwords-perl and perl installed.

# The stop-word lists, taken from the installed Perl module at run time.
bench_stop_words() {
  local lang
  for lang in en de; do
    perl -MLingua::StopWords=getStopWords -CS -e \
      'my $w = getStopWords($ARGV[0], "UTF-8"); print "$_\n" for sort keys %$w' "$lang" \
      >"$1/stop-$lang.txt"
  done
}

# The fortunes of fortunes-de live in a subdirectory of the English ones.
bench_fortunes_de() {
  de_dir=$(dpkg -L fortunes-de | grep -m1 '/fortunes/de$' || true)
  [ -n "$de_dir" ] || de_dir=/usr/share/games/fortunes/de
}

# The server's free port can be taken before it binds it on this busy machine (it then does
# not start): a new instance on another port, up to three times. Exits the script when the
# third fails.
bench_fb_server() {
  local attempt
  for attempt in 1 2 3; do
    if fb_throwaway_server "$1"; then return 0; fi
    # shellcheck disable=SC2154 # root is set by fb_throwaway_server
    fb_server_stop "$root" || true
    rm -rf "$root"
    [ "$attempt" -lt 3 ] || exit 1
  done
}

bench_tool() {
  local name=$1
  shift
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target "$@"
  out=$PWD/bench/out
  mkdir -p "$out"
  bench_stop_words "$out"
  bench_fortunes_de
  bench_fb_server "$name"
  # shellcheck disable=SC2154 # port is set by fb_throwaway_server
  echo "Server: 127.0.0.1:$port, root $root (pid $(cat "$root/server.pid"))"
}

# The floor database: forced writes on, as created.
bench_floor_db() {
  (
    fb_client_env "$root"
    cd bench || exit 1
    printf "create database 'localhost/%s:%s' user 'SYSDBA' page_size 16384 default character set UTF8;\ninput '%s/floor.sql';\ncommit;\n" \
      "$port" "$1" "$PWD" | ISC_USER=SYSDBA "$FB_ISQL" -q -b
  )
}
