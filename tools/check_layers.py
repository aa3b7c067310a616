#!/usr/bin/env python3
"""Checks that the includes of src/ run one way through the layers of docs/architecture.md.

Usage:
  check_layers.py [REPO]                 fail on an upward include that tools/layer_backedges.txt
                                         does not hold, and on an entry that no longer occurs
  check_layers.py [REPO] --report        also print the cross-layer include counts and the
                                         include circles of header+source units
  check_layers.py [REPO] --list-backedges
                                         print every upward include of today's tree in the form
                                         of tools/layer_backedges.txt (to write the list afresh)
  check_layers.py [REPO] --deps BUILD    also read what the compiler saw: the dependency files of
                                         every object of each layer's library (BUILD/layers/
                                         layer_objects_<layer>.txt, `ninja -t deps`); an object
                                         may depend on headers of its own layer and below, and on
                                         the Qt modules its layer may use
  check_layers.py --self-test            run the checker's own tests on a temporary tree
  check_layers.py --probe BUILD          compile probes that break the layers (an angle-bracket or
                                         macro include of a higher layer, Qt Widgets in a model)
                                         with the flags BUILD gives each layer's objects, and fail
                                         unless `--deps` would name each break

Inside the models and the widgets the feature folders are ranked too (the order is read from the
section "Order inside a layer" of docs/architecture.md): a file may include files of its own folder
and of the folders ranked below it, and an include from a folder to one ranked above it fails like
an upward include between layers, as written and as compiled.

REPO defaults to the folder above this script. Both `#include "..."` and `#include <...>` lines are
read; a quoted include is resolved against the including file's folder, then src/, then
src/base/bridge/ (the build's include folders), an angle-bracket one against src/ and
src/base/bridge/ only; one that names no file under src/ (Qt, the core's headers, generated
files) is not ours to place and is skipped. The text cannot see an include made through a macro
or a path the compiler finds another way: `--deps` reads the compiler's own record of every file
it opened, so nothing spelt differently passes.
"""

import os
import re
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict

# Bottom to top: each layer is one folder of src/ (its subfolders included). A file may include
# files of its own layer and of the layers below it. Files directly in src/ are placed by name
# below.
LAYERS = [
    ("base", ["base"]),
    ("foundation", ["foundation"]),
    ("models", ["models"]),
    ("widgets", ["widgets"]),
    ("pages", ["pages"]),
    ("app", ["app"]),
]
TOP_LEVEL_FILES = {"main.cpp": "app"}
RANK = {name: rank for rank, (name, _) in enumerate(LAYERS)}
FOLDER_LAYER = {folder: name for name, folders in LAYERS for folder in folders}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
LIST_NAME = os.path.join("tools", "layer_backedges.txt")

# The Qt modules whose headers each layer may include (the same table as the symbols check's).
# Qt Widgets stays above the models; a module not named here (Network, Test, ...) is used by no
# layer of the library.
QT_MODULES = {
    "base": {"QtCore", "QtGui"},
    "foundation": {"QtCore", "QtGui", "QtDBus"},
    "models": {"QtCore", "QtGui", "QtDBus"},
    "widgets": {"QtCore", "QtGui", "QtDBus", "QtWidgets"},
    "pages": {"QtCore", "QtGui", "QtDBus", "QtWidgets"},
    "app": {"QtCore", "QtGui", "QtDBus", "QtWidgets"},
}
QT_HEADER_RE = re.compile(r"/qt6/(Qt[A-Za-z]+)/")

# The order of the feature folders inside a layer is written once, in docs/architecture.md: under
# this heading, one indented line per ranked layer, its folders bottom to top ("    models: a, b").
ORDER_DOC = os.path.join("docs", "architecture.md")
ORDER_HEADING = "## Order inside a layer"
ORDER_LINE_RE = re.compile(r"^    ([a-z]+):\s+([a-z_]+(?:,\s*[a-z_]+)*)\s*$")
# The source an object of a layer's library was compiled from, as the build names the object.
OBJECT_SOURCE_RE = re.compile(r"\.dir/(.+\.(?:cpp|cc))\.(?:o|obj)$")


