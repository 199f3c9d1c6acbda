#!/usr/bin/env python3
"""Lists the single-line faults that scripts/mutate.sh plants, one a line:

    FILE<TAB>LINE<TAB>KIND<TAB>MUTATED LINE

in an order shuffled by --seed, so that a run cut short by its time budget still samples the whole
room, and the same seed gives the same sample. A removed line is an empty MUTATED LINE.

C and C++ files get operator swaps, constants nudged by one, calls removed and conditions negated,
in their code only (never in comments, strings, characters or preprocessor lines). Binary
operators are recognised by the blanks around them, which clang-format puts there and never
around template brackets, pointers or unary signs. A named constant (an upper-case name such as
ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY or GTK_ALIGN_END) becomes a sibling, another name of the same
family that the same files use, and one flag of an `A | B` is dropped: the wrong enum or flag
handed to a protocol or a toolkit.

Other files (CMake, desktop entries, XML, man pages, shell, the setup program's script) get their
numbers nudged, true and false swapped, and their install rules, keys, elements and macro lines
removed. A field takes the value that the same key or attribute has elsewhere in the same files
(a desktop entry's Name its Comment's, an option's arg another option's), and a registry line of
the setup program the other hive or another value name. Lines with a tab are left alone: the
output is tab-separated.
"""

import argparse
import random
import re
import sys

CODE_SUFFIXES = (".c", ".cpp", ".h")

SWAPS = [
    (" <= ", " < "),
    (" >= ", " > "),
    (" < ", " <= "),
    (" > ", " >= "),
    (" == ", " != "),
    (" != ", " == "),
    (" && ", " || "),
    (" || ", " && "),
    (" + ", " - "),
    (" - ", " + "),
    (" * ", " / "),
    (" / ", " * "),
    (" % ", " / "),
    (" += ", " -= "),
    (" -= ", " += "),
]

NUMBER = re.compile(
    r"(?<![\w.])(0[xX][0-9a-fA-F]+|(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)([uUlLfF]*)(?![\w.])"
)
# In other files a number may follow letters: man6, 32x32, $0.
TEXT_NUMBER = re.compile(r"(?<![\d.])(\d+(?:\.\d+)?)(?!\d)")
WORD_BOOL = re.compile(r"\b(true|false)\b")
CALL_STATEMENT = re.compile(r"^\s*(?:[A-Za-z_][\w]*\s*(?:\.|->|::)\s*)*[A-Za-z_]\w*\s*\(.*\)\s*;\s*$")
NOT_A_CALL = re.compile(r"^\s*(return|delete|throw|case|goto|using|typedef)\b")
CONDITION = re.compile(r"\b(if|while)\s*\(")
# A named constant: upper-case words joined by underscores. Its family is the name without its last
# word, of two words at least: WL_OUTPUT_TRANSFORM_90 is of WL_OUTPUT_TRANSFORM, while GL_RGBA8 is
# of no family, since every GL name would be of "GL".
NAMED_CONSTANT = re.compile(r"(?<![\w.])([A-Z][A-Z0-9]*(?:_[A-Z0-9]+){2,})(?![\w])")
FLAG_PAIR = re.compile(r"(?<![\w.])([A-Z][A-Z0-9_]+) \| ([A-Z][A-Z0-9_]+)(?![\w])")
# key=value of a desktop entry or an INI file, and attr="value" of an XML element.
ENTRY_FIELD = re.compile(r"^([A-Za-z][\w-]*(?:\[[\w@.-]+\])?)=(.+)$")
XML_ATTRIBUTE = re.compile(r"\b([A-Za-z][\w-]*)=\"([^\"]*)\"")
REGISTRY_LINE = re.compile(r"^\s*(?:(?:Write|Read|Delete)Reg|EnumReg)\w*")
HIVES = {"HKCU": "HKLM", "HKLM": "HKCU"}
QUOTED = re.compile(r"\"([^\"]*)\"")


