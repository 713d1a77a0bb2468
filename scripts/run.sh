#!/usr/bin/env bash
# Builds what running needs (qorRun: not the tests and benchmarks) and starts
# the shell in a desktop window; without a display that can be reached, runs
# the demo world headless for a number of ticks and prints where its last
# frame is and the frame rate. Arguments go to the shell's command line, but
# for the script's own "-sctipt <path>" (a console script). Exit codes: 0
# after a good run, 1 when it failed (the reason on standard error), 2 for a
# wrong setting or a value the shell refused, 128 + the signal's number when a
# signal stopped it (129 SIGHUP, 130 SIGINT, 131 SIGQUIT, 143 SIGTERM).
# docs/running.md has the whole of it.
#
# QOR_RUN_XVFB=1: the window on a virtual X server (Xvfb) that the script
# starts, and stops when it ends.
# QOR_RUN_TREE=<folder>: run that build tree's shell as it is (nothing built).
# QOR_RUN_TICKS=<n>: the headless run's length in ticks (600).
# QOR_RUN_TIMEOUT=<seconds>: the headless run's time limit (120; 0: none).
# QOR_JOBS=<n>: the parallel jobs of the build (default: all cores).
#
# The script's descriptors, and who reads and writes them (what the script
# starts gets none of them, but the build, which keeps 9):
#   fd      opened by                     holds, and how it is used
#   6       reach_display,                the standard output of the display check (its answer) or
#           start_virtual_display         of the virtual X server (the display's number,
#           (display.sh)                  -displayfd), read once, then closed
#   7       start_watcher (watcher.sh)    the pipe to the watcher: the script, and each session's
#                                         process before it makes its session, write its lines
#                                         (watcher.sh has them); the watcher reads them
#   8       make_private_folder           the run's private folder, locked (flock) while the run
#           (lock.sh)                     lives: the next run removes one left unlocked; opened a
#                                         while on each run_* folder to try its lock
#   9       take_lock (lock.sh)           the build tree's lock file (.run.lock), locked (flock)
#                                         while the script and its build live; closed for a window
#                                         run once the build is over
#   {wake}  open_wake (signals.sh)        a pipe of the script's own, read and written through one
#                                         descriptor: a signal's trap writes a line, pause reads
#                                         one with a time limit
set -euo pipefail
# Owns: caller, run_sh, part, tree, shell_arguments. Reads: headless
# (display.sh), passed, script and script_file (arguments.sh); each part
# names its own.
caller=$PWD
# The clone: the parent of the script's own folder, found from the script's
# real path (a link to it followed), never from the PATH or the working
# folder; its parts are in scripts/run/ there. (A path that is no link is
# taken as it is: the script starts no program it can do without, see pause
# in scripts/run/signals.sh.)
run_sh=${BASH_SOURCE[0]}
[ ! -L "$run_sh" ] || run_sh=$(realpath -e -- "$run_sh")
case $run_sh in
  */*) cd -P "${run_sh%/*}/.." ;;
  *) cd -P .. ;;
esac
# Says $1 on standard error, as the script's (what cannot be written is
# skipped: a closed stream or a pipe that closed ends nothing).
warn() { printf 'run.sh: %s\n' "$1" >&2 2>/dev/null || true; }
fail() {
  warn "$1"
  exit "${2:-1}"
}
# The parts, each naming at its top the variables it owns (no other part
# writes them) and those it reads of the others: signals.sh: the signals that
# stop a run, what each phase does with them, the script's end and its waits;
# sessions.sh: what the script starts in sessions of its own, read from /proc;
# watcher.sh: the watcher that ends those sessions when the script is killed
# outright; output.sh: the script's standard output; build.sh: the install of
# the packages and the build; display.sh: the display, or a virtual X server;
# arguments.sh: the settings, the arguments and the caller's script; lock.sh:
# one run of a tree at a time, and the run's own files; status.sh: the shell's
# run, and what it says of it.
for part in signals sessions watcher output build display arguments lock status; do
  . "$PWD/scripts/run/$part.sh"
done

catch_signals
keep_output
check_display_settings
read_settings
read_arguments "$@"
# QOR_RUN_TREE from the working folder.
tree=${QOR_RUN_TREE:-$PWD/build}
[[ "$tree" == /* ]] || tree=$caller/$tree
find_script
check_writable
# The script's waits (pause), on a pipe of its own that nothing but a trap
# writes to; what it starts gets no copy of it.
open_wake
take_lock
[ -n "${QOR_RUN_TREE:-}" ] || install_and_build
[ -d "$tree" ] || fail "no build tree $tree"
cd "$tree"
tree=$PWD
[ -x "$tree/bin/qorShell" ] || fail "no program $tree/bin/qorShell"
find_display "$tree/bin"
make_private_folder
prepare_run_commands
# The shell's own arguments: the caller's script when the shell is to find it
# by its name (else it gets its path, QOR_SCTIPT), then the caller's.
shell_arguments=()
[ -z "$script" ] || [ -n "$script_file" ] || shell_arguments=(-sctipt "$script")
shell_arguments+=(${passed[@]+"${passed[@]}"})
[ "$headless" = 1 ] || run_in_window
run_headless
