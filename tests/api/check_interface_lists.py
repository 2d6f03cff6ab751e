#!/usr/bin/python3
"""Checks that every list of the interfaces' operations follows the C++ interfaces.

The abstract classes include/Tavelin/ITVL*.h are the one description of each
interface: its operations, their slot order and their argument types. Three other
lists must follow them exactly, slot by slot:

- the C procedure tables (TavelinProcTables.h): the same names, order and types;
- the token list that builds the tables and registries (src/api/interface_list.h):
  the same interfaces, and the same operation names in the same order;
- the ctypes tables of the Python package (python/tavelin/_native.py): the same
  names and order, and argument types that are the same to the machine (ctypes knows no
  const and no enumerations: an enumeration is an int32, a text a char pointer).

ctypes and the C tables read a table by position, so a slot out of order calls the
wrong function without any error; the compiler sees only that the number of slots
agrees. Every mismatch is printed with its interface and slot (counted from 0); the
exit status is 1 when there is any. The paths default to this source tree and can be
given, so that a test can check altered copies.
"""

import argparse
import ctypes
import importlib
import os
import re
import sys
import types

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Words that qualify a type rather than name a parameter.
_TYPE_WORDS = {"const", "volatile", "struct", "enum", "unsigned", "signed"}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def split_arguments(text):
    """The parameters of a declaration's parentheses, split at top-level commas."""
    parts, depth, current = [], 0, ""
    for character in text:
        if character == "," and depth == 0:
            parts.append(current)
            current = ""
            continue
        depth += character in "(<"
        depth -= character in ")>"
        current += character
    parts.append(current)
    parts = [" ".join(part.split()) for part in parts]
    return [] if parts in ([""], ["void"]) else parts


def parameter_type(parameter):
    """`const char** name` -> `const char**`: the type, spelt one way."""
    tokens = re.findall(r"\w+|\*|&", parameter)
    if len(tokens) >= 2 and re.fullmatch(r"\w+", tokens[-1]) and \
            any(t not in _TYPE_WORDS and t not in "*&" for t in tokens[:-1]):
        tokens = tokens[:-1]  # the parameter's name
    spelt = ""
    for token in tokens:
        spelt += token if token in "*&" or not spelt else " " + token
    return spelt


class Interface:
    def __init__(self, noun, source):
        self.noun = noun
        self.source = source
        self.slots = []  # [(operation, [argument type])]


def read_cpp_interfaces(directory):
    """{noun: Interface} from every ITVL<Noun>.h: its pure virtual operations in order."""
    interfaces = {}
    for name in sorted(os.listdir(directory)):
        match = re.fullmatch(r"ITVL(\w+)\.h", name)
        if not match:
            continue
        path = os.path.join(directory, name)
        with open(path) as stream:
            text = strip_comments(stream.read())
        body = re.search(r"\bclass\s+ITVL%s\s*\{(.*?)\n\};" % match.group(1), text,
                         flags=re.S)
        if not body:
            raise ValueError("%s: no class ITVL%s" % (path, match.group(1)))
        interface = Interface(match.group(1), path)
        for declaration in re.finditer(r"\bvirtual\b([^;]*);", body.group(1)):
            operation = re.fullmatch(r"\s*ETVLError\s+(\w+)\s*\((.*)\)\s*=\s*0\s*", declaration.group(1),
                                     flags=re.S)
            if not operation:
                raise ValueError("%s: not an operation of the form 'virtual ETVLError Name(...) = 0': %s"
                                 % (path, " ".join(declaration.group(0).split())))
            interface.slots.append((operation.group(1),
                                    [parameter_type(p) for p in split_arguments(operation.group(2))]))
        interfaces[interface.noun] = interface
    return interfaces


def read_c_tables(path):
    """{noun: Interface} from the TVL<Noun>_ProcTable structs of the procedure-table header."""
    with open(path) as stream:
        text = strip_comments(stream.read())
    tables = {}
    pattern = r"typedef\s+struct\s+TVL(\w+)_ProcTable\s*\{(.*?)\}\s*TVL\w+_ProcTable\s*;"
    for struct in re.finditer(pattern, text, flags=re.S):
        interface = Interface(struct.group(1), path)
        for member in struct.group(2).split(";")[:-1]:
            slot = re.fullmatch(r"\s*ETVLError\s*\(\s*\*\s*(\w+)\s*\)\s*\((.*)\)\s*", member, flags=re.S)
            if not slot:
                raise ValueError("%s: TVL%s_ProcTable: not a slot of the form 'ETVLError (*Name)(...)': %s"
                                 % (path, struct.group(1), " ".join(member.split())))
            arguments = [parameter_type(p) for p in split_arguments(slot.group(2))]
            interface.slots.append((slot.group(1), arguments))
        tables[interface.noun] = interface
    return tables


def _macro_bodies(text):
    """{macro name: body} of the #define lines, continuation lines joined."""
    text = strip_comments(text.replace("\\\n", " "))
    definitions = re.finditer(r"^\s*#\s*define\s+(\w+)\s*\(X\)(.*)$", text, flags=re.M)
    return {m.group(1): m.group(2) for m in definitions}


