"""Lets the venv VENV (made without --system-site-packages) see the system
Python's packages, all but any zolva: a directory VENV.system of links to
every entry of the system's site directories but zolva's, on the venv's
path through a .pth file, after the venv's own directory. A decoy zolva
among the system's entries shows that none gets through.

  system_packages.py VENV
"""
import os
import site
import sys
import sysconfig


def zolvas(name):
    return name.split("-")[0].split(".")[0] in ("zolva", "_zolva")


def main(venv):
    farm = venv + ".system"
    decoy = venv + ".decoy"
    os.makedirs(os.path.join(decoy, "zolva"))
    with open(os.path.join(decoy, "zolva", "__init__.py"), "w") as f:
        f.write('raise ImportError("the system\'s zolva, which the venv must not see")\n')
    os.mkdir(os.path.join(decoy, "zolva-0.dist-info"))
    os.mkdir(farm)
    for d in [decoy, *site.getsitepackages()]:
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            link = os.path.join(farm, name)
            if not zolvas(name) and not os.path.lexists(link) and not name.endswith(".pth"):
                os.symlink(os.path.join(d, name), link)
    purelib = sysconfig.get_path("purelib", "posix_prefix", vars={"base": venv, "platbase": venv})
    with open(os.path.join(purelib, "system-packages.pth"), "w") as f:
        f.write(farm + "\n")
    print("%s: the system's packages but zolva, through %s" % (venv, farm))


if __name__ == "__main__":
    main(sys.argv[1])
