# Sourced by scripts/run.sh: the shell's run (in a window, or headless) and
# what the shell says of it.
#
# What the shell says of its run: one line each time, fields split by tabs,
# appended to the run's file status in its private folder (QOR_STATUS_FILE);
# the lines are those of the table at the top of src/shell/shell_status.cpp,
# their one description.
# The shell's other inputs: QOR_PARENT_PID (it ends with the script),
# QOR_SCTIPT (the caller's script) and QOR_RUN_SCRIPT (the run's own script,
# run last of its start-up). It gets none of the script's descriptors
# (run.sh has their table).
#
# Owns: run_commands, script_path, status_file, said, said1, said2, rate, started,
# script_said, script_why, status, timed_out, time_limit, shell, picture, log,
# where_log, world, reason. Reads: private (lock.sh); script, script_file,
# ticks and limit, and kind and bytes through entry_kind and byte_length
# (arguments.sh); caller, tree and shell_arguments (run.sh); xvfb, driver,
# and display_said (display.sh); stopped and signal_codes
# (signals.sh); enter_phase and pause (signals.sh); warn and fail (run.sh).

# The run's own console commands, which the shell runs last of its start-up
# as a script (QOR_RUN_SCRIPT): the file $run_commands. A script of the caller's is the shell's
# command-line script, given by its path from the root (QOR_SCTIPT: the
# command line could not carry it), so that the shell says, in its status
# file, when it could not run it, and what the console says of it names the
# caller's file; a path the console cannot take (a backslash, which it reads
# as a folder's end, or more than 255 bytes) through a link of a plain name
# in the run's private folder: the path in $script_path (empty: none).
prepare_run_commands() {
  run_commands=$private/run.cfg
  script_path=
  if [ -n "$script_file" ]; then
    byte_length "$script_file"
    if [[ "$script_file" != *\\* && "$bytes" -le 255 ]]; then
      script_path=$script_file
    else
      ln -s "$script_file" "$private/script.cfg"
      script_path=$private/script.cfg
    fi
  fi
  status_file=$private/status
}
# After the run, the status file's last line's fields: $said (what), $said1
# and $said2; the frame rate in $rate; what the shell said of a script it
# could not run (its name and why, empty when it found none) in $script_said
# and $script_why.
read_status() {
  local line
  said= said1= said2= rate= script_said= script_why= started=
  [ -f "$status_file" ] || return 0
  while IFS= read -r line; do
    IFS=$'\t' read -r said said1 said2 <<<"$line"
    [ "$said" != started ] || started=1
    [ "$said" != frames ] || rate=$said1
    [ "$said" != script ] || script_said=$said1 script_why=$said2
  done <"$status_file"
}
# After a run whose script the shell could not run: says why and exits with 1.
# The caller's own file is named, and what stands there now when the shell
# found none (it was there when the run began).
script_not_run() {
  local why=$script_why
  [ -n "$script_said" ] || return 0
  if [ -n "$script_file" ]; then
    [ "$script_path" = "$script_file" ] || why=${why//"$tree/$script_path"/$script_file}
    if ! entry_there "$script_file"; then
      why="it was removed after the run began: there is no $script_file"
    elif [ -z "$why" ]; then
      entry_kind "$script_file"
      why="the shell found no script file at $script_file${kind:+ (it is $kind)}"
    fi
    fail "the shell could not run the script '$script': $why${1:+; $1}"
  fi
  [ -z "$script_why" ] ||
    fail "the shell could not run the script '$script_said': $script_why${1:+; $1}"
  fail "there is no script '$script_said' in the working folder $caller, nor where the shell looks for one (its working folder $tree, then the program folder $tree/bin, its base and base/scripts; the exact name first, then in any letter case)${1:+; $1}"
}

# The shell runs in the background, so that Ctrl+C (SIGINT), SIGTERM, SIGHUP
# and SIGQUIT reach this script at once (a command started so ignores
# SIGINT), in a window as headless; the script then stops the shell and says
# so. The shell is told to end with this script should it end otherwise
# (QOR_PARENT_PID: killed outright, say), and gets none of its locks. A shell
# still running time_limit seconds (empty or 0: none) after its start-up is
# over is stopped, and so is one whose start-up takes as long, and at least
# two minutes, and one that could not run the script it was given; one that
# does not stop within 30 seconds of being asked is killed (the shell sees
# the request between frames, and its first frame, which makes the world's
# textures, and its shutdown take seconds on a loaded machine, many more
# under the sanitizers; the shell's own limit for its shutdown is the same).
# Stopped by a signal, the script ends within 2 seconds whatever the shell's
# state (its X server stopped, say): a shell not ended a second after it was
# asked is killed (SIGKILL).
# The script looks
# at the shell five times a second, starting no program to do so: a process
# started that often would cost more than the run's own start-up (the more
# so under a preloaded runtime such as the sanitizers'). It waits on a pipe
# of its own, read and written through one descriptor, so the wait ends after
# its time, or at once when a signal's trap writes to it.
status=0
timed_out=
time_limit=
# After a run that a signal stopped: says so and exits with its code.
stopped_by_signal() {
  [ -n "$stopped" ] || return 0
  warn "the run was interrupted (SIG$stopped) and the shell stopped$1"
  exit "${signal_codes[$stopped]}"
}
run_shell() {
  local stopping= kill_at= now waited_from=$SECONDS running= first line allowed script_failed=
  local -a lines
  enter_phase run
  QOR_PARENT_PID=$$ QOR_STATUS_FILE=$status_file QOR_RUN_SCRIPT=$run_commands QOR_SCTIPT=$script_path "$@" 7>&- 8<&- 9>&- {wake}>&- &
  shell=$!
  while kill -0 "$shell" 2>/dev/null; do
    if [ -z "$running" ] && [ -s "$status_file" ] && read -r first <"$status_file" && [ "$first" = started ]; then
      running=1 waited_from=$SECONDS
    fi
    if [ -z "$script_failed" ] && { mapfile -t lines <"$status_file"; } 2>/dev/null; then
      for line in ${lines[@]+"${lines[@]}"}; do
        [[ "$line" != script$'\t'* ]] || script_failed=1
      done
    fi
    allowed=${time_limit:-0}
    [ -n "$running" ] || [ "$allowed" -eq 0 ] || [ "$allowed" -ge 120 ] || allowed=120
    if [ -z "$stopping" ]; then
      if [ -n "$stopped" ] || [ -n "$script_failed" ]; then
        stopping=1
      elif [ "$allowed" -gt 0 ] && [ $((SECONDS - waited_from)) -ge "$allowed" ]; then
        timed_out=${running:+running} stopping=1
        timed_out=${timed_out:-starting $allowed}
      fi
      [ -z "$stopping" ] || {
        kill -TERM "$shell" 2>/dev/null || true
        kill_at=$((${EPOCHREALTIME/./} + 30000000))
      }
    fi
    if [ -n "$stopping" ]; then
      now=${EPOCHREALTIME/./}
      # (a signal while the shell is stopped for another reason shortens the wait)
      [ -z "$stopped" ] || [ "$kill_at" -le $((now + 1000000)) ] || kill_at=$((now + 1000000))
      [ "$now" -lt "$kill_at" ] || kill -KILL "$shell" 2>/dev/null || true
      pause 0.05
    else
      pause 0.2
    fi
  done
  # (bash's own note of a shell ended by a signal, "Killed", left out)
  wait "$shell" 2>/dev/null && status=0 || status=$?
  enter_phase ""
  read_status
}
# The shell in a window, on the display found (display.sh); exits.
run_in_window() {
  # A window run writes nothing in the tree that another run reads.
  exec 9>&-
  [ "$xvfb" != 1 ] || start_virtual_display
  : >"$run_commands"
  # The driver of the display found, so that a display that refuses the
  # window ends the shell at once rather than leaving it drawing offscreen.
  SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-$driver} run_shell "$tree/bin/qorShell" -windowed 1 "${shell_arguments[@]}"
  stopped_by_signal ""
  script_not_run ""
  # A value the shell refused: the shell named it.
  [ "$said" != refused ] || exit 2
  [ "$status" -eq 0 ] || fail "the shell, in a window on the display $display_said, ended with exit code $status$(
    window_end_reason)"
  exit 0
}
# Why the shell in a window failed, as the status file says it, after ": "
# (else a pointer to the shell's own words above). The display answered this
# script's check (qorDisplayReach) before the shell started: a display the
# shell then could not reach went away in between.
window_end_reason() {
  case $said in
    display)
      local when=", before the shell's start-up was over"
      [ -z "$started" ] || when=
      echo ": the display '$said1' went away (the connection to its server was lost)$when"
      ;;
    unreached) echo ": the display answered as the run began, and went away before the shell's window was made (the shell: $said2)" ;;
    kernel) echo ": the shell's kernel did not start (its reason is above)" ;;
    *) echo " (its reason is above)" ;;
  esac
}
# Says $1 on standard output (what cannot be written is skipped).
say() { printf '%s\n' "$1" 2>/dev/null || true; }

