# shellcheck shell=bash
# The opening that the bench scripts share, sourced after their `set`: the
# usage text read from the script's own header, and the checks that what it
# runs is there, each failing with the Debian package or build to make.

# The header's usage block, from its "#   bench/NAME" line to the end of the
# comment, on standard error; exits 1.
usage() {
  awk '/^#   bench\// { shown = 1 } shown && !/^#/ { exit }
       shown { sub(/^# ?/, ""); print }' "$0" >&2
  exit 1
}

# Each BINARY is an executable, else the build to make and the options
# (HINT) that name another.
need_binaries() { # HINT BINARY...
  local hint=$1 b
  shift
  for b in "$@"; do
    [ -x "$b" ] || { echo "no binary at $b (build the release preset, or $hint)" >&2; exit 1; }
  done
}

# COMMAND (a name on PATH, or a path) is there, else the Debian PACKAGE.
need_command() { # COMMAND PACKAGE
  command -v "$1" >/dev/null || { echo "$1 is missing (Debian package $2)" >&2; exit 1; }
}
