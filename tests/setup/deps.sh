#!/usr/bin/env bash
# .ci/deps itself: every group alone, and all of them in either order,
# resolved as on a machine with nothing installed (a conflict between
# groups fails here, not on a newcomer's machine); a plan that would remove
# an installed package stops it with nothing installed; an unknown group
# fails in every mode.
#
#   tests/setup/deps.sh SOURCE_DIR
set -euo pipefail
# shellcheck source=tests/support/outside.sh
. "$(dirname "$0")/../support/outside.sh"
enter "$1"

deps_against_a_plan() { # PLAN EXPECTED
  local tmp got
  tmp=$(mktemp -d)
  printf '#!/bin/sh\nexit 1\n' >"$tmp/dpkg-query"
  printf '#!/bin/sh\necho 0\n' >"$tmp/id"
  cat >"$tmp/apt-get" <<EOF
#!/bin/sh
case " \$* " in
  *" -s "*) printf '%s\\n' "$1" ;;
  *" install "*) echo "\$*" >"$tmp/ran" ;;
esac
EOF
  chmod +x "$tmp"/*
  got=$(PATH="$tmp:$PATH" .ci/deps aarch64 2>&1) || true
  [ ! -e "$tmp/ran" ] || got=$(cat "$tmp/ran")
  rm -rf "$tmp"
  [ "$(tail -n 1 <<<"$got")" = "$2" ] || { printf '%s\n' "$got"; echo ".ci/deps: expected: $2"; return 1; }
  echo ".ci/deps against a plan: $2"
}

# An unknown group, alone or after a known one, in each mode.
unknown_groups_fail() {
  local mode groups rc
  for mode in "" -l -f; do
    for groups in nosuch "tool nosuch"; do
      read -r -a groups <<<"$groups"
      rc=0
      .ci/deps ${mode:+"$mode"} "${groups[@]}" >/dev/null 2>&1 || rc=$?
      [ "$rc" = 2 ] || { echo ".ci/deps $mode ${groups[*]}: exit $rc, not 2"; return 1; }
    done
  done
  echo ".ci/deps refuses an unknown group in every mode"
}

log "package groups on a fresh system"
mapfile -t groups < <(.ci/deps -g)
.ci/deps -f "${groups[@]}"
deps_against_a_plan "Remv gcc-multilib [4:12.2.0-3]
Remv g++-multilib [4:12.2.0-3]
Inst qemu-user (1:7.2+dfsg-7)" \
  ".ci/deps aarch64: stopped, nothing installed: apt would remove the installed packages gcc-multilib g++-multilib"
deps_against_a_plan "Inst qemu-user (1:7.2+dfsg-7)" \
  "install -y -q --no-install-recommends qemu-user g++-aarch64-linux-gnu"
unknown_groups_fail