# The demo world headless, for $ticks ticks: its last frame and frame rate.
run_headless() {
  picture=demo_last_frame.png
  log=headless_run.log
  say "${display_said:-No display (neither DISPLAY nor WAYLAND_DISPLAY is set)}: running the demo world headless for $ticks ticks instead of opening a window."
  # (A folder in its place stays: the log is then unread.)
  [ ! -e "$log" ] && [ ! -L "$log" ] || rm -f "$log" 2>/dev/null || true
  # The run's script comes after the world's load. The sample mission, which the
  # demo world starts, ends the run; without it (the world or the mission library
  # could not be loaded) nothing would, so the script then ends the shell before
  # its main loop: EndRun quits, unless the mission's group is there to make it
  # a command of the mission that changes nothing (a line whose group does not
  # exist is refused, and EndRun keeps quitting). A good run's log so holds no
  # complaint of the script's making. The log, started here, still holds the
  # console's last lines before it, the world's load among them. The mission
  # writes the picture under the run's private name; it replaces the picture of
  # the run before only after a good run.
  printf '%s\n' "console:SetLogFile $log" "Mission:Snapshot $private.png" "Mission:EndAfter $ticks" \
    "Alias EndRun Shell:Quit" "Mission:Alias EndRun \"Mission:EndAfter $ticks\"" EndRun >"$run_commands"

  time_limit=$limit
  QOR_HEADLESS=1 SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} \
    run_shell "$tree/bin/qorShell" -windowed 1 -world demo "${shell_arguments[@]}"

  where_log="no console log was written"
  [ ! -f "$log" ] || [ ! -r "$log" ] || where_log="its console log: $tree/$log"
  stopped_by_signal "; the picture of the run before, if any, is left as it was; $where_log"
  script_not_run "$where_log"
  [ "$said" != refused ] || exit 2
  if [ "$status" -ne 0 ] || [ ! -s "$private.png" ]; then
    # Why, as the shell said it (docs/running.md).
    world=$said1
    case "$timed_out:$said" in
      running:*) reason="the shell was still running after $limit seconds (QOR_RUN_TIMEOUT) and was stopped" ;;
      starting*) reason="the shell's start-up (the world's load and the scripts) had not ended ${timed_out#starting } seconds after it began (QOR_RUN_TIMEOUT, and at least 120), and the shell was stopped" ;;
      # The world loader's reason, as the shell wrote it.
      *:world) reason="the world '$world' could not be loaded (the shell: \"World loading failure\"${said2:+; the world loader: \"$said2\"})" ;;
      *:mission) reason="the mission library of the world '$world' could not be loaded (the shell's message above names it), so nothing would end the run" ;;
      *:no-mission) reason="the shell ended without the picture (the world '$world' started no sample mission to take it)" ;;
      *:kernel) reason="the shell's kernel did not start (its reason is above)" ;;
      *:quit) reason="a script ran Shell:Quit before the sample mission of the world '$world' ended the run" ;;
      *) reason="exit code $status, no picture" ;;
    esac
    fail "the headless run failed: $reason; $where_log"
  fi
  mv -f -T "$private.png" "$picture" || fail "the picture could not be put at $tree/$picture"
  say "Last frame: $tree/$picture"
  say "Frame rate: ${rate:-unknown} frames a second"
}