def nudge(literal):
    """The literal made one larger in its last digit: 7 -> 8, 0x1f -> 0x20, 0.25f -> 0.26f."""
    if literal[:2].lower() == "0x":
        return "0x%x" % (int(literal, 16) + 1)
    mantissa, exponent = re.match(r"([^eE]*)(.*)", literal).groups()
    digits = list(mantissa)
    # Add one to the last digit, carrying to the left; a carry out of the first adds a digit.
    i = len(digits) - 1
    while i >= 0:
        if digits[i] == ".":
            i -= 1
        elif digits[i] == "9":
            digits[i] = "0"
            i -= 1
        else:
            digits[i] = str(int(digits[i]) + 1)
            break
    else:
        digits.insert(0, "1")
    return "".join(digits) + exponent


def mask_code(line, in_block):
    """The line with comments, strings and characters blanked out, and whether a block comment is
    still open at its end. Blanking keeps every column, so a match maps back onto the line."""
    out = []
    i = 0
    n = len(line)
    while i < n:
        if in_block:
            end = line.find("*/", i)
            if end < 0:
                out.append(" " * (n - i))
                return "".join(out), True
            out.append(" " * (end + 2 - i))
            i = end + 2
            in_block = False
            continue
        c = line[i]
        if line.startswith("//", i):
            out.append(" " * (n - i))
            break
        if line.startswith("/*", i):
            in_block = True
            continue
        if c in "\"'":
            j = i + 1
            while j < n and line[j] != c:
                j += 2 if line[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out), in_block


def family(name):
    return name.rsplit("_", 1)[0]


def sibling(name, families):
    """Another name of the family of `name` that the files use, or None: the next one in order,
    so that the same files always give the same fault."""
    names = families.get(family(name), [])
    if len(names) < 2:
        return None
    return names[(names.index(name) + 1) % len(names)]


def code_mutants(line, code, families):
    """Mutants of one line of C or C++ whose code (comments and literals blanked) is `code`;
    `families` maps each named constant's family to the names of it that the files use."""
    found = []
    for m in NAMED_CONSTANT.finditer(code):
        other = sibling(m.group(1), families)
        if other:
            found.append(("enum", line[: m.start(1)] + other + line[m.end(1) :]))
    for m in FLAG_PAIR.finditer(code):
        found.append(("flag dropped", line[: m.start()] + m.group(1) + line[m.end() :]))
        found.append(("flag dropped", line[: m.start()] + m.group(2) + line[m.end() :]))
    for old, new in SWAPS:
        start = 0
        while (at := code.find(old, start)) >= 0:
            # " < " inside " <= " is not a match of " < ": the swaps list the longer ones first.
            if not (old in (" < ", " > ") and code.startswith("=", at + 2)):
                found.append(("operator", line[:at] + new + line[at + len(old) :]))
            start = at + 1
    for m in NUMBER.finditer(code):
        found.append(("constant", line[: m.start(1)] + nudge(m.group(1)) + line[m.end(1) :]))
    for m in WORD_BOOL.finditer(code):
        flipped = "false" if m.group(1) == "true" else "true"
        found.append(("constant", line[: m.start()] + flipped + line[m.end() :]))
    for m in CONDITION.finditer(code):
        open_at = m.end() - 1
        depth = 0
        for j in range(open_at, len(code)):
            depth += {"(": 1, ")": -1}.get(code[j], 0)
            if depth == 0:
                inner = line[open_at + 1 : j]
                found.append(("condition", line[: open_at + 1] + "!(" + inner + ")" + line[j:]))
                break
    if CALL_STATEMENT.match(code) and not NOT_A_CALL.match(code) and "=" not in code.split("(")[0]:
        found.append(("call removed", ""))
    return found


