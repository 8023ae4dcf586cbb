#!/usr/bin/env bash
# The README's first command as a newcomer runs it: in a fresh clone, with
# GoogleTest (and Google Benchmark) hidden in a mount namespace of its own,
# so that the tool builds from CMake, the compiler and Ninja alone. There,
# the developers' workflow must refuse to run without tests, naming the
# package, while the release workflow passes, its test step saying that
# the tests were left out. The clone holds what is committed; the README's
# command installs what it needs.
#
#   tests/setup/newcomer.sh SOURCE_DIR WORK_DIR
set -euo pipefail
# shellcheck source=tests/support/outside.sh
. "$(dirname "$0")/../support/outside.sh"
enter "$1" "$2"

newcomer() {
  log "the README's first command in a fresh clone, without GoogleTest"
  local tmp=$work cmd as_root=()
  cmd=$(readme_command 1)
  rm -rf "$tmp"
  mkdir -p "$tmp"
  git clone -q --no-checkout . "$tmp/zolva"
  git -C "$tmp/zolva" checkout -q --detach "$(git rev-parse HEAD)"
  [ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "note: uncommitted changes are not in the clone, which is at $(git rev-parse --short HEAD)"
  [ "$(id -u)" = 0 ] || as_root=(--map-root-user)
  # The capability itself, tried as the leg uses it: where it fails (in a
  # chroot / is no mount point, and a container may forbid mounts) the part
  # without GoogleTest is a skip with the system's reason, and the tool's
  # build from the README's command is still checked.
  mkdir "$tmp/probe"
  if ! why=$(unshare "${as_root[@]}" --mount --propagation private \
    mount -t tmpfs -o size=64k tmpfs "$tmp/probe" 2>&1); then
    (newcomer_tool "$tmp" "$cmd")
    log "skipped: the README's commands without GoogleTest: no private mount namespace with a tmpfs here: $why"
    rm -rf "$tmp"
    return 0
  fi
  unshare "${as_root[@]}" --mount --propagation private \
    bash -c "set -euo pipefail; $(declare -f newcomer_unseen newcomer_tool); newcomer_unseen \"\$@\"" \
    newcomer "$tmp" "$cmd"
  rm -rf "$tmp"
}

# Runs the command in the clone $1/zolva: the tool must build and run.
newcomer_tool() { # TMP COMMAND
  local tmp=$1 cmd=$2
  cd "$tmp/zolva"
  printf '$ %s\n' "$cmd"
  bash -ec "$cmd" 2>&1 | tee "$tmp/tool.log"
  grep -q 'zolva [0-9.]* - ' "$tmp/tool.log" || { echo "the tool printed no banner"; return 1; }
}

# Runs in the private mount namespace: hides the frameworks, then runs the
# command in the clone $1/zolva and the workflows there.
newcomer_unseen() { # TMP COMMAND
  local tmp=$1 cmd=$2 d f out hidden=()
  # Directories under a tmpfs each; the archives, which share their
  # directory with every other library, under an empty file each.
  : >"$tmp/empty"
  for d in /usr/src/googletest /usr/include/gtest /usr/include/gmock /usr/lib/*/cmake/GTest \
           /usr/include/benchmark /usr/lib/*/cmake/benchmark; do
    if [ -d "$d" ]; then mount -t tmpfs -o size=64k,mode=755 tmpfs "$d"; hidden+=("$d"); fi
  done
  for f in /usr/lib/*/libgtest*.a /usr/lib/*/libgmock*.a; do
    if [ -f "$f" ]; then mount --bind "$tmp/empty" "$f"; hidden+=("$f"); fi
  done
  echo "hidden: ${hidden[*]}"
  for f in /usr/src/googletest/CMakeLists.txt /usr/include/gtest/gtest.h \
           /usr/lib/*/cmake/GTest/GTestConfig.cmake; do
    [ ! -e "$f" ] || { echo "GoogleTest is still visible: $f"; return 1; }
  done
  for f in /usr/lib/*/libgtest*.a; do
    [ ! -s "$f" ] || { echo "GoogleTest is still visible: $f"; return 1; }
  done

  newcomer_tool "$tmp" "$cmd"
  grep -F 'libgtest-dev' "$tmp/tool.log" | grep -qF -- '-DZOLVA_BUILD_TESTS=OFF' ||
    { echo "no note naming libgtest-dev and -DZOLVA_BUILD_TESTS=OFF"; return 1; }
  [ ! -e build/release/bin/tool_test ] || { echo "tests were built without GoogleTest"; return 1; }
  echo "the tool built and ran; no test was built"

  if ! out=$(cmake --workflow --preset release 2>&1); then
    printf '%s\n' "$out"
    echo "the release workflow failed without GoogleTest"
    return 1
  fi
  sed -n '/Test project/,$p' <<<"$out"
  grep -qF 'tests left out: no GoogleTest, install the Debian package libgtest-dev' <<<"$out" ||
    { printf '%s\n' "$out"; echo "the release workflow's test step did not say that the tests were left out"; return 1; }
  echo "the release workflow passed, saying that the tests were left out"

  if out=$(cmake --workflow --preset debug 2>&1); then
    printf '%s\n' "$out"
    echo "the debug workflow passed without GoogleTest"
    return 1
  fi
  grep -qF 'libgtest-dev' <<<"$out" || { printf '%s\n' "$out"; return 1; }
  sed -n '/CMake Error/,$p' <<<"$out"
  echo "the debug workflow refused, naming the package"
}

newcomer
