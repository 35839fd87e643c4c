#!/usr/bin/env python3
"""The man page and kvlhost --help must name the same options and recipes:
every option and recipe of the help has its entry in the page's OPTIONS or
RECIPES section, and the page documents none that kvlhost lacks. With
--format, the page must instead format without a warning under groff, man's
formatter (exit status 77, skipped, where groff is missing).
Arguments: [--format] KVLHOST MANPAGE. Exit status 1 on a difference."""
import re
import shutil
import subprocess
import sys

if sys.argv[1] == "--format":
    if not shutil.which("groff"):
        print("skipped: groff not found")
        sys.exit(77)
    rendered = subprocess.run(["groff", "-man", "-ww", "-z", sys.argv[3]], capture_output=True, text=True)
    print(rendered.stderr.strip() or "formats without a warning")
    sys.exit(1 if rendered.returncode != 0 or rendered.stderr.strip() else 0)

host, page_path = sys.argv[1], sys.argv[2]
help_text = subprocess.run([host, "--help"], capture_output=True, text=True).stderr
help_options = set(re.findall(r"^  (?:-h, )?(--[a-z0-9-]+)", help_text, re.M))
help_options.add("-h")
help_recipes = set(re.findall(r"^recipe: kvlhost (\S+)", help_text, re.M))

page = open(page_path, encoding="utf-8").read()


def section(name):
    match = re.search(r"^\.SH " + name + r"\n(.*?)(?=^\.SH )", page, re.M | re.S)
    return match.group(1) if match else ""


def tagged_words(text):
    # The first word of each .TP entry's tag line, roff escapes removed.
    words = set()
    for tag in re.findall(r"^\.TP\n(.*)$", text, re.M):
        tag = re.sub(r"^\.[A-Z]+ ", "", tag).replace("\\-", "-").replace('"', "")
        tag = re.sub(r"\\f[BIRP]", " ", tag).strip()
        words.add(tag.split()[0].rstrip(","))
        if tag.startswith("-h"):
            words.add("--help")
    return words


page_options = tagged_words(section("OPTIONS"))
page_recipes = tagged_words(section("RECIPES"))
problems = []
for kind, in_help, in_page in (("option", help_options, page_options), ("recipe", help_recipes, page_recipes)):
    problems += [f"{kind} {name} is in --help but not in the man page" for name in sorted(in_help - in_page)]
    problems += [f"{kind} {name} is in the man page but not in --help" for name in sorted(in_page - in_help)]
if len(help_recipes) < 1 or len(help_options) < 2:
    problems.append("kvlhost --help named no recipes or options: " + help_text[:200])

for problem in problems:
    print(problem)
print(f"{len(help_options)} options and {len(help_recipes)} recipes compared, {len(problems)} problems")
sys.exit(1 if problems else 0)
