# shellcheck shell=bash
# Sourced by the tests that install the project's Debian packages with dpkg:
# never into this machine's root, but into a throwaway copy of it, an
# overlay of / whose upper layer is a tmpfs, in a mount namespace of its own.
# What is written there goes with the namespace. A script that uses it runs
# in three parts, told apart by its first argument:
#
#   SCRIPT ARG...                 throwaway_unshare SCRIPT ARG... (the namespace)
#   SCRIPT --inside TMP ARG...    throwaway_mount TMP ..., then chroot TMP/root
#   SCRIPT --chrooted ...         throwaway_check, then the checks
#
# Exit 77 where the machine cannot make the overlay (no user or mount
# namespace, no overlayfs): a capability, not a failure.

# Runs `SCRIPT --inside TMP ARG...` in a private mount namespace (as root in
# a user namespace of its own where this is not root), TMP a new directory
# that is removed afterwards. Returns SCRIPT's status.
throwaway_unshare() { # SCRIPT ARG...
  local script=$1 tmp rc=0 as_root=()
  shift
  [ "$(id -u)" = 0 ] || as_root=(--map-root-user)
  # The mounts go with the namespace; their directories here, afterwards.
  tmp=$(mktemp -d)
  unshare "${as_root[@]}" --mount --propagation private "$script" --inside "$tmp" "$@" || rc=$?
  rm -rf "$tmp"
  return "$rc"
}

# Makes TMP/root the throwaway root: an overlay of / over a tmpfs of SIZE
# (mount's size=, e.g. 512m), its upper layer TMP/layer/upper. DEVICES
# "null": a /dev of its own with the null device alone; "host": this
# machine's /dev and /proc, for what needs more (pip, pytest, /dev/full).
# Marked with /THROWAWAY, which throwaway_check looks for.
throwaway_mount() { # TMP SIZE DEVICES
  local tmp=$1 size=$2 devices=$3 root=$1/root why
  mkdir "$root" "$tmp/layer"
  if ! why=$(mount -t tmpfs -o "size=$size" tmpfs "$tmp/layer" 2>&1 &&
    mkdir "$tmp/layer/upper" "$tmp/layer/work" &&
    mount -t overlay overlay -o "lowerdir=/,upperdir=$tmp/layer/upper,workdir=$tmp/layer/work" "$root" 2>&1); then
    echo "SKIP: no overlay of / here: $why"
    exit 77
  fi
  if [ "$devices" = host ]; then
    mount --rbind /dev "$root/dev"
    mount --rbind /proc "$root/proc"
  else
    mount -t tmpfs -o size=1m tmpfs "$root/dev"
    : >"$root/dev/null"
    mount --bind /dev/null "$root/dev/null"
  fi
  : >"$root/THROWAWAY"
}

# In the chroot: the checks refuse to run anywhere else.
throwaway_check() {
  [ -e /THROWAWAY ] || { echo "not in the throwaway root"; exit 1; }
}