def layer_folder(path):
    """The listed folder that holds `path` (relative to src/), or None for a file directly in src/."""
    parts = path.split("/")[:-1]
    while parts:
        folder = "/".join(parts)
        if folder in FOLDER_LAYER:
            return folder
        parts.pop()
    return None


def layer_of(path):
    folder = layer_folder(path)
    if folder is not None:
        return FOLDER_LAYER[folder]
    if "/" not in path:
        return TOP_LEVEL_FILES.get(path)
    return None


def read_ranks(repo):
    """{layer: [its feature folders, bottom to top]} as docs/architecture.md orders them, or None
    when the document holds no order."""
    path = os.path.join(repo, ORDER_DOC)
    if not os.path.exists(path):
        return None
    ranks, inside = {}, False
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            if line.startswith("## "):
                inside = line.strip() == ORDER_HEADING
                continue
            match = ORDER_LINE_RE.match(line.rstrip("\n")) if inside else None
            if match and match.group(1) in RANK:
                ranks[match.group(1)] = [name.strip() for name in match.group(2).split(",")]
    return ranks or None


def feature_of(path, ranks):
    """The feature folder ("widgets/peers") of a file of a ranked layer, "" for a file of a ranked
    layer that lies in no ranked folder, None for a file of a layer without ranks."""
    layer = layer_of(path)
    if layer not in ranks:
        return None
    parts = path.split("/")
    if len(parts) > 2 and parts[0] == layer and parts[1] in ranks[layer]:
        return f"{layer}/{parts[1]}"
    return ""


def feature_rank(feature, ranks):
    layer, name = feature.split("/", 1)
    return ranks[layer].index(name)


def ranked_upward(source, target, ranks):
    """Whether an include from `source` to `target` (both relative to src/) runs from a feature
    folder to one ranked above it in the same layer."""
    a, b = feature_of(source, ranks), feature_of(target, ranks)
    return bool(a and b) and a != b and layer_of(source) == layer_of(target) \
        and feature_rank(a, ranks) < feature_rank(b, ranks)


def source_files(src):
    found = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                found.append(os.path.relpath(os.path.join(root, name), src).replace(os.sep, "/"))
    return found


def resolve(src, including, written, known, quoted=True):
    here = os.path.dirname(including)
    for base in ((here, "", "base/bridge") if quoted else ("", "base/bridge")):
        candidate = os.path.normpath(os.path.join(base, written)).replace(os.sep, "/")
        if candidate in known:
            return candidate
    return None


def read_includes(src):
    """[(including, line, included)] of every quoted include that names a file under src/."""
    files = source_files(src)
    known = set(files)
    edges = []
    for path in files:
        with open(os.path.join(src, path), encoding="utf-8", errors="replace") as handle:
            for number, text in enumerate(handle, 1):
                match = INCLUDE_RE.match(text)
                if not match:
                    continue
                quoted = match.group(1) is not None
                written = match.group(1) if quoted else match.group(2)
                target = resolve(src, path, written, known, quoted)
                if target is not None and target != path:
                    edges.append((path, number, target))
    return files, edges


def unplaced(files):
    return [path for path in files if layer_of(path) is None]


def upward(edges, ranks=None):
    """The includes that run from a lower layer to a higher one, and (given the ranks) from a
    feature folder to one ranked above it in the same layer."""
    return [(f, n, t) for f, n, t in edges
            if RANK[layer_of(f)] < RANK[layer_of(t)] or (ranks and ranked_upward(f, t, ranks))]


def entry(including, included):
    return f"{including} -> {included}"


def read_list(path):
    entries = []
    if not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8") as handle:
        for text in handle:
            text = text.split("#", 1)[0].strip() if not text.lstrip().startswith("#") else ""
            if text:
                entries.append(" -> ".join(part.strip() for part in text.split("->")))
    return entries


