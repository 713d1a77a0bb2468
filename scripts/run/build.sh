# Sourced by scripts/run.sh: the install of the packages the build needs, and
# the build of what running needs (qorRun).
#
# Owns (no other part writes it): install. Reads: stopped, sessions
# (signals.sh, sessions.sh), jobs (arguments.sh); enter_phase and
# stopped_before_run (signals.sh), start_session and close_session
# (sessions.sh), fail (run.sh).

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
# the install (SIGTERM) and names the signal. A failed install ends the
# script with its exit code (its reason is above).
install=
# SIGTERM to process $1 and all it started (the children first: the package
# tool under sudo, say, which a stopped parent would leave running).
stop_tree() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    stop_tree "$child"
  done
  kill -TERM "$1" 2>/dev/null || true
}
install_packages() {
  local installed
  enter_phase install
  bash scripts/install-deps.sh <&0 &
  install=$!
  wait "$install" && installed=0 || installed=$?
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
