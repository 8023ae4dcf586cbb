"""Writes the distribution's METADATA and entry_points.txt, as pip writes
them, from pyproject.toml, where they are declared once for pip and for
CMake's build tree and packages alike.

  dist_info.py PYPROJECT VERSION SUMMARY DIRECTORY
"""
import os
import re
import sys

try:
    import tomllib
except ImportError:  # before Python 3.11
    tomllib = None


def parse(text):
    """pyproject.toml: with tomllib where there is one, else the subset that
    this project's file uses (tables, strings, arrays of strings, inline
    tables of strings)."""
    if tomllib is not None:
        return tomllib.loads(text)
    data, table, pending = {}, None, ""
    for line in text.splitlines():
        line = pending + line.split(" #")[0].strip()
        if not line or line.startswith("#"):
            continue
        # An array over several lines is read as one.
        pending = line + " " if "[" in line and "=" in line and "]" not in line else ""
        if pending:
            continue
        header = re.fullmatch(r"\[(.*)\]", line)
        if header:
            table = data
            for key in re.findall(r'"[^"]*"|[^.]+', header.group(1)):
                table = table.setdefault(key.strip('"'), {})
            continue
        key, value = (part.strip() for part in line.split("=", 1))
        if value.startswith("{"):
            table[key] = dict(re.findall(r'(\w+)\s*=\s*"([^"]*)"', value))
        elif value.startswith("["):
            table[key] = re.findall(r'"([^"]*)"', value)
        else:
            table[key] = value.strip('"')
    return data


def main(pyproject, version, summary, directory):
    with open(pyproject, encoding="utf-8") as f:
        project = parse(f.read())["project"]
    lines = ["Metadata-Version: 2.1", "Name: " + project["name"], "Version: " + version,
             "Summary: " + summary, "License: " + project["license"]["text"],
             "Requires-Python: " + project["requires-python"]]
    lines += ["Classifier: " + c for c in project.get("classifiers", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append("Provides-Extra: " + extra)
        lines += ['Requires-Dist: %s; extra == "%s"' % (r, extra) for r in requirements]
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "METADATA"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    groups = project.get("entry-points", {})
    with open(os.path.join(directory, "entry_points.txt"), "w", encoding="utf-8") as f:
        f.write("".join("[%s]\n%s\n" % (group, "".join("%s = %s\n" % kv for kv in points.items()))
                        for group, points in groups.items()))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