def check(repo, out=sys.stdout):
    """0 when every upward include is listed and every listed one still occurs, else 1."""
    src = os.path.join(repo, "src")
    files, edges = read_includes(src)
    lost = unplaced(files)
    if lost:
        for path in lost:
            print(f"src/{path}: lies in no layer; add its folder to LAYERS in tools/check_layers.py "
                  "and to docs/architecture.md", file=out)
        return 1
    ranks = read_ranks(repo)
    if ranks is None:
        print(f"{ORDER_DOC} says no order inside a layer (under \"{ORDER_HEADING}\", lines such as "
              "\"    models: shared, peers\")", file=out)
        return 1
    unranked = [path for path in files if feature_of(path, ranks) == ""]
    if unranked:
        for path in unranked:
            print(f"src/{path}: lies in no ranked folder of its layer; give its folder a place in the "
                  f"order inside the layer ({ORDER_DOC})", file=out)
        return 1
    allowed = {e for e in read_list(os.path.join(repo, LIST_NAME)) if not e.startswith("deps: ")}
    crossing = upward(edges, ranks)
    offending = [(f, n, t) for f, n, t in crossing if entry(f, t) not in allowed]
    occurring = {entry(f, t) for f, _, t in crossing}
    stale = sorted(allowed - occurring)
    failed = False
    if offending:
        failed = True
        print(f"{len(offending)} include(s) run upward against the layers of docs/architecture.md:",
              file=out)
        for f, n, t in offending:
            lower, upper = layer_of(f), layer_of(t)
            if lower == upper:
                a, b = feature_of(f, ranks), feature_of(t, ranks)
                print(f"  src/{f}:{n} -> {t}\n"
                      f"    breaks: folder '{a}/' (rank {feature_rank(a, ranks) + 1} of {lower}) may not "
                      f"include folder '{b}/' (rank {feature_rank(b, ranks) + 1})", file=out)
                continue
            print(f"  src/{f}:{n} -> {t}\n"
                  f"    breaks: layer '{lower}' ({layer_folder(f) or 'src'}/) may not include layer "
                  f"'{upper}' ({layer_folder(t)}/)", file=out)
        print("Mend each one: move what is needed down to the including layer (or folder) or below, or hand it "
              "in from above (an interface the upper layer implements, a parameter, a signal).\n"
              f"Only when a mend is out of reach for now, add the line(s) below to {LIST_NAME} "
              "(keep it sorted):", file=out)
        for line in sorted({entry(f, t) for f, _, t in offending}):
            print(f"  {line}", file=out)
    if stale:
        failed = True
        print(f"{len(stale)} entr(y/ies) of {LIST_NAME} no longer occur (the include is gone or now "
              "runs the right way); delete these lines from the list:", file=out)
        for line in stale:
            print(f"  {line}", file=out)
    if not failed:
        print(f"layers: {len(edges)} includes checked, {len(occurring)} listed upward includes "
              f"remain in {LIST_NAME}", file=out)
    return 1 if failed else 0


def read_ninja_deps(build, ninja="ninja"):
    """{object path: [files the compiler read for it]} from the build's dependency records."""
    out = subprocess.run([ninja, "-C", build, "-t", "deps"], check=True, capture_output=True,
                         text=True).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" ") and ": #deps" in line:
            target = line.split(": #deps", 1)[0]
            current = deps.setdefault(os.path.normpath(os.path.join(build, target)), [])
        elif current is not None:
            current.append(os.path.normpath(os.path.join(build, line.strip())))
    return deps


def read_layer_objects(build):
    result = {}
    for name, _ in LAYERS:
        path = os.path.join(build, "layers", f"layer_objects_{name}.txt")
        with open(path, encoding="utf-8") as handle:
            result[name] = [os.path.normpath(line.strip()) for line in handle
                            if line.strip().endswith((".o", ".obj"))]
    return result


def deps_entry(layer, reached):
    return f"deps: {layer} -> {reached}"


def object_feature(obj, layer, ranks, origins):
    """The feature folder of the source an object was compiled from, or None (a generated source,
    or a layer without ranks)."""
    source = origins.get(obj) if origins else None
    if source is None:
        match = OBJECT_SOURCE_RE.search(obj.replace(os.sep, "/"))
        source = match.group(1) if match else None
    if source is None or layer_of(source) != layer:
        return None
    return feature_of(source, ranks) or None


