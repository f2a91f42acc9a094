# Sourced by the tests that play through JACK: start_private_jack <log file> [period] starts a JACK
# server (dummy driver, 48 kHz, periods of 512 frames unless given) under the name in JACK_DEFAULT_SERVER, which the caller sets
# to a name of its own, sets jackd_pid (for the caller to stop) and returns 1 when no server came
# up within a minute. JACK servers of one user share a registry in shared memory: servers that
# start at the same moment break each other (one dies silently, or refuses its first clients), so
# starts are taken one at a time under a lock file that every test on the machine shares; and the
# registry holds only a few servers, so a server that cannot register ("Too many servers already
# active") is started again once another may have gone. The server counts as up once a client
# sees it running. (ctest also runs the tests that use JACK one at a time: RESOURCE_LOCK jack.)
start_private_jack() {
  local log=$1 period=${2:-512} lock up="" deadline=$((SECONDS + 60))
  exec {lock}>"${TMPDIR:-/tmp}/orvale-jack-start.lock"
  flock -w 120 "$lock" || { exec {lock}>&-; return 1; }
  while [ -z "$up" ] && [ "$SECONDS" -lt "$deadline" ]; do
    jackd --no-realtime -d dummy -r 48000 -p "$period" >>"$log" 2>&1 &
    jackd_pid=$!
    for _ in $(seq 100); do
      [ "$(jack_wait -c 2>/dev/null)" = running ] && { up=yes; break; }
      kill -0 "$jackd_pid" 2>/dev/null || break
      sleep 0.2
    done
    [ -n "$up" ] && break
    # gone, or not up within 20 s: stopped, and started again after a pause
    kill -TERM "$jackd_pid" 2>/dev/null || true
    wait "$jackd_pid" 2>/dev/null || true
    jackd_pid=""
    sleep 2
  done
  flock -u "$lock"
  exec {lock}>&-
  [ -n "$up" ]
}