def read_interface_list(path):
    """({noun: version}, {noun: Interface without argument types}) from the token list."""
    with open(path) as stream:
        macros = _macro_bodies(stream.read())
    if "TVL_INTERFACES" not in macros:
        raise ValueError("%s: no TVL_INTERFACES(X)" % path)
    versions = {noun: int(version)
                for noun, version in re.findall(r"X\(\s*(\w+)\s*,\s*(\d+)\s*\)", macros["TVL_INTERFACES"])}
    interfaces = {}
    for noun in versions:
        body = macros.get("TVL_%s_OPERATIONS" % noun)
        interface = Interface(noun, path)
        if body is None:
            interface.slots = None
        else:
            for family, operation in re.findall(r"X\(\s*(\w+)\s*,\s*(\w+)\s*\)", body):
                if family != noun:
                    raise ValueError("%s: TVL_%s_OPERATIONS lists %s as of %s" % (path, noun, operation, family))
                interface.slots.append((operation, None))
        interfaces[noun] = interface
    return versions, interfaces


def load_python_tables(path):
    """The TABLES of the package's _native.py, as ctypes itself sees them. The module is
    loaded under a private package name, so its relative imports find the modules beside
    it and nothing is taken from an installed package; the library is not loaded."""
    package = "_tavelin_under_check"
    for name in [n for n in sys.modules if n == package or n.startswith(package + ".")]:
        del sys.modules[name]
    parent = types.ModuleType(package)
    parent.__path__ = [os.path.dirname(os.path.abspath(path))]
    sys.modules[package] = parent
    sys.dont_write_bytecode = True  # nothing written into the tree under check
    name = os.path.splitext(os.path.basename(path))[0]
    module = importlib.import_module(package + "." + name)
    return module.TABLES


# ctypes' scalar types and the C types they stand for. ctypes makes some names aliases
# of others (c_int32 is c_int), so the look-up is by the type object itself.
_CTYPES_SCALARS = [
    (ctypes.c_bool, "bool"), (ctypes.c_char, "char"), (ctypes.c_float, "float"), (ctypes.c_double, "double"),
    (ctypes.c_int8, "int8_t"), (ctypes.c_uint8, "uint8_t"), (ctypes.c_int16, "int16_t"),
    (ctypes.c_uint16, "uint16_t"), (ctypes.c_int32, "int32_t"), (ctypes.c_uint32, "uint32_t"),
    (ctypes.c_int64, "int64_t"), (ctypes.c_uint64, "uint64_t"), (ctypes.c_char_p, "char*"),
    (ctypes.c_void_p, "void*"),
]
# The package's ctypes structures and the C structs they mirror.
_PYTHON_STRUCTS = {"Event": "TVLEvent_t", "FrameTiming": "TVLFrameTiming_t",
                   "ApplicationStatistics": "TVLApplicationStatistics_t"}


def ctypes_spelling(kind):
    """A ctypes type as the C type the machine sees, e.g. POINTER(c_char_p) -> char**."""
    if kind is None:
        return "void"
    for scalar, spelt in _CTYPES_SCALARS:
        if kind is scalar:
            return spelt
    if isinstance(kind, type) and issubclass(kind, ctypes._Pointer):
        return ctypes_spelling(kind._type_) + "*"
    if isinstance(kind, type) and issubclass(kind, ctypes._CFuncPtr):
        arguments = ", ".join(ctypes_spelling(a) for a in kind._argtypes_)
        return "fn(%s; %s)" % (ctypes_spelling(kind._restype_), arguments)
    if isinstance(kind, type) and issubclass(kind, (ctypes.Structure, ctypes.Union)):
        return _PYTHON_STRUCTS.get(kind.__name__, "struct " + kind.__name__)
    return repr(kind)


class Vocabulary:
    """What the C types of the public headers are to the machine: every enumeration is a
    32-bit signed integer, and the callback typedefs are their function types."""

    def __init__(self, headers):
        self.enumerations = set()
        self.functions = {}
        for header in headers:
            with open(header) as stream:
                text = strip_comments(stream.read())
            for macro_form, plain_form in re.findall(r"typedef\s+(?:TVL_ENUM\(\s*(\w+)\s*\)|enum\s+(\w+))", text):
                self.enumerations.add(macro_form or plain_form)
            pointers = re.findall(r"typedef\s+(\w+)\s*\(\s*\*\s*(\w+)\s*\)\s*\(([^)]*)\)\s*;", text)
            for result, name, arguments in pointers:
                self.functions[name] = (result, [parameter_type(p) for p in split_arguments(arguments)])

    def machine_spelling(self, spelt):
        """`const ETVLJointTag*` -> `int32_t*`: const dropped, enumerations as int32_t."""
        words = [w for w in re.findall(r"\w+|\*+", spelt) if w != "const"]
        base = " ".join(w for w in words if not w.startswith("*"))
        stars = "".join(w for w in words if w.startswith("*"))
        if base in self.enumerations:
            base = "int32_t"
        elif base in self.functions:
            result, arguments = self.functions[base]
            spelt_arguments = ", ".join(self.machine_spelling(a) for a in arguments)
            base = "fn(%s; %s)" % (self.machine_spelling(result), spelt_arguments)
        return base + stars