def compiled_violations(repo, layer_objects, deps, origins=None):
    """({entry: example object}, [objects without a record]) of what the compiler read upward:
    a file of a higher layer, a Qt module the layer may not use, a file of a feature folder ranked
    above the object's own. `origins` names the source of an object the build did not make."""
    src = os.path.realpath(os.path.join(repo, "src"))
    ranks = read_ranks(repo) or {}
    found, unrecorded = {}, []
    for layer, objects in layer_objects.items():
        for obj in objects:
            files = deps.get(obj)
            if files is None:
                unrecorded.append(obj)
                continue
            feature = object_feature(obj, layer, ranks, origins)
            for path in files:
                real = os.path.realpath(path)
                if real.startswith(src + os.sep):
                    rel = os.path.relpath(real, src).replace(os.sep, "/")
                    reached = layer_of(rel)
                    if reached is not None and RANK[reached] > RANK[layer]:
                        found.setdefault(deps_entry(layer, rel), obj)
                    elif feature and reached == layer and ranked_upward(f"{feature}/-", rel, ranks):
                        found.setdefault(deps_entry(feature, rel), obj)
                    continue
                module = QT_HEADER_RE.search(path)
                if module and module.group(1) not in QT_MODULES[layer]:
                    found.setdefault(deps_entry(layer, module.group(1)), obj)
    return found, unrecorded


def check_compiled(repo, build, out=sys.stdout, ninja="ninja", deps=None):
    """0 when no object of a layer read a file of a higher layer or of a Qt module its layer may
    not use (unless listed), and every listed `deps:` entry still occurs; else 1."""
    layer_objects = read_layer_objects(build)
    if deps is None:
        deps = read_ninja_deps(build, ninja)
    found, unrecorded = compiled_violations(repo, layer_objects, deps)
    if unrecorded:
        print(f"{len(unrecorded)} object(s) have no dependency record (build the library first), "
              f"for example {unrecorded[0]}", file=out)
        return 1
    allowed = {e for e in read_list(os.path.join(repo, LIST_NAME)) if e.startswith("deps: ")}
    offending = sorted(set(found) - allowed)
    stale = sorted(allowed - set(found))
    if offending:
        print(f"{len(offending)} file(s) the compiler read for a layer belong to a higher layer or to "
              "a Qt module that layer may not use:", file=out)
        for line in offending:
            print(f"  {line}\n    (read for {found[line]})", file=out)
        print(f"Mend each one as for an upward include; only when that is out of reach for now, add "
              f"the line(s) to {LIST_NAME}.", file=out)
    if stale:
        print(f"{len(stale)} `deps:` entr(y/ies) of {LIST_NAME} no longer occur; delete these lines:",
              file=out)
        for line in stale:
            print(f"  {line}", file=out)
    if offending or stale:
        return 1
    count = sum(len(objects) for objects in layer_objects.values())
    print(f"layers as compiled: {count} objects' dependency records checked, {len(allowed)} listed "
          "entries remain", file=out)
    return 0


