# Sourced by scripts/run.sh: one run of a build tree at a time (the tree's
# lock, descriptor 9), and the run's own files in the tree (its private
# folder, locked through descriptor 8); run.sh has the table of the
# script's descriptors.
#
# Owns: holders, locked, lock, private, owner, run_as. Reads: tree (run.sh);
# pause (signals.sh), fail (run.sh).

# The processes that hold the lock open, in $holders (this one left out):
# the run.sh that wrote its process id there first when it is one of them.
# One look through every process's open files for the lock's own file (the
# same file: the same device and inode), by the script itself.
lock_holders() {
  local fd pid recorded
  holders=()
  recorded=$(cat "$lock" 2>/dev/null) || recorded=
  for fd in /proc/[0-9]*/fd/*; do
    [ "$fd" -ef "$lock" ] || continue
    pid=${fd#/proc/}
    pid=${pid%%/*}
    [ "$pid" != $$ ] || continue
    [[ " ${holders[*]-} " == *" $pid "* ]] && continue
    if [ "$pid" = "$recorded" ]; then holders=("$pid" ${holders[@]+"${holders[@]}"}); else holders+=("$pid"); fi
  done
  return 0
}
# The build and the run write in the build tree (the build makes it in the
# clone, build/; the run writes its log, its picture and its own files
# there): a tree, or a clone without one, that this user cannot write is
# named, with its owner and what to do, and the script exits with 1.
check_writable() {
  local folder=$tree what owner
  if [ -n "${QOR_RUN_TREE:-}" ]; then
    [ -d "$tree" ] && [ ! -w "$tree" ] || return 0
    owner_of "$tree"
    fail "the user $(user_name) cannot write the build tree $tree ($owner), where the run writes its console log, its picture and its own files; ${run_as}run a copy of the tree that you can write (QOR_RUN_TREE=<the copy>)"
  fi
  what="the build tree $tree of the clone $PWD"
  [ -e "$tree" ] || [ -L "$tree" ] || folder=$PWD what="the clone $PWD, where the build makes its tree $tree,"
  [ ! -w "$folder" ] || return 0
  owner_of "$folder"
  # The command to paste, quoted for the shell. git refuses to clone a
  # repository another user owns ("detected dubious ownership") unless its
  # folder is named safe, both to the clone and to the upload-pack it runs on
  # the repository (-c safe.directory; a user without a home folder of their
  # own, such as nobody, cannot add it to a --global configuration). A clone
  # that is no git repository is copied.
  local copy pack
  if [ -d .git ]; then
    printf -v pack 'git -c safe.directory=%q upload-pack' "$PWD/.git"
    printf -v copy 'git -c safe.directory=%q clone --upload-pack=%q %q <folder>' "$PWD/.git" "$pack" "$PWD"
    copy="make a clone of your own where you can write ($copy)"
  else
    printf -v copy 'cp -R %q <folder>' "$PWD"
    copy="make a copy of your own where you can write ($copy)"
  fi
  fail "the user $(user_name) cannot write $what ($owner); ${run_as}$copy and run its scripts/run.sh"
}
# Who owns $1, for a message: $owner, and in $run_as the advice to run as
# them (none when it is this user's own: its mode, or a file system mounted
# read-only, keeps it from being written).
owner_of() {
  local name number
  read -r name number < <(stat -c '%U %u' -- "$1" 2>/dev/null) || true
  [ -n "$number" ] || name=unknown
  [ -z "$number" ] || [ "$name" = UNKNOWN ] || [ "$name" = "$number" ] || name="$name ($number)"
  [ "$name" != UNKNOWN ] || name=$number
  owner="owned by $name" run_as="run it as $name, or "
  [ "$number" != "$(id -u)" ] || owner="yours, but its mode or a file system mounted read-only keeps it from being written" run_as=
}
# Takes the tree's lock (descriptor 9) once it is free, trying ten times a
# second for 5 seconds at most; false when it is not. The script waits in
# pause, which a signal ends at once (flock -w would keep the signal's trap
# waiting for its end).
await_lock() {
  local tries
  for ((tries = 0; tries < 50; ++tries)); do
    pause 0.1
    ! flock -n 9 || return 0
  done
  return 1
}
# One run of a build tree at a time: a second one's build, log and picture
# would be mixed with the first's. The lock is the kernel's, on an open
# descriptor of this script (and of the build it runs): it goes when they end,
# however they end. The shell gets no copy of it, and ends with this script.
# Takes the lock of the build tree $tree (made when the script builds it),
# where there is a tree: $locked is then 1. Another run under way is named,
# and the script exits with 1.
take_lock() {
  local holder
  locked=
  [ -n "${QOR_RUN_TREE:-}" ] || mkdir -p "$tree"
  lock=$tree/.run.lock
  if [ -d "$tree" ] && { exec 9>>"$lock"; } 2>/dev/null; then
    if ! flock -n 9; then
      lock_holders
      # A run.sh that is still running refuses this one at once; what a run
      # that has ended leaves (its build being ended by its watcher) is waited
      # for a while.
      if { [ -n "${holders[0]:-}" ] && [ "${holders[0]}" = "$(cat "$lock" 2>/dev/null)" ]; } || ! await_lock; then
        lock_holders
        holder=${holders[0]:-}
        if [ -z "$holder" ]; then
          :
        elif [ "$holder" = "$(cat "$lock" 2>/dev/null)" ]; then
          holder=" (run.sh process $holder)"
        else
          holder=" (process $holder, $(cat "/proc/$holder/comm" 2>/dev/null || echo ended), left running by a run.sh that has ended)"
        fi
        fail "another run of the build tree $tree is under way$holder; wait for it to end"
      fi
    fi
    echo $$ >"$lock"
    locked=1
  fi
}

# The run's own files have a private name in the build tree, the shell's
# working folder: a name without blanks or dashes, which the console takes as
# it is. The run holds a lock on its folder for as long as it lives. A folder
# (and picture) whose run was killed before it could remove them is removed by
# the next run: it looks for them while it holds the tree's lock, under which
# every run makes and locks its own.
# Removes what killed runs left, under the tree's lock, and makes the run's
# own folder ($private, empty until then: the script's end removes it),
# locked.
private=
make_private_folder() {
  local stale
  if [ -n "$locked" ]; then
    for stale in run_??????????; do
      [ -d "$stale" ] && [ ! -L "$stale" ] || continue
      exec 8<"$stale" || continue
      if flock -n 8; then rm -rf "$stale.png" "$stale"; fi
      exec 8<&-
    done
    for stale in run_??????????.png; do
      [ -f "$stale" ] && [ ! -d "${stale%.png}" ] && rm -f "$stale"
    done
  fi
  private=$(mktemp -d run_XXXXXXXXXX)
  exec 8<"$private"
  flock -n 8
}
