#!/usr/bin/env python3
"""Writes the sources of the event and class catalogue (declarations/) from
the catalogue's tables in declarations/catalogue/.

The tables are plain text: one file per kind of event (client_to_server.txt,
server_to_client.txt, shared_local.txt, client_local.txt) with rows
"name | format [| receiver or kind]" in groups started by "[group]" lines, and
classes.txt with rows "name | base | id N, abstract or -", each followed by
the events of its table on indented lines. The script checks the kinds, the
letters of every format and the uniqueness of every name, then writes the
sources. Run it again after a change of the tables and review the diff:

    tools/gen-declarations/gen_declarations.py declarations/catalogue declarations/

With --check in front, nothing is written: the script says which checked-in
sources differ from what the tables give, and fails if any does (the test
suite runs it so).

The engine's own start-up events are declared by the engine core; the
script reads their names from engine/base/object and refuses a table that
declares one of them again.
"""
import os
import re
import sys

TABLE_C2S = "client_to_server.txt"
TABLE_S2C = "server_to_client.txt"
TABLE_SHARED_LOCAL = "shared_local.txt"
TABLE_CLIENT_LOCAL = "client_local.txt"
TABLE_CLASSES = "classes.txt"

ALPHABET = set("bcwdifIVvsSpmo")
FORMAT_MAX = 8

ENGINE_DEF_RE = re.compile(r'^QvEventDef \w+\("(?P<name>[^"]+)"')
CLASS_EXTRA_RE = re.compile(r"^(?:-|abstract|id (?P<id>[1-9][0-9]*))$")
NAME_RE = re.compile(r"^\w+$")


def fail(message):
    sys.stderr.write("gen_declarations: %s\n" % message)
    sys.exit(1)


def read_lines(directory, table):
    """Answers (where, text) for the table's lines that are neither blank nor comments."""
    path = os.path.join(directory, table)
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except (OSError, UnicodeDecodeError) as error:
        fail("cannot read %s: %s" % (path, error))
    for number, line in enumerate(lines, 1):
        if line.strip() and not line.lstrip().startswith("#"):
            yield "%s:%d" % (table, number), line.rstrip()


def group_of(line):
    if line.startswith("[") and line.endswith("]") and len(line) > 2:
        return line[1:-1]
    return None


def parse_events(directory, table, has_kind, has_receiver):
    groups = []
    group = None
    columns = 3 if has_kind or has_receiver else 2
    for where, line in read_lines(directory, table):
        name = group_of(line)
        if name is not None:
            if any(g["name"] == name for g in groups):
                fail("%s: the group %r again" % (where, name))
            group = {"name": name, "rows": []}
            groups.append(group)
            continue
        if group is None:
            fail("%s: a row before the first group" % where)
        cells = [cell.strip() for cell in line.split("|")]
        if len(cells) != columns or not all(cells):
            fail("%s: %d cells expected, separated by '|': %s" % (where, columns, line))
        fmt = "" if cells[1] == "-" else cells[1]
        row = {"name": cells[0], "format": fmt, "group": group["name"]}
        if has_kind:
            if cells[2] not in ("local", "command"):
                fail("%s: unknown kind %r of %s" % (where, cells[2], row["name"]))
            row["kind"] = cells[2]
        elif has_receiver:
            row["receiver"] = cells[2]
        group["rows"].append(row)
    for g in groups:
        if not g["rows"]:
            fail("%s: the group %r has no rows" % (table, g["name"]))
    return groups


def parse_classes(directory):
    classes = []
    group = None
    for where, line in read_lines(directory, TABLE_CLASSES):
        if line[0] in " \t":
            if not classes:
                fail("%s: an event before the first class" % where)
            classes[-1]["table"].append(line.strip())
            continue
        name = group_of(line)
        if name is not None:
            group = name
            continue
        if group is None:
            fail("%s: a class before the first group" % where)
        cells = [cell.strip() for cell in line.split("|")]
        extra = CLASS_EXTRA_RE.match(cells[2]) if len(cells) == 3 else None
        if not extra or not NAME_RE.match(cells[0]) or not NAME_RE.match(cells[1]):
            fail("%s: not a class row \"name | base | id N, abstract or -\": %s" % (where, line))
        classes.append({"name": cells[0], "base": cells[1], "abstract": cells[2] == "abstract",
                        "id": int(extra.group("id") or 0), "group": group, "table": []})
    names = [c["name"] for c in classes]
    if len(set(names)) != len(names):
        fail("classes: a class is registered twice")
    return classes


