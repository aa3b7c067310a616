#!/usr/bin/env python3
"""Checks that no layer's object code calls into a layer above it (what the include check cannot see).

Usage:
  check_layer_calls.py REPO BUILD_LISTS_DIR [--list-backedges]
  check_layer_calls.py --self-test
  check_layer_calls.py --probe BUILD [--qt MODULE=LIBRARY ...]
                  compile probes that call upward (through an angle-bracket include, a declaration
                  of its own, a QLabel built in a model) with the flags BUILD gives each layer's
                  objects, and fail unless the check names each call

BUILD_LISTS_DIR holds one file per layer, `layer_objects_<layer>.txt`, listing the object files of
that layer's library (written by src/CMakeLists.txt). Every symbol that an object of a layer
needs (undefined in it) must be defined in the same layer or a lower one, or outside the project
(Qt, the standard library, the core). A symbol defined only in higher layers is a call, a vtable,
a type's identity or a piece of data reached upward: it fails unless tools/layer_call_backedges.txt
holds it. That list may only shrink: the check also fails when an entry no longer occurs.
Entries read `lower -> upper: demangled symbol` (sorted).

With `--qt MODULE=LIBRARY` (for example `--qt QtWidgets=/usr/lib/.../libQt6Widgets.so.6`), a symbol
that the named Qt library exports counts as that module's, and a layer may need only the modules
QT_MODULES gives it (Qt Widgets stays above the models). An entry `layer -> QtWidgets: symbol` lists
one that is still needed against that rule.
"""

import os
import subprocess
import sys
import tempfile
from collections import defaultdict

LAYERS = ["base", "foundation", "models", "widgets", "pages", "app"]
# The Qt modules each layer may use (the same table as tools/check_layers.py's for headers).
QT_MODULES = {
    "base": {"QtCore", "QtGui"},
    "foundation": {"QtCore", "QtGui", "QtDBus"},
    "models": {"QtCore", "QtGui", "QtDBus"},
    "widgets": {"QtCore", "QtGui", "QtDBus", "QtWidgets"},
    "pages": {"QtCore", "QtGui", "QtDBus", "QtWidgets"},
    "app": {"QtCore", "QtGui", "QtDBus", "QtWidgets"},
}
RANK = {name: rank for rank, name in enumerate(LAYERS)}
LIST_NAME = os.path.join("tools", "layer_call_backedges.txt")
# Global definitions only (a local symbol binds nothing outside its object; lowercase v and w
# are weak references).
DEFINED_TYPES = set("TDBRVWGSui")


def symbols(objects):
    """({symbol: set of defining objects}, {object: set of undefined symbols}) of the objects."""
    defined, needed = defaultdict(set), defaultdict(set)
    for start in range(0, len(objects), 200):
        chunk = objects[start:start + 200]
        out = subprocess.run(["nm", "-P", "-A", *chunk], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            # "path: name type [value size]" ; the path ends with ':' after -A
            path, _, rest = line.partition(": ")
            fields = rest.split()
            if len(fields) < 2:
                continue
            name, kind = fields[0], fields[1]
            if kind == "U":
                needed[path].add(name)
            elif kind in DEFINED_TYPES:
                defined[name].add(path)
    return defined, needed


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out))


