# Sourced by scripts/run.sh: the script's standard output and standard
# error, and those of all it starts, which are the same.
#
# Owns nothing; sets the script's descriptors 1 and 2 and its SIGPIPE.

# What the script and all it starts write goes straight to the caller's
# streams, in the order it is written (no process of the script's own stands
# between, to outlive it or reorder them). A stream closed from the start
# (>&-, 2>&-) is /dev/null: a descriptor left closed would be the first one
# the script opens next, its lock file or a pipe. SIGPIPE is ignored, by the
# script and (as an ignored signal is) by all it starts: a write to a pipe
# whose reader has gone (| head -1) fails, and what cannot be written is
# skipped, rather than the script, the build or the shell being ended unsaid.
# (bash's test of /dev/fd/N asks whether descriptor N is open.) What matters
# (a failure, a signal) goes to standard error and the status file.
keep_output() {
  [ -e /dev/fd/1 ] || exec 1>/dev/null
  [ -e /dev/fd/2 ] || exec 2>/dev/null
  trap "" PIPE
}
