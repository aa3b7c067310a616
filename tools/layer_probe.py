"""Compiles a probe file as if it were one more object of a layer's library, for the layer checks'
probes (tools/check_layers.py and tools/check_layer_calls.py, `--probe BUILD`).

The probe gets the very command line the build gives that layer's objects (read from the build's
compile_commands.json), so it can reach exactly what a file of that layer could: a header found by
an include folder the layer has, whatever the spelling. It is compiled in a folder of its own
outside the tree; nothing of the build is changed or rebuilt.
"""

import json
import os
import shlex
import subprocess

# Compiler arguments that name the input, the output or the dependency file, with the argument
# that follows each.
_PAIRED = {"-o", "-c", "-MF", "-MT", "-MQ"}
_ALONE = {"-MD", "-MMD"}


def layer_objects(build, layer):
    path = os.path.join(build, "layers", f"layer_objects_{layer}.txt")
    with open(path, encoding="utf-8") as handle:
        return [os.path.normpath(line.strip()) for line in handle if line.strip().endswith((".o", ".obj"))]


def _arguments(entry):
    return list(entry["arguments"]) if "arguments" in entry else shlex.split(entry["command"])


def _output(entry, args):
    if "output" in entry:
        return entry["output"]
    for at, arg in enumerate(args[:-1]):
        if arg == "-o":
            return args[at + 1]
    return None


def layer_compile_command(build, layer):
    """(folder, arguments) of the build's compile command for an object of `layer`'s library."""
    wanted = set(layer_objects(build, layer))
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as handle:
        entries = json.load(handle)
    for entry in entries:
        args = _arguments(entry)
        output = _output(entry, args)
        if output and os.path.normpath(os.path.join(entry["directory"], output)) in wanted:
            return entry["directory"], args
    raise LookupError(f"no compile command of the build makes an object of layer '{layer}'")


def read_depfile(path):
    """The files a make-style dependency file names as prerequisites of its first target."""
    with open(path, encoding="utf-8") as handle:
        text = handle.read().replace("\\\n", " ")
    first = text.split("\n\n", 1)[0]
    _, _, prerequisites = first.partition(": ")
    files, current, escaped = [], [], False
    for char in prerequisites:
        if escaped:
            current.append(char)
            escaped = False
        elif char == "\\":
            escaped = True
        elif char.isspace():
            if current:
                files.append("".join(current))
                current = []
        else:
            current.append(char)
    if current:
        files.append("".join(current))
    return files


def compile_probe(build, layer, text, workdir, name="probe"):
    """Compiles `text` with the flags of `layer`'s objects; (object, [files the compiler read])."""
    directory, args = layer_compile_command(build, layer)
    source = os.path.join(workdir, name + ".cpp")
    obj = os.path.join(workdir, name + ".o")
    depfile = os.path.join(workdir, name + ".d")
    with open(source, "w", encoding="utf-8") as handle:
        handle.write(text)
    command, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg in _PAIRED:
            skip = True
        elif arg not in _ALONE:
            command.append(arg)
    command += ["-MD", "-MF", depfile, "-c", source, "-o", obj]
    done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"the probe for layer '{layer}' did not compile:\n{done.stderr}")
    return obj, [os.path.normpath(os.path.join(directory, path)) for path in read_depfile(depfile)]
