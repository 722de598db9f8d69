# shellcheck shell=bash
# What the benchmark scripts share, sourced after scripts/fbserver.sh (from the repository's
# top directory):
#   bench_stop_words OUT      writes OUT/stop-en.txt and OUT/stop-de.txt
#   bench_fortunes_de         sets de_dir to the German fortunes' directory
#   bench_fb_server NAME      a throwaway Firebird server (sets root, port and password as
#                             fb_throwaway_server does), tried up to three times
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
