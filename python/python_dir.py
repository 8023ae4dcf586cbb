"""Prints where the zolva package goes under an install prefix, relative to it.

  python_dir.py PREFIX

The answer is the directory under that prefix which this Python reads at
start-up: the user site directory for ~/.local, the site directories for the
others (on Debian /usr/local/lib/python3.X/dist-packages, and
lib/python3/dist-packages for /usr), and for a virtual environment made by
this Python the site-packages directory that its interpreter reads.
sysconfig's own answer is not used first elsewhere, since Debian's default scheme puts "local/" under any prefix. A prefix
this Python does not read gets sysconfig's posix_prefix directory, and a note
that PYTHONPATH must name it.
"""
import os
import site
import sys
import sysconfig


def python_dir(prefix):
    prefix = os.path.abspath(prefix)
    path = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    if os.path.isfile(os.path.join(prefix, "pyvenv.cfg")):
        return os.path.relpath(path, prefix), True
    read = [site.getusersitepackages(), *site.getsitepackages()]
    under = []
    for d in read:
        rel = os.path.relpath(os.path.abspath(d), prefix)
        if rel != os.pardir and not rel.startswith(os.pardir + os.sep) and not os.path.isabs(rel):
            under.append(rel)
    if under:
        # The nearest: for /usr this passes over /usr/local's directory.
        return min(under, key=lambda rel: len(rel.split(os.sep))), True
    return os.path.relpath(path, prefix), False


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    rel, read = python_dir(argv[1])
    if not read:
        sys.stderr.write(
            "%s does not read %s: put it on PYTHONPATH to import zolva\n"
            % (sys.executable, os.path.join(argv[1], rel))
        )
    print(rel.replace(os.sep, "/"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