def text_mutants(path, line, values):
    """Mutants of one line of a CMake, desktop, XML, man page, shell or setup script file;
    `values` maps each field's key (a desktop key, an XML attribute, a registry line's position)
    to the values it has in the files."""
    found = []
    stripped = line.strip()
    if not stripped or stripped.startswith(("#", ";")):
        return found
    for key, value, start, end in fields_of(line):
        for other in values.get(key, []):
            if other != value:
                found.append(("field", line[:start] + other + line[end:]))
                break
        else:
            if key[0] == "entry" and len(values) > 1:
                # A key whose value is the same everywhere takes another key's value.
                others = sorted(v for k, vs in values.items() if k[0] == "entry" for v in vs)
                other = next((v for v in others if v != value), None)
                if other is not None:
                    found.append(("field", line[:start] + other + line[end:]))
    if REGISTRY_LINE.match(line):
        for hive, other in HIVES.items():
            at = line.find(" " + hive + " ")
            if at >= 0:
                found.append(("registry", line[: at + 1] + other + line[at + 1 + len(hive) :]))
    for m in TEXT_NUMBER.finditer(line):
        found.append(("constant", line[: m.start(1)] + nudge(m.group(1)) + line[m.end(1) :]))
    for m in WORD_BOOL.finditer(line):
        flipped = "false" if m.group(1) == "true" else "true"
        found.append(("constant", line[: m.start()] + flipped + line[m.end() :]))
    removable = (
        re.match(r"\s*install\(.*\)\s*$", line)
        or re.match(r"[A-Za-z][\w-]*=", line)  # a desktop entry's key
        or re.match(r"\s*<[A-Za-z][^>]*/>\s*$", line)  # a one-line XML element
        or re.match(r"\.[A-Z]{1,2}\b", line)  # a man page macro
        or re.match(r"\s*exec\b", line)
        or REGISTRY_LINE.match(line)
    )
    if removable:
        found.append(("line removed", ""))
    return found


def fields_of(line):
    """The fields of one line of a text file: (key, value, start, end), the value being
    line[start:end]. A registry line's quoted arguments are keyed by the command and position."""
    if REGISTRY_LINE.match(line):
        command = line.split()[0]
        for position, m in enumerate(QUOTED.finditer(line)):
            yield ("registry", command, position), m.group(1), m.start(1), m.end(1)
        return
    m = ENTRY_FIELD.match(line)
    if m and not line.lstrip().startswith("<"):
        yield ("entry", m.group(1)), m.group(2), m.start(2), m.end(2)
        return
    for m in XML_ATTRIBUTE.finditer(line):
        yield ("attribute", m.group(1)), m.group(2), m.start(2), m.end(2)


def read_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    if b"\0" in data:
        return None  # a binary file has no lines to mutate
    return data.decode("utf-8", errors="surrogateescape").split("\n")


def vocabulary(paths):
    """What the faults draw their replacements from: the named constants of the code files by
    family, and the values of each field of the other files, both in a fixed order."""
    families, values = {}, {}
    for path in paths:
        lines = read_lines(path)
        if lines is None:
            continue
        in_block = False
        for line in lines:
            if path.endswith(CODE_SUFFIXES):
                code, in_block = mask_code(line, in_block)
                if code.lstrip().startswith("#"):
                    continue
                for m in NAMED_CONSTANT.finditer(code):
                    families.setdefault(family(m.group(1)), set()).add(m.group(1))
            else:
                for key, value, _, _ in fields_of(line):
                    values.setdefault(key, set()).add(value)
    return ({k: sorted(v) for k, v in families.items()}, {k: sorted(v) for k, v in values.items()})


def mutants_of(path, families, values):
    lines = read_lines(path)
    if lines is None:
        return
    code_file = path.endswith(CODE_SUFFIXES)
    in_block = False
    for number, line in enumerate(lines, start=1):
        if "\t" in line:
            continue
        if code_file:
            code, in_block = mask_code(line, in_block)
            if code.lstrip().startswith("#"):
                continue
            found = code_mutants(line, code, families)
        else:
            found = text_mutants(path, line, values)
        seen = set()
        for kind, mutated in found:
            if mutated != line and mutated not in seen:
                seen.add(mutated)
                yield path, number, kind, mutated


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    families, values = vocabulary(args.files)
    found = [m for path in args.files for m in mutants_of(path, families, values)]
    random.Random(args.seed).shuffle(found)
    for path, number, kind, mutated in found:
        sys.stdout.write(f"{path}\t{number}\t{kind}\t{mutated}\n")


if __name__ == "__main__":
    main()
