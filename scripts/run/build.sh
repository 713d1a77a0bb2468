# Sourced by scripts/run.sh: the install of the packages the build needs, and
# the build of what running needs (qorRun).
#
# Owns (no other part writes them): install, and tree (add_tree's, local to
# stop_tree). Reads: stopped (signals.sh), sessions and since (sessions.sh),
# watcher (watcher.sh), jobs (arguments.sh); enter_phase, pause, hold_signals,
# release_signals and stopped_before_run (signals.sh), start_session,
# close_session and start_time (sessions.sh), start_watcher (watcher.sh),
# fail (run.sh).

# The build runs in a session of its own, ended whole with this script
# however the script ends (sessions.sh). It keeps the lock while it runs.
build() {
  local built
  enter_phase build
  start_session build "" "$@"
  wait "${sessions[build]}" && built=0 || built=$?
  close_session build
  enter_phase ""
  return "$built"
}
# The install of what the build needs stays in the script's process group,
# with its standard input, so that sudo can ask for a password on the
# terminal; it runs in the background, so that a signal's trap runs at once
# (bash runs none while it waits for a command in the foreground): it stops
# the install (stop_install) and names the signal. The watcher is told of it,
# and stops it should the script be killed outright. A failed install ends
# the script with its exit code (its reason is above).
install=
# Process $1 and all it started, the children before their parent, added to
# the caller's $tree.
add_tree() {
  local child IFS=$' \t\n'
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    add_tree "$child"
  done
  tree+=("$1")
}
# Stops process $1 and all it started: SIGTERM, the children first (the
# package tool under sudo, say, which a stopped parent would leave running;
# sudo passes the signal on to what it runs as root); SIGKILL a second later
# to what is left of them and of what they started meanwhile.
stop_tree() {
  local round pid
  local -a tree=()
  add_tree "$1"
  kill -TERM "${tree[@]}" 2>/dev/null || true
  for ((round = 0; round < 20; ++round)); do
    kill -0 "${tree[@]}" 2>/dev/null || break
    pause 0.05
  done
  for pid in "${tree[@]}"; do
    ! kill -0 "$pid" 2>/dev/null || add_tree "$pid"
  done
  kill -KILL "${tree[@]}" 2>/dev/null || true
}
# Stops the install; returns once it is reaped (bash's own note of its end
# left out).
stop_install() {
  stop_tree "$install"
  { wait "$install" || true; } 2>/dev/null
}
# The install's process (a subshell of the script): tells the watcher of
# itself before it starts anything, then becomes the install.
install_process() {
  start_time "$BASHPID"
  echo "install $BASHPID $since" >&7
  exec bash scripts/install-deps.sh 7>&- {wake}>&-
}
install_packages() {
  local installed
  enter_phase install
  [ -n "$watcher" ] || start_watcher
  hold_signals
  install_process <&0 &
  install=$!
  release_signals
  # (bash's own note of an install ended by a signal left out; the signal's
  # trap, which runs as the wait returns, says its words)
  wait "$install" 2>/dev/null && installed=0 || installed=$?
  echo "over $install" >&7
  install=
  enter_phase ""
  [ -z "$stopped" ] || stopped_before_run
  [ "$installed" -eq 0 ] || fail "the install of the packages the build needs (scripts/install-deps.sh) failed with exit code $installed (its reason is above)"
}
# Installs what the build needs and builds what running needs (qorRun), from
# the clone's folder.
install_and_build() {
  install_packages
  # The compiler writes a quote in a path as it is in its dependency files,
  # and ninja's reader ends a path there: nothing is ever up to date.
  [[ "$PWD" != *"'"* ]] ||
    echo "run.sh: the clone's path $PWD holds a ', at which ninja cuts the paths in the compiler's dependency files: every run builds all of qorRun's steps again (a path without a ' builds only what changed)" >&2
  build bash -c 'cmake --preset default >/dev/null && exec cmake --build --preset default -j "$1" --target qorRun' \
    build "${jobs:-$(nproc)}"
}