def check_format(event):
    fmt, name, flags = event["format"], event["name"], event["flags"]
    if len(fmt) > FORMAT_MAX:
        fail("%s: more than %d letters" % (name, FORMAT_MAX))
    if any(ch not in ALPHABET for ch in fmt):
        fail("%s: a letter outside the alphabet in %r" % (name, fmt))
    network = flags & 0x300
    if network and "p" in fmt:
        fail("%s: a pointer in a network event" % name)
    if not network and ("m" in fmt or "o" in fmt):
        fail("%s: a packet or object in a local event" % name)
    if fmt.count("S") > 1 or fmt.count("m") > 1:
        fail("%s: a second S or m" % name)


def identifier(name):
    return "g_ev" + re.sub(r"[^0-9A-Za-z_]", "_", name)


def engine_event_names(root):
    names = []
    for rel in ("engine/base/object/qv_base_events.cpp", "engine/base/object/qv_object.cpp"):
        path = os.path.join(root, rel)
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = ENGINE_DEF_RE.match(line)
                if m:
                    names.append(m.group("name"))
    return names


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def build_events(directory):
    c2s = parse_events(directory, TABLE_C2S, False, False)
    s2c = parse_events(directory, TABLE_S2C, False, True)
    shared_local = parse_events(directory, TABLE_SHARED_LOCAL, True, False)
    client_local = parse_events(directory, TABLE_CLIENT_LOCAL, True, False)

    # The one event in both directions stands in both network sections; it is
    # declared once, where the client-to-server list puts it.
    s2c_rows = {row["name"]: row for g in s2c for row in g["rows"]}
    shared = []
    for g in c2s:
        for row in g["rows"]:
            flags = 0x100
            receiver = ""
            if row["name"] in s2c_rows:
                other = s2c_rows[row["name"]]
                if other["format"] != row["format"]:
                    fail("%s: formats differ between the directions" % row["name"])
                flags |= 0x200
                receiver = other["receiver"]
            shared.append(dict(row, flags=flags, receiver=receiver))
    both = {e["name"] for e in shared if e["flags"] == 0x300}
    for g in s2c:
        for row in g["rows"]:
            if row["name"] in both:
                continue
            shared.append(dict(row, flags=0x200))
    for g in shared_local:
        for row in g["rows"]:
            shared.append(dict(row, flags=2 if row["kind"] == "command" else 0, receiver=""))
    client = []
    for g in client_local:
        for row in g["rows"]:
            client.append(dict(row, flags=2 if row["kind"] == "command" else 0, receiver=""))
    for e in shared + client:
        e.setdefault("receiver", "")
        check_format(e)
    return shared, client


ORDER_NOTE = """\
// Generated by tools/gen-declarations/gen_declarations.py from the catalogue
// tables; review changes against them. Rows keep the order of declaration."""


GENERATED = {}


def emit(path, text):
    GENERATED[path] = text


def write_events_header(path, owner, events, description):
    guard_lines = [
        "#pragma once",
        "// " + description,
        ORDER_NOTE,
        '#include "qv_event_def.h"',
        "",
    ]
    body = []
    group = None
    for e in events:
        if e["group"] != group:
            group = e["group"]
            body.append("")
            body.append("// %s" % group)
        body.append("extern qv_base::QvEventDef %s;   // %s %s" % (identifier(e["name"]), c_string(e["name"]), c_string(e["format"])))
    emit(path, "\n".join(guard_lines + body[1:]) + "\n")


def flags_text(flags):
    return {0: "0", 2: "qv_base::ED_COMMAND", 0x100: "qv_base::ED_C2S", 0x200: "qv_base::ED_S2C",
            0x300: "qv_base::ED_C2S | qv_base::ED_S2C"}[flags]


def write_events_source(path, header, owner, events, table_name, description):
    lines = [
        '#include "%s"' % header,
        "",
        "// " + description,
        ORDER_NOTE,
        '#include "qv_declarations.h"',
        "",
        "using qv_base::QvEventDef;",
        "",
    ]
    for e in events:
        set_arg = ", GetServerClientEventSet()" if e["flags"] & 0x300 else ""
        lines.append("QvEventDef %s(%s, %s, %s%s);" % (identifier(e["name"]), c_string(e["name"]), c_string(e["format"]),
                                                     flags_text(e["flags"]), set_arg))
    lines.append("")
    lines.append("extern const SDeclaredEvent %s[] = {" % table_name)
    for e in events:
        lines.append("    {&%s, %s, QvDeclOwner::%s, %s}," % (identifier(e["name"]), c_string(e["group"]), owner,
                                                          c_string(e["receiver"])))
    lines.append("};")
    lines.append("extern const int %sCount = int(sizeof(%s) / sizeof(%s[0]));" % (table_name, table_name, table_name))
    emit(path, "\n".join(lines) + "\n")


