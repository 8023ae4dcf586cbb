# shellcheck shell=bash
# Sourced by the tests that work on the project from outside a build tree:
# the Debian packages, the Windows ZIPs, a newcomer's fresh clone and the
# package groups. Each runs with the source tree as its working directory.
#
# Under CI=true, as CI services set it, a missing tool, package or artefact
# fails the test, naming it (need_or_skip); elsewhere that part is skipped
# with a note. A capability that the machine lacks (a tmpfs mount) is a
# skip everywhere.

# The scripts' opening: `enter SOURCE_DIR WORK_DIR` sets `work` to the work
# directory as an absolute path and makes the source tree the working one.
enter() { # SOURCE_DIR [WORK_DIR]
  # shellcheck disable=SC2034 # read by the scripts that source this
  work=$(realpath -m "${2-.}")
  cd "$1" || exit
}

log() { printf '\n=== %s (%s)\n' "$*" "$(date -u +%H:%M:%S)"; }

# Called where WHAT is missing: under CI the test fails, for it must not
# pass by leaving out its work; elsewhere a note, and the caller skips.
need_or_skip() { # WHAT MESSAGE
  if [ "${CI:-}" = true ]; then
    log "FAILED: $1 is missing under CI: $2"
    exit 1
  fi
  log "skipped: $1 is missing: $2"
}

# The version that project() sets, as CMake read it into a configured build.
build_version() { # BUILD_DIR
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# The commands of the README's set-up section, by number, as they are
# written there, so that the README cannot drift from what works.
readme_command() { # N
  awk -v n="$1" '
    /^## / { setup = ($0 == "## Set-up on a fresh machine") }
    setup && /^```/ { if (block) exit; block = 1; next }
    block && NF && !/^#/ && ++i == n { print; found = 1; exit }
    END { exit !found }' README.md
}

# numcodecs' entry point of an installed zolva, as a process that has not
# imported zolva sees it; with numcodecs at hand, the codec it resolves.
python_finds_codec() { # PYTHONPATH PYTHON
  local found
  found=$(cd / && PYTHONPATH=$1 "$2" -c 'import importlib.metadata as m, sys
e, = m.distribution("zolva").entry_points.select(group="numcodecs.codecs")
print(e.name, e.value)
try:
    import numcodecs
except ImportError:
    sys.exit()
assert "zolva" not in sys.modules
print(type(numcodecs.get_codec({"id": "zolva", "format": 1})).__module__)')
  echo "numcodecs' entry point: $found"
  case $found in
    "zolva zolva.numcodecs:Zolva" | "zolva zolva.numcodecs:Zolva"$'\n'zolva.numcodecs) ;;
    *) echo "not zolva's entry point and codec"; return 1 ;;
  esac
}