# Probes compiled as objects of a layer (`--probe BUILD`): (what, where: a layer or a feature folder
# of one, source, the entries the compiled check must name for it, no more and no less).
PROBES = [
    ("an angle-bracket include of a higher layer in a base file", "base",
     "#include <foundation/id_text_editing_controller.h>\nQString layerProbe() { return formatID(QString()); }\n",
     {"deps: base -> foundation/id_text_editing_controller.h"}),
    ("an include of a higher layer spelt through a macro", "base",
     "#define LAYER_PROBE_HEADER <widgets/controls/peer_icons.h>\n#include LAYER_PROBE_HEADER\n"
     "int layerProbe() { return 0; }\n",
     {"deps: base -> widgets/controls/peer_icons.h"}),
    ("a models file that includes a widget header and Qt Widgets and builds a QLabel", "models",
     "#include <QtWidgets/QLabel>\n#include <widgets/controls/peer_icons.h>\n"
     "QObject *layerProbe() { return new QLabel; }\n",
     {"deps: models -> widgets/controls/peer_icons.h", "deps: models -> QtWidgets"}),
    ("a models file that keeps the layers", "models",
     '#include "models/peers/peer_tab_model.h"\n#include <QObject>\n'
     "QObject *layerProbe() { return new QObject; }\n",
     set()),
    ("a control that includes a dialog's header", "widgets/controls",
     '#include "widgets/dialogs/window_keys.h"\nbool layerProbe() { return windowKeys::onlyModifies(0); }\n',
     {"deps: widgets/controls -> widgets/dialogs/window_keys.h"}),
    ("a shared model that includes one of the session's, in angle brackets", "models/shared",
     "#include <models/session/session_services.h>\nint layerProbe() { return 0; }\n",
     {"deps: models/shared -> models/session/session_services.h"}),
    ("a dialog that includes a control", "widgets/dialogs",
     '#include "widgets/controls/peer_icons.h"\nint layerProbe() { return 0; }\n',
     set()),
]