def write_classes_source(path, classes):
    lines = [
        "// The game's and the client's classes: name, class id, base, abstract or not,",
        "// and the events of each class's event table. The classes themselves register",
        "// with their own code; this list is what start-up and the tools check them against.",
        ORDER_NOTE,
        '#include "qv_declarations.h"',
        "",
        "namespace {",
        "",
    ]
    for c in classes:
        if c["table"]:
            lines.append("const char* const k%sTable[] = {" % c["name"])
            for name in c["table"]:
                lines.append("    %s," % c_string(name))
            lines.append("};")
    lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("extern const SDeclaredClass g_aDeclaredClasses[] = {")
    for c in classes:
        table = ("k%sTable, int(std::size(k%sTable))" % (c["name"], c["name"])) if c["table"] else "nullptr, 0"
        lines.append("    {%s, %d, %s, %s, %s, %s}," % (c_string(c["name"]), c["id"], c_string(c["base"]),
                                                    "true" if c["abstract"] else "false", c_string(c["group"]), table))
    lines.append("};")
    lines.append("extern const int g_aDeclaredClassesCount = int(std::size(g_aDeclaredClasses));")
    emit(path, "#include <iterator>\n\n" + "\n".join(lines) + "\n")


def main(argv):
    if any(arg in ("-h", "--help") for arg in argv[1:]):
        sys.stdout.write("usage: gen_declarations.py [--check] <tables dir> <declarations dir>\n" + __doc__)
        return
    for arg in argv[2:] if len(argv) > 1 and argv[1] == "--check" else argv[1:]:
        if arg.startswith("-") and arg != "-":
            sys.stderr.write("gen_declarations: unknown switch '%s' (--help lists them)\n" % arg)
            sys.exit(2)
    check = len(argv) > 1 and argv[1] == "--check"
    if check:
        argv = argv[:1] + argv[2:]
    if len(argv) != 3:
        fail("usage: gen_declarations.py [--check] <tables dir> <declarations dir>")
    shared, client = build_events(argv[1])
    classes = parse_classes(argv[1])

    out = argv[2]
    root = os.path.dirname(os.path.abspath(out.rstrip("/")))
    engine = set(engine_event_names(root))
    seen = {}
    idents = {identifier(n): n for n in engine}
    for e in shared + client:
        if e["name"] in engine:
            fail("%s is an engine event" % e["name"])
        if e["name"] in seen:
            fail("%s is declared twice" % e["name"])
        seen[e["name"]] = e
        ident = identifier(e["name"])
        if ident in idents:
            fail("%s and %s share the identifier %s" % (e["name"], idents[ident], ident))
        idents[ident] = e["name"]
    for c in classes:
        for name in c["table"]:
            if name not in seen and name not in engine:
                fail("the table of %s names the unknown event %s" % (c["name"], name))

    write_events_header(os.path.join(out, "qv_decl_shared_events.h"), "Shared", shared,
                        "Events of the game logic shared with the server: network events of the set\n"
                        "// \"ServerClient\", local events and the command events of the demo presets.")
    write_events_source(os.path.join(out, "qv_decl_shared_events.cpp"), "qv_decl_shared_events.h", "Shared", shared,
                        "g_aDeclaredSharedEvents", "Declarations of the shared game logic's events.")
    write_events_header(os.path.join(out, "qv_decl_client_events.h"), "Client", client,
                        "Events of the client's own components: local events and command events.")
    write_events_source(os.path.join(out, "qv_decl_client_events.cpp"), "qv_decl_client_events.h", "Client", client,
                        "g_aDeclaredClientEvents", "Declarations of the client's events.")
    write_classes_source(os.path.join(out, "qv_decl_classes.cpp"), classes)

    differing = []
    for path, text in sorted(GENERATED.items()):
        if check:
            try:
                with open(path, encoding="utf-8") as f:
                    same = f.read() == text
            except OSError:
                same = False
            if not same:
                differing.append(path)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if differing:
        fail("differs from the tables: " + ", ".join(differing))

    kinds = {}
    for e in shared + client:
        kinds[e["flags"]] = kinds.get(e["flags"], 0) + 1
    print("events: %d shared, %d client; by flags %s; classes %d, tables %d" % (
        len(shared), len(client), dict(sorted(kinds.items())), len(classes), sum(1 for c in classes if c["table"])))


if __name__ == "__main__":
    main(sys.argv)