def library_exports(qt_libraries):
    """{mangled symbol: module} of what each named Qt library exports."""
    exports = {}
    for module, path in sorted(qt_libraries.items()):
        out = subprocess.run(["nm", "-D", "--defined-only", "-P", path], check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            fields = line.split()
            if len(fields) >= 2:
                exports.setdefault(fields[0].split("@", 1)[0], module)
    return exports


def upward_calls(layer_objects, qt_libraries=None, judged=None, by_object=None):
    """{(lower, upper, mangled symbol)} for every symbol a layer needs that only a higher layer
    defines, or that a Qt module the layer may not use exports (upper is then the module). With
    `judged`, only what those objects need is looked at (all objects still define); `by_object`,
    a dict, gets each judged object's share."""
    object_layer = {obj: layer for layer, objs in layer_objects.items() for obj in objs}
    defined, needed = symbols(sorted(object_layer))
    defining_layers = {name: {object_layer[o] for o in objs} for name, objs in defined.items()}
    exports = library_exports(qt_libraries or {})
    found = set()
    for obj, names in needed.items():
        if judged is not None and obj not in judged:
            continue
        lower = object_layer[obj]
        for name in names:
            layers = defining_layers.get(name)
            if not layers:
                module = exports.get(name)
                if module is not None and module not in QT_MODULES[lower]:
                    found.add((lower, module, name))
                    if by_object is not None:
                        by_object.setdefault(obj, set()).add((lower, module, name))
                continue  # otherwise outside the project
            if min(RANK[layer] for layer in layers) <= RANK[lower]:
                continue
            upper = min(layers, key=lambda layer: RANK[layer])
            found.add((lower, upper, name))
            if by_object is not None:
                by_object.setdefault(obj, set()).add((lower, upper, name))
    return found


def entry(lower, upper, text):
    return f"{lower} -> {upper}: {text}"


def read_list(path):
    entries = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            for text in handle:
                text = text.rstrip("\n")
                if text.strip() and not text.lstrip().startswith("#"):
                    entries.append(text.strip())
    return entries


def read_layer_objects(lists_dir):
    result = {}
    for layer in LAYERS:
        path = os.path.join(lists_dir, f"layer_objects_{layer}.txt")
        with open(path, encoding="utf-8") as handle:
            # The list may name a precompiled header beside the objects: only objects count.
            objects = [line.strip() for line in handle if line.strip().endswith((".o", ".obj"))]
        missing = [o for o in objects if not os.path.exists(o)]
        if missing:
            raise FileNotFoundError(f"{missing[0]} (build the library first)")
        result[layer] = objects
    return result


def check(repo, layer_objects, out=sys.stdout, qt_libraries=None):
    found = upward_calls(layer_objects, qt_libraries)
    names = demangle(sorted({name for _, _, name in found}))
    occurring = {entry(lower, upper, names[name]): (lower, upper) for lower, upper, name in found}
    allowed = set(read_list(os.path.join(repo, LIST_NAME)))
    if not qt_libraries:
        # Without Qt's libraries named, the module entries can be neither found nor missed.
        allowed = {e for e in allowed if e.split(":", 1)[0].split(" -> ")[-1] in LAYERS}
    offending = sorted(set(occurring) - allowed)
    stale = sorted(allowed - set(occurring))
    if offending:
        print(f"{len(offending)} symbol(s) needed by a layer are defined only in a layer above it "
              "(a call, vtable, type identity or data reached upward) or in a Qt module the layer "
              "may not use:", file=out)
        for line in offending:
            print(f"  {line}", file=out)
        print("Mend each one: move what is called down, or hand it in from above (an interface the "
              "upper layer implements, a parameter, a signal). Only when the mend is out of reach "
              f"for now, add the line(s) above to {LIST_NAME} (keep it sorted).", file=out)
    if stale:
        print(f"{len(stale)} entr(y/ies) of {LIST_NAME} no longer occur; delete these lines:", file=out)
        for line in stale:
            print(f"  {line}", file=out)
    if offending or stale:
        return 1
    pairs = defaultdict(int)
    for lower, upper in occurring.values():
        pairs[(lower, upper)] += 1
    summary = ", ".join(f"{a} -> {b}: {n}" for (a, b), n in sorted(pairs.items())) or "none"
    print(f"layer calls: {sum(len(o) for o in layer_objects.values())} objects checked; listed upward "
          f"symbols remaining: {summary}", file=out)
    return 0


# Probes compiled as objects of a layer (`--probe BUILD`): (what, layer, source, the entries the
# check must name for it, no more and no less).
PROBES = [
    ("a base file that calls the foundation through an angle-bracket include", "base",
     "#include <foundation/id_text_editing_controller.h>\nQString layerProbe() { return formatID(QString()); }\n",
     {"base -> foundation: formatID(QString const&)"}),
    ("a models file that calls a widget function it declares itself", "models",
     "enum class PeerIcon;\nPeerIcon peerTabIcon(int tabIndex);\n"
     "int layerProbe() { return int(peerTabIcon(1)); }\n",
     {"models -> widgets: peerTabIcon(int)"}),
    ("a models file that includes a widget header and Qt Widgets and builds a QLabel", "models",
     "#include <QtWidgets/QLabel>\n#include <widgets/controls/peer_icons.h>\n"
     "QObject *layerProbe() { peerTabIcon(1); return new QLabel; }\n",
     {"models -> widgets: peerTabIcon(int)",
      "models -> QtWidgets: QLabel::QLabel(QWidget*, QFlags<Qt::WindowType>)"}),
    ("a models file that keeps the layers", "models",
     '#include "models/peers/peer_tab_model.h"\n#include <QObject>\n'
     "QObject *layerProbe() { return peerTabTitle(1).isEmpty() ? nullptr : new QObject; }\n",
     set()),
]


def probe(build, qt_libraries, out=sys.stdout):
    """0 when the check names exactly the expected entries for each probe of PROBES, compiled
    with the build's flags for an object of the probe's layer and judged beside the objects of
    every layer's library; else 1."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import layer_probe

    layer_objects = read_layer_objects(os.path.join(build, "layers"))
    failed = False
    with tempfile.TemporaryDirectory() as workdir:
        compiled = []
        given = {name: list(objects) for name, objects in layer_objects.items()}
        for number, (what, layer, text, expected) in enumerate(PROBES):
            obj, _ = layer_probe.compile_probe(build, layer, text, workdir, f"probe{number}")
            compiled.append(obj)
            given[layer].append(obj)
        by_object = {}
        found = upward_calls(given, qt_libraries, judged=set(compiled), by_object=by_object)
        names = demangle(sorted({name for _, _, name in found}))
        for obj, (what, layer, text, expected) in zip(compiled, PROBES):
            lines = {entry(lower, upper, names[name]) for lower, upper, name in by_object.get(obj, set())}
            if lines != expected:
                failed = True
                print(f"FAIL: {what}: expected {sorted(expected)}, the check found {sorted(lines)}",
                      file=out)
            else:
                print(f"ok: {what}: {', '.join(sorted(expected)) or 'passes'}", file=out)
    return 1 if failed else 0


def self_test():
    import io
    failures = []
    compiler = os.environ.get("CXX", "c++")
    with tempfile.TemporaryDirectory() as root:
        def obj(name, text):
            source = os.path.join(root, name + ".cpp")
            with open(source, "w", encoding="utf-8") as handle:
                handle.write(text)
            target = os.path.join(root, name + ".o")
            subprocess.run([compiler, "-std=c++20", "-c", source, "-o", target], check=True)
            return target

        low = obj("low", "int up(int);\nint outside(int);\n"
                         "int low(int x) { return up(x) + outside(x); }\n")
        low_ok = obj("low_ok", "inline int shared() { return 1; }\nint lowOk() { return shared(); }\n")
        high = obj("high", "int low(int);\ninline int shared() { return 1; }\n"
                           "int up(int x) { return shared() + x; }\nint top() { return low(1); }\n")
        layers = {layer: [] for layer in LAYERS}
        layers["models"] = [low, low_ok]
        layers["widgets"] = [high]
        os.makedirs(os.path.join(root, "tools"))
        out = io.StringIO()
        status = check(root, layers, out)
        text = out.getvalue()
        if status != 1 or "models -> widgets: up(int)" not in text:
            failures.append("a call from a lower layer into a higher one fails and is named\n" + text)
        if "outside" in text or "shared" in text or "low(int)" in text.replace("up(int)", ""):
            failures.append("calls outside the project, inline code and downward calls pass\n" + text)
        with open(os.path.join(root, LIST_NAME), "w", encoding="utf-8") as handle:
            handle.write("# accepted\nmodels -> widgets: up(int)\n")
        out = io.StringIO()
        if check(root, layers, out) != 0:
            failures.append("a listed upward call passes\n" + out.getvalue())
        layers["models"] = [low_ok]
        out = io.StringIO()
        if check(root, layers, out) != 1 or "delete these lines" not in out.getvalue():
            failures.append("a listed call that is gone fails\n" + out.getvalue())

        # A library standing in for a Qt module: what it exports belongs to that module.
        library_source = os.path.join(root, "widgetlib.cpp")
        with open(library_source, "w", encoding="utf-8") as handle:
            handle.write("int widgetCall(int x) { return x; }\n")
        library = os.path.join(root, "libwidgetlib.so")
        subprocess.run([compiler, "-shared", "-fPIC", library_source, "-o", library], check=True)
        user = obj("user", "int widgetCall(int);\nint use() { return widgetCall(2); }\n")
        qt = {"QtWidgets": library}
        with open(os.path.join(root, LIST_NAME), "w", encoding="utf-8") as handle:
            handle.write("")
        layers = {layer: [] for layer in LAYERS}
        layers["widgets"] = [user]
        out = io.StringIO()
        if check(root, layers, out, qt) != 0:
            failures.append("a layer may use a Qt module it is given\n" + out.getvalue())
        layers = {layer: [] for layer in LAYERS}
        layers["models"] = [user]
        out = io.StringIO()
        if check(root, layers, out, qt) != 1 or "models -> QtWidgets: widgetCall(int)" not in out.getvalue():
            failures.append("a Qt module the layer may not use fails and is named\n" + out.getvalue())
        out = io.StringIO()
        if check(root, layers, out) != 0:
            failures.append("without the libraries named, module symbols count as outside\n" + out.getvalue())
    for failure in failures:
        print(f"FAIL: {failure}")
    print("self-test: " + ("failed" if failures else "passed"))
    return 1 if failures else 0


def qt_arguments(argv):
    """The `--qt MODULE=LIBRARY` pairs of the arguments, and the arguments without them."""
    libraries, rest, argv = {}, [], list(argv)
    while argv:
        arg = argv.pop(0)
        if arg == "--qt" and argv:
            module, _, path = argv.pop(0).partition("=")
            libraries[module] = path
        else:
            rest.append(arg)
    return libraries, rest


def main(argv):
    if argv == ["--self-test"]:
        return self_test()
    qt_libraries, argv = qt_arguments(argv)
    if len(argv) == 2 and argv[0] == "--probe":
        try:
            return probe(os.path.abspath(argv[1]), qt_libraries)
        except FileNotFoundError as error:
            print(f"check_layer_calls: missing {error}", file=sys.stderr)
            return 2
    args = [a for a in argv if not a.startswith("--")]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    repo, lists_dir = (os.path.abspath(a) for a in args)
    try:
        layer_objects = read_layer_objects(lists_dir)
    except FileNotFoundError as error:
        print(f"check_layer_calls: missing {error}", file=sys.stderr)
        return 2
    if "--list-backedges" in argv:
        found = upward_calls(layer_objects, qt_libraries)
        names = demangle(sorted({name for _, _, name in found}))
        for line in sorted({entry(lower, upper, names[name]) for lower, upper, name in found}):
            print(line)
        return 0
    return check(repo, layer_objects, qt_libraries=qt_libraries)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
