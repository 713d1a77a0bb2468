# Sourced by scripts/run.sh: the script's standard output.
#
# Owns (no other part writes it): relay.

# The script's standard output, and so that of all it starts, goes through a
# relay of its own, which writes on what it can and skips the rest: a closed
# standard output (>&-) or a pipe that closes (| head -1) stops neither the
# script nor the build nor the shell, and ends none of them with SIGPIPE.
# What matters (a failure, a signal) goes to standard error and the status
# file. The relay reads until every writer has closed the pipe; the script
# awaits it as it ends (on_exit, signals.sh), so nothing it wrote is lost.
# Standard error closed is /dev/null: there is nothing else to say things on.
relay=
relay_output() {
  trap : PIPE
  trap "" HUP INT QUIT TERM
  local line
  while IFS= read -r line; do
    printf '%s\n' "$line" 2>/dev/null || true
  done
  [ -z "$line" ] || printf '%s' "$line" 2>/dev/null || true
}
keep_output() {
  { : >&2; } 2>/dev/null || exec 2>/dev/null
  { : >&1; } 2>/dev/null || exec 1>/dev/null
  exec 1> >(relay_output)
  relay=$!
}
