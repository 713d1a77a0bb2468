# Sourced by scripts/run.sh: the run's settings (the environment's QOR_RUN_*
# and QOR_JOBS) and arguments, and the caller's console script.
#
# Owns: ticks, limit, jobs, passed, script, script_file, kind, bytes, blocked.
# Reads: caller (run.sh).

# Reads the settings: $ticks, $limit (seconds, 0: none), $jobs (empty: all
# cores). A wrong value is named, and the script exits with 2.
read_settings() {
  # Long enough for the racers to be well under way.
  ticks=${QOR_RUN_TICKS:-600}
  # Two minutes: a default run takes seconds, on a loaded machine under a
  # minute.
  limit=${QOR_RUN_TIMEOUT:-120}
  # (All cores, counted only for a build.)
  jobs=${QOR_JOBS:-}
  # Checked with a display too: a wrong value is named before anything runs,
  # whichever kind of run it would have been.
  [ -z "$jobs" ] || [[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]] ||
    fail "QOR_JOBS is '$jobs'; it takes a number of parallel jobs from 1 to 9999" 2
  [[ "$ticks" =~ ^[1-9][0-9]{0,8}$ ]] ||
    fail "QOR_RUN_TICKS is '$ticks'; it takes a number of ticks from 1 to 999999999" 2
  [[ "$limit" =~ ^[0-9]{1,9}$ ]] ||
    fail "QOR_RUN_TIMEOUT is '$limit'; it takes a number of seconds (0: no limit)" 2
  limit=$((10#$limit))
}

# The caller's arguments go to the shell as they are, after the run's own: the
# shell reads them (a keyword at the end without its value changes nothing),
# names a word that is no keyword with the keyword it resembles, and refuses a
# value that is no number (this script then exits with 2). One is this
# script's own: -sctipt followed by a path (with as many dashes as the shell
# takes, in any letter case), which the shell's command line could not carry
# (it splits words at dashes and blanks).
# In $passed, and the script's path in $script (empty: none).
read_arguments() {
  passed=()
  script=
  while [ "$#" -gt 0 ]; do
    if [[ "${1,,}" =~ ^-+sctipt$ ]] && [ "$#" -gt 1 ]; then
      [ -n "$2" ] || fail "-sctipt is followed by an empty path; it takes a console script" 2
      script=$2
      shift 2
      continue
    fi
    passed+=("$1")
    shift
  done
}

# The caller's script: a path from the working folder (or from the root),
# which the script hands the shell whatever it holds; else a name the shell
# finds as the console finds any script (the exact name first, in its working
# folder, the build tree, and then in the program folder, base and
# base/scripts; docs/running.md), given on its command line, which cannot
# carry a dash, a blank or a tab, nor more than 255 bytes. Either way the
# file is the one the console looks for: the name with ".cfg" added when its
# last part holds no "." (a file of the name as given, without it, would not
# run: the console would run another of the name with ".cfg", or none).
# The kind of an entry that is no file, in the file layer's words, in $kind
# (empty for a file).
entry_kind() {
  local test
  kind=
  for test in "d a folder" "p a named pipe" "c a character device" "b a block device" "S a socket"; do
    [ -n "$kind" ] || ! test -"${test%% *}" "$1" || kind=${test#* }
  done
  [[ -n "$kind" || ! -L "$1" || "$(stat -L -- "$1" 2>&1)" != *"levels of symbolic links"* ]] ||
    kind="a loop of symbolic links"
  [[ -n "$kind" || -e "$1" ]] || kind="a symbolic link to nothing"
}
# Whether there is an entry (a link to nothing too) at $1.
entry_there() { [ -e "$1" ] || [ -L "$1" ]; }
# The length of $1 in bytes (the shell's command line counts them), in $bytes.
byte_length() {
  local LC_ALL=C
  bytes=${#1}
}
# The first folder on the way to $1 that exists and that this user cannot
# search (look into), in $blocked (empty: none): what is beyond it cannot be
# looked at, there or not.
blocked_folder() {
  local path=$1 folder=
  blocked=
  [[ "$path" == /* ]] || path=$PWD/$path
  while [[ "$path" == */* ]]; do
    folder+=${path%%/*}/
    path=${path#*/}
    [ -d "$folder" ] || return 0
    [ -x "$folder" ] || {
      blocked=$folder
      return 0
    }
  done
}
# This user, for a message: the name and the number ("nobody (65534)"), or
# the number alone when it has no name.
user_name() {
  local name number
  number=$(id -u)
  name=$(id -un 2>/dev/null) || name=
  if [ -n "$name" ] && [ "$name" != "$number" ]; then echo "$name ($number)"; else echo "$number"; fi
}
# Finds the caller's script ($script): a file from the working folder in
# $script_file, or else (empty $script_file) a name for the shell to find. A name with
# a line end is none a console script can have (the console takes a script,
# and names it in its lines, a line at a time).
find_script() {
  local named candidate given
  script_file=
  if [[ "$script" == *[$'\n\r']* ]]; then
    local shown=${script//$'\n'/\\n} rename="the file" entry=$script
    shown=${shown//$'\r'/\\r}
    [[ "$entry" == /* ]] || entry=$caller/$entry
    # The line end in a folder's name on the way, or in the name of a folder.
    if [[ "${script##*/}" != *[$'\n\r']* ]]; then
      rename="the folder"
    else
      entry_kind "$entry"
      [ -z "$kind" ] || [ "$kind" = "a symbolic link to nothing" ] || fail "the script '$shown' is $kind, not a console script"
    fi
    fail "the script '$shown' has a line end in its name, which no console script's name can hold (the console reads and names a script a line at a time); rename $rename" 2
  fi
  if [ -n "$script" ]; then
    named=$script
    [[ "${script##*/}" == *.* ]] || named=$script.cfg
    candidate=$named given=$script
    [[ "$script" == /* ]] || candidate=$caller/$named given=$caller/$script
    if entry_there "$candidate"; then
      entry_kind "$candidate"
      [ -z "$kind" ] || fail "the script '$script' is $kind ($candidate), not a console script"
      [ -r "$candidate" ] || fail "the script '$script' ($candidate) is a file that cannot be read"
      script_file=$candidate
    elif [ "$named" != "$script" ] && entry_there "$given"; then
      entry_kind "$given"
      [ -z "$kind" ] || fail "the script '$script' is $kind ($given), not a console script"
      fail "the script '$script' ($given) is not one the shell runs: the console adds \".cfg\" to a name without a \".\", and there is no $candidate (it would run a script '${named##*/}' of the shell's own folders, or none); name the file with a \".\", as $candidate" 2
    elif blocked_folder "$candidate" && [ -n "$blocked" ]; then
      fail "the script '$script' ($candidate) cannot be looked at: the folder ${blocked%/} cannot be searched by the user $(user_name) (permission denied)"
    elif [[ "$script" == /* ]]; then
      fail "there is no script '$script'"
    else
      byte_length "$script"
      [[ "$script" != *[-$' \t']* && "$bytes" -le 255 ]] ||
        fail "there is no script '$script' in the working folder $caller, and the shell, which would look for it in its own folders, cannot be given that name: its command line splits words at every dash, blank and tab, and takes at most 255 bytes" 2
    fi
  fi
}