def compare(label, noun, expected, actual, problems, same_type=None):
    """Appends a line per slot where `actual` differs from `expected` (the interface)."""
    for slot in range(max(len(expected), len(actual))):
        want = expected[slot] if slot < len(expected) else None
        have = actual[slot] if slot < len(actual) else None
        where = "ITVL%s slot %d" % (noun, slot)
        if want is None:
            problems.append("%s: %s has %s, which the interface does not have (it has %d operations)"
                            % (where, label, have[0], len(expected)))
            continue
        if have is None:
            problems.append("%s: %s lacks %s (it has %d slots)" % (where, label, want[0], len(actual)))
            continue
        if want[0] != have[0]:
            problems.append("%s: %s has %s where the interface has %s" % (where, label, have[0], want[0]))
            continue
        if have[1] is None:
            continue  # a list of names only
        if len(want[1]) != len(have[1]):
            problems.append("%s %s: %s takes %d arguments (%s), the interface %d (%s)"
                            % (where, want[0], label, len(have[1]), ", ".join(have[1]),
                               len(want[1]), ", ".join(want[1])))
            continue
        for index, (wanted, had) in enumerate(zip(want[1], have[1])):
            if not (same_type or (lambda a, b: a == b))(wanted, had):
                problems.append("%s %s argument %d: %s has %s where the interface has %s"
                                % (where, want[0], index, label, had, wanted))


def compare_sets(label, interfaces, others, problems):
    for noun in sorted(set(interfaces) - set(others)):
        problems.append("ITVL%s: %s does not list it" % (noun, label))
    for noun in sorted(set(others) - set(interfaces)):
        problems.append("ITVL%s: %s lists it, but no include/Tavelin/ITVL%s.h declares it" % (noun, label, noun))


def check(interface_dir, proc_tables, interface_list, python_tables):
    problems = []
    interfaces = read_cpp_interfaces(interface_dir)
    if not interfaces:
        return ["%s: no interface headers ITVL*.h" % interface_dir]

    tables = read_c_tables(proc_tables)
    compare_sets("the C procedure tables", interfaces, tables, problems)
    for noun in sorted(set(interfaces) & set(tables)):
        compare("TVL%s_ProcTable" % noun, noun, interfaces[noun].slots, tables[noun].slots, problems)

    versions, listed = read_interface_list(interface_list)
    compare_sets("TVL_INTERFACES of interface_list.h", interfaces, listed, problems)
    for noun in sorted(set(interfaces) & set(listed)):
        if listed[noun].slots is None:
            problems.append("ITVL%s: interface_list.h has no TVL_%s_OPERATIONS(X)" % (noun, noun))
            continue
        compare("TVL_%s_OPERATIONS" % noun, noun, interfaces[noun].slots, listed[noun].slots, problems)

    vocabulary = Vocabulary([os.path.join(interface_dir, name) for name in ("TVLTypes.h", "TVLJointTag.h")])
    python = {}
    for key, slots in load_python_tables(python_tables).items():
        match = re.fullmatch(r"ITVL(\w+)_(\d+)", key)
        if not match:
            problems.append("Python table %r: not named ITVL<Noun>_<version>" % key)
            continue
        noun, version = match.group(1), int(match.group(2))
        if noun in versions and version != versions[noun]:
            problems.append("ITVL%s: the Python table describes version %d, the library implements %d"
                            % (noun, version, versions[noun]))
        python[noun] = [(name, [ctypes_spelling(a) for a in arguments]) for name, arguments in slots]
    compare_sets("the Python package's TABLES", interfaces, python, problems)
    for noun in sorted(set(interfaces) & set(python)):
        compare("the Python table", noun, interfaces[noun].slots, python[noun], problems,
                same_type=lambda wanted, had: vocabulary.machine_spelling(wanted) == had)
    return problems


def main(arguments=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--interfaces", default=os.path.join(ROOT, "include", "Tavelin"),
                        help="the folder of ITVL*.h, TVLTypes.h and TVLJointTag.h")
    parser.add_argument("--proc-tables", default=os.path.join(ROOT, "include", "Tavelin", "TavelinProcTables.h"))
    parser.add_argument("--interface-list", default=os.path.join(ROOT, "src", "api", "interface_list.h"))
    parser.add_argument("--python-tables", default=os.path.join(ROOT, "python", "tavelin", "_native.py"))
    options = parser.parse_args(arguments)
    try:
        problems = check(options.interfaces, options.proc_tables, options.interface_list, options.python_tables)
    except (OSError, ValueError, SyntaxError, ImportError) as error:
        problems = ["cannot read the lists: %s" % error]
    for problem in problems:
        print(problem)
    if not problems:
        print("every list follows the C++ interfaces")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