def probe(repo, build, out=sys.stdout):
    """0 when the compiled check names exactly the expected entries for each probe of PROBES,
    compiled with the build's flags for an object of the probe's layer; else 1."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import layer_probe

    failed = False
    with tempfile.TemporaryDirectory() as workdir:
        for number, (what, where, text, expected) in enumerate(PROBES):
            layer = where.split("/", 1)[0]
            obj, files = layer_probe.compile_probe(build, layer, text, workdir, f"probe{number}")
            origins = {obj: f"{where}/probe{number}.cpp"} if "/" in where else None
            found, _ = compiled_violations(repo, {layer: [obj]}, {obj: files}, origins)
            if set(found) != expected:
                failed = True
                print(f"FAIL: {what}: expected {sorted(expected)}, the check found {sorted(found)}",
                      file=out)
            else:
                print(f"ok: {what}: {', '.join(sorted(expected)) or 'passes'}", file=out)
    return 1 if failed else 0


def strongly_connected(nodes, successors):
    """Tarjan's algorithm without recursion; yields each component as a list."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = 0
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(successors[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(successors[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                components.append(sorted(component))
    return components


def unit_of(path):
    return os.path.splitext(path)[0]


def top_folder(path):
    return path.split("/")[0] if "/" in path else "src"


def report(repo, out=sys.stdout):
    src = os.path.join(repo, "src")
    files, edges = read_includes(src)
    print("Includes between top-level folders (a pair marked ^ holds includes that run upward):",
          file=out)
    pairs = Counter((top_folder(f), top_folder(t)) for f, _, t in edges if top_folder(f) != top_folder(t))
    up_pairs = {(top_folder(f), top_folder(t)) for f, _, t in upward(edges)}
    for (a, b), count in sorted(pairs.items(), key=lambda item: (-item[1], item[0])):
        print(f"  {a} -> {b}: {count}{' ^' if (a, b) in up_pairs else ''}", file=out)
    print("Cross-layer includes per pair of layer folders (^ = upward):", file=out)
    cross = Counter((layer_folder(f) or f, layer_folder(t) or t, RANK[layer_of(f)] < RANK[layer_of(t)])
                    for f, _, t in edges if layer_of(f) != layer_of(t))
    for (a, b, up), count in sorted(cross.items(), key=lambda item: (-item[1], item[0])):
        print(f"  {a} -> {b}: {count}{' ^' if up else ''}", file=out)
    print(f"Upward includes: {len(upward(edges))}", file=out)

    successors = defaultdict(set)
    units = sorted({unit_of(path) for path in files})
    for f, _, t in edges:
        if unit_of(f) != unit_of(t):
            successors[unit_of(f)].add(unit_of(t))
    circles = sorted((c for c in strongly_connected(units, successors) if len(c) > 1),
                     key=lambda c: (-len(c), c))
    print(f"Include circles of header+source units (unit = path without extension): {len(circles)}",
          file=out)
    for number, circle in enumerate(circles, 1):
        folders = Counter(top_folder(unit) for unit in circle)
        layers = Counter(layer_of(unit + ".h") or layer_of(unit + ".cpp") for unit in circle)
        print(f"  circle {number}: {len(circle)} units; by folder: "
              + ", ".join(f"{k} {v}" for k, v in sorted(folders.items(), key=lambda i: (-i[1], i[0])))
              + "; by layer: "
              + ", ".join(f"{k} {v}" for k, v in sorted(layers.items(), key=lambda i: (-i[1], i[0]))),
              file=out)
        print("    " + " ".join(circle), file=out)


def list_backedges(repo, out=sys.stdout):
    _, edges = read_includes(os.path.join(repo, "src"))
    for line in sorted({entry(f, t) for f, _, t in upward(edges)}):
        print(line, file=out)


def self_test():
    import io

    def tree(root, files):
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as handle:
                handle.write(text)

    def run(root):
        out = io.StringIO()
        return check(root, out), out.getvalue()

    failures = []

    def expect(what, condition, output=""):
        if not condition:
            failures.append(f"{what}\n{output}")

    with tempfile.TemporaryDirectory() as root:
        tree(root, {
            "src/base/u.h": "#pragma once\n",
            "src/models/m.h": '#include "base/u.h"\n#include <QObject>\n#include "tessavon_impl.h"\n',
            "src/models/m.cpp": '#include "m.h"\n',
            "src/widgets/w.h": '#include "../models/m.h"\n',
            "src/app/a.cpp": '#include "widgets/w.h"\n',
            "docs/architecture.md": "# Layers\n\n## Order inside a layer\n\n    pages: low, high\n\n## Next\n\n"
                                    "    widgets: not, ranked\n",
        })
        status, output = run(root)
        expect("downward includes and unknown headers pass", status == 0, output)

        tree(root, {"src/models/m.cpp": '#include "m.h"\n\n#include "widgets/w.h"\n'})
        status, output = run(root)
        expect("an upward include fails", status == 1, output)
        expect("the failure names file:line, target and rule",
               "src/models/m.cpp:3 -> widgets/w.h" in output
               and "layer 'models' (models/) may not include layer 'widgets' (widgets/)" in output,
               output)
        expect("the failure gives the line to list", "  models/m.cpp -> widgets/w.h" in output, output)

        tree(root, {"tools/layer_backedges.txt": "# accepted\nmodels/m.cpp -> widgets/w.h\n"})
        status, output = run(root)
        expect("a listed upward include passes", status == 0, output)

        tree(root, {"src/models/m.cpp": '#include "m.h"\n'})
        status, output = run(root)
        expect("a listed include that is gone fails", status == 1, output)
        expect("the stale entry is named for deletion",
               "delete these lines" in output and "  models/m.cpp -> widgets/w.h" in output, output)

        tree(root, {"tools/layer_backedges.txt": ""})
        for path, text, named in [
            ("src/models/m.cpp", '#include "m.h"\n#include <widgets/w.h>\n', "src/models/m.cpp:2 -> widgets/w.h"),
            ("src/base/u.cpp", '#include "u.h"\n#  include <models/m.h>\n', "src/base/u.cpp:2 -> models/m.h"),
            ("src/base/u.cpp", "#include <app/../widgets/w.h>\n", "src/base/u.cpp:1 -> widgets/w.h"),
        ]:
            before = {}
            if os.path.exists(os.path.join(root, path)):
                with open(os.path.join(root, path), encoding="utf-8") as handle:
                    before[path] = handle.read()
            tree(root, {path: text})
            status, output = run(root)
            expect(f"an upward include in angle brackets fails: {text!r}", status == 1 and named in output, output)
            if before:
                tree(root, before)
            else:
                os.remove(os.path.join(root, path))

        # What the compiler read: one object per layer, its records given as ninja would.
        build = os.path.join(root, "build")
        objects = {name: os.path.join(build, f"{name}.o") for name, _ in LAYERS}
        for name, obj in objects.items():
            tree(root, {f"build/layers/layer_objects_{name}.txt": obj + "\n" + obj + ".gch\n"})
        qt = "/usr/include/x86_64-linux-gnu/qt6"
        records = {objects[name]: [os.path.join(root, "src/base/u.h"), f"{qt}/QtCore/qobject.h"]
                   for name, _ in LAYERS}

        def compiled(extra):
            out = io.StringIO()
            given = {obj: list(files) for obj, files in records.items()}
            for name, files in extra.items():
                given[objects[name]] += files
            return check_compiled(root, build, out, deps=given), out.getvalue()

        status, output = compiled({"widgets": [os.path.join(root, "src/models/m.h"), f"{qt}/QtWidgets/qlabel.h"]})
        expect("downward files and allowed Qt modules pass", status == 0, output)
        status, output = compiled({"models": [os.path.join(root, "src/widgets/w.h"), f"{qt}/QtWidgets/qlabel.h"]})
        expect("a higher layer's header and a Qt module the layer may not use fail, however spelt",
               status == 1 and "deps: models -> widgets/w.h" in output
               and "deps: models -> QtWidgets" in output, output)
        tree(root, {"tools/layer_backedges.txt": "deps: models -> QtWidgets\ndeps: models -> widgets/w.h\n"})
        status, output = compiled({"models": [os.path.join(root, "src/widgets/w.h"), f"{qt}/QtWidgets/qlabel.h"]})
        expect("listed compiled entries pass", status == 0, output)
        status, output = compiled({})
        expect("a listed compiled entry that is gone fails",
               status == 1 and "delete these lines" in output and "deps: models -> QtWidgets" in output,
               output)
        status, output = check_compiled(root, build, io.StringIO(), deps={}), ""
        expect("an object without a record fails", status == 1)
        status, output = run(root)
        expect("the text check ignores the compiled entries", status == 0, output)

        tree(root, {"tools/layer_backedges.txt": "", "src/base/u.cpp": '#include "u.h"\n#include "m.h"\n'})
        status, output = run(root)
        expect("a bare name resolves only in the file's own folder", status == 0, output)

        tree(root, {"src/base/bridge/b.h": '#include "foundation/native/n.h"\n', "src/foundation/native/n.h": "\n"})
        status, output = run(root)
        expect("a subfolder belongs to its layer's folder",
               status == 1 and "layer 'base' (base/) may not include layer 'foundation' (foundation/)" in output,
               output)
        os.remove(os.path.join(root, "src/base/bridge/b.h"))

        tree(root, {"src/extra/x.h": "\n"})
        status, output = run(root)
        expect("a folder in no layer fails", status == 1 and "src/extra/x.h: lies in no layer" in output,
               output)
        os.remove(os.path.join(root, "src/extra/x.h"))

        tree(root, {"src/models/m.cpp": '#include "m.h"\n#include "app/a.h"\n', "src/app/a.h": '#include "models/m.h"\n'})
        out = io.StringIO()
        report(root, out)
        expect("a header+source circle across layers is reported",
               "circle 1: 3 units; by folder: app 1, models 1, widgets 1; by layer: app 1, models 1, widgets 1"
               in out.getvalue(),
               out.getvalue())

        # The feature folders of a ranked layer.
        tree(root, {"src/models/m.cpp": '#include "m.h"\n', "tools/layer_backedges.txt": "",
                    "src/pages/low/l.h": '#include "models/m.h"\n', "src/pages/high/h.h": '#include "pages/low/l.h"\n',
                    "src/pages/high/h.cpp": '#include "h.h"\n#include "../low/l.h"\n'})
        os.remove(os.path.join(root, "src/app/a.h"))
        status, output = run(root)
        expect("an include down the order inside a layer passes, and a layer's lines elsewhere are not "
               "its order", status == 0, output)
        for text, named in [('#include "pages/high/h.h"\n', "src/pages/low/l.cpp:2 -> pages/high/h.h"),
                            ("#include <pages/high/h.h>\n", "src/pages/low/l.cpp:2 -> pages/high/h.h"),
                            ('#include "../high/h.h"\n', "src/pages/low/l.cpp:2 -> pages/high/h.h")]:
            tree(root, {"src/pages/low/l.cpp": '#include "l.h"\n' + text})
            status, output = run(root)
            expect(f"an include up the order inside a layer fails: {text!r}",
                   status == 1 and named in output
                   and "folder 'pages/low/' (rank 1 of pages) may not include folder 'pages/high/' (rank 2)" in output
                   and "  pages/low/l.cpp -> pages/high/h.h" in output, output)
        tree(root, {"tools/layer_backedges.txt": "pages/low/l.cpp -> pages/high/h.h\n"})
        status, output = run(root)
        expect("a listed include up the order passes", status == 0, output)
        tree(root, {"src/pages/low/l.cpp": '#include "l.h"\n'})
        status, output = run(root)
        expect("a listed include up the order that is gone fails",
               status == 1 and "delete these lines" in output, output)
        tree(root, {"tools/layer_backedges.txt": ""})
        for path in ["src/pages/loose.h", "src/pages/middle/x.h"]:
            tree(root, {path: "\n"})
            status, output = run(root)
            expect(f"a file outside the ranked folders fails: {path}",
                   status == 1 and f"{path}: lies in no ranked folder" in output, output)
            os.remove(os.path.join(root, path))
        with open(os.path.join(root, "docs/architecture.md"), encoding="utf-8") as handle:
            document = handle.read()
        tree(root, {"docs/architecture.md": "# Layers\n"})
        status, output = run(root)
        expect("a document without the order fails", status == 1 and "says no order inside a layer" in output,
               output)
        tree(root, {"docs/architecture.md": document})

        made = os.path.join(build, "src/CMakeFiles/tessavon_layer_pages.dir/pages/low/l.cpp.o")
        generated = os.path.join(build, "src/tessavon_layer_pages_autogen/mocs_compilation.cpp.o")
        high = [os.path.join(root, "src/pages/high/h.h"), os.path.join(root, "src/pages/low/l.h")]
        out = io.StringIO()
        found, _ = compiled_violations(root, {"pages": [made, generated]}, {made: high, generated: high})
        expect("a compiled object that read a header of a folder ranked above its own is named by its "
               "folder; a generated source is not ranked",
               found == {"deps: pages/low -> pages/high/h.h": made}, repr(found))
        found, _ = compiled_violations(root, {"pages": ["/elsewhere/probe.o"]}, {"/elsewhere/probe.o": high},
                                       {"/elsewhere/probe.o": "pages/low/probe.cpp"})
        expect("an object placed by its given source is ranked", set(found) == {"deps: pages/low -> pages/high/h.h"},
               repr(found))

    for failure in failures:
        print(f"FAIL: {failure}")
    print("self-test: " + ("failed" if failures else "passed"))
    return 1 if failures else 0


def main(argv):
    argv = list(argv)
    build, ninja = None, os.environ.get("NINJA", "ninja")
    if "--probe" in argv:
        at = argv.index("--probe")
        if at + 1 >= len(argv):
            print(__doc__, file=sys.stderr)
            return 2
        repo = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
        return probe(repo, os.path.abspath(argv[at + 1]))
    if "--deps" in argv:
        at = argv.index("--deps")
        if at + 1 >= len(argv):
            print(__doc__, file=sys.stderr)
            return 2
        build = os.path.abspath(argv[at + 1])
        del argv[at:at + 2]
    for flag in [a for a in argv if a.startswith("--ninja=")]:
        ninja = flag.split("=", 1)[1]
        argv.remove(flag)
    args = [a for a in argv if not a.startswith("--")]
    flags = {a for a in argv if a.startswith("--")}
    unknown = flags - {"--report", "--list-backedges", "--self-test"}
    if unknown or len(args) > 1:
        print(__doc__, file=sys.stderr)
        return 2
    if "--self-test" in flags:
        return self_test()
    repo = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    if "--list-backedges" in flags:
        list_backedges(repo)
        return 0
    if "--report" in flags:
        report(repo)
    status = check(repo)
    if build is not None:
        status = max(status, check_compiled(repo, build, ninja=ninja))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
