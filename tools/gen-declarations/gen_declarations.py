#!/usr/bin/env python3
"""Writes the sources of the event and class catalogue (declarations/) from
the catalogue's tables.

The tables are a markdown document: one section per kind of event, each made
of groups headed by a line "*Group name* (N): ..." followed by a table whose
rows are | "name" | "format" or - | [received by | kind] |, and one section of
class registrations. The script checks every group's row count against its
heading, the kinds, the letters of every format and the uniqueness of every
name, then writes the sources. Run it again after a change of the tables and
review the diff:

    tools/gen-declarations/gen_declarations.py <tables.md> declarations/

With --check in front, nothing is written: the script says which checked-in
sources differ from what the tables give, and fails if any does.

The engine's own start-up events are declared by the engine core; the
script reads their names from engine/base/object and refuses a table that
declares one of them again.
"""
import os
import re
import sys

SECTION_C2S = "Client-to-server events"
SECTION_S2C = "Server-to-client events"
SECTION_SHARED_LOCAL = "Local events of the shared game logic"
SECTION_CLIENT_LOCAL = "Local events of the client"
SECTION_CLASSES = "Class registrations"
SECTION_END = "Global objects made at start-up"

ALPHABET = set("bcwdifIVvsSpmo")
FORMAT_MAX = 8

GROUP_RE = re.compile(r"^\*(?P<name>[^*]+)\* \((?P<count>\d+)\)(?P<rest>.*)$")
ROW_RE = re.compile(r'^\| "(?P<name>[^"]+)" \| (?P<fmt>"[^"]*"|–) \|(?: (?P<third>[^|]+) \|)?\s*$')
CLASS_ITEM_RE = re.compile(r"`(?P<name>\w+)` \(`(?P<base>\w+)`(?P<extra>[^)]*)\)")
TABLE_ROW_RE = re.compile(r"^\| `(?P<cls>\w+)` \| (?P<events>.+) \|\s*$")
ENGINE_DEF_RE = re.compile(r'^QvEventDef \w+\("(?P<name>[^"]+)"')


def fail(message):
    sys.stderr.write("gen_declarations: %s\n" % message)
    sys.exit(1)


def sections(lines):
    """Splits the document at the headings "# ...: <title>"; answers title -> lines."""
    result = {}
    current = None
    for line in lines:
        if line.startswith("# "):
            title = line[2:].split(": ", 1)[-1].strip()
            current = title
            result[current] = []
        elif current is not None:
            result[current].append(line.rstrip("\n"))
    return result


def parse_events(lines, section, has_kind, has_receiver):
    groups = []
    group = None
    for line in lines:
        m = GROUP_RE.match(line)
        if m:
            group = {"name": m.group("name"), "count": int(m.group("count")), "rows": []}
            groups.append(group)
            continue
        m = ROW_RE.match(line)
        if not m:
            continue
        if group is None:
            fail("%s: a row before the first group: %s" % (section, line))
        fmt = "" if m.group("fmt") == "–" else m.group("fmt")[1:-1]
        row = {"name": m.group("name"), "format": fmt, "group": group["name"]}
        third = (m.group("third") or "").strip()
        if has_kind:
            if third not in ("local", "command"):
                fail("%s: unknown kind %r of %s" % (section, third, row["name"]))
            row["kind"] = third
        elif has_receiver:
            if not third:
                fail("%s: no receiver for %s" % (section, row["name"]))
            row["receiver"] = third.replace("`", "")
        group["rows"].append(row)
    for g in groups:
        if len(g["rows"]) != g["count"]:
            fail("%s: group %r has %d rows, its heading says %d" % (section, g["name"], len(g["rows"]), g["count"]))
    return groups


def parse_classes(lines):
    classes = []
    tables = {}
    for line in lines:
        m = GROUP_RE.match(line)
        if m and "`" in m.group("rest"):
            items = CLASS_ITEM_RE.findall(m.group("rest"))
            if len(items) != int(m.group("count")):
                fail("classes: group %r lists %d classes, its heading says %s" % (m.group("name"), len(items), m.group("count")))
            for name, base, extra in items:
                abstract = "abstract" in extra
                ident = re.search(r"id (\d+)", extra)
                classes.append({"name": name, "base": base, "abstract": abstract,
                                "id": int(ident.group(1)) if ident else 0, "group": m.group("name")})
            continue
        m = TABLE_ROW_RE.match(line)
        if m and '"' in m.group("events"):
            tables[m.group("cls")] = re.findall(r'"([^"]+)"', m.group("events"))
    names = [c["name"] for c in classes]
    if len(set(names)) != len(names):
        fail("classes: a class is registered twice")
    for cls in tables:
        if cls not in names:
            fail("classes: the event table of %s belongs to no registered class" % cls)
    for c in classes:
        c["table"] = tables.get(c["name"], [])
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


def build_events(doc):
    c2s = parse_events(doc[SECTION_C2S], SECTION_C2S, False, False)
    s2c = parse_events(doc[SECTION_S2C], SECTION_S2C, False, True)
    shared_local = parse_events(doc[SECTION_SHARED_LOCAL], SECTION_SHARED_LOCAL, True, False)
    client_local = parse_events(doc[SECTION_CLIENT_LOCAL], SECTION_CLIENT_LOCAL, True, False)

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
    check = len(argv) > 1 and argv[1] == "--check"
    if check:
        argv = argv[:1] + argv[2:]
    if len(argv) != 3:
        fail("usage: gen_declarations.py [--check] <tables.md> <declarations dir>")
    with open(argv[1], encoding="utf-8") as f:
        doc = sections(f.readlines())
    for title in (SECTION_C2S, SECTION_S2C, SECTION_SHARED_LOCAL, SECTION_CLIENT_LOCAL, SECTION_CLASSES):
        if title not in doc:
            fail("no section %r" % title)
    shared, client = build_events(doc)
    classes = parse_classes(doc[SECTION_CLASSES])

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
