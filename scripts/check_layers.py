#!/usr/bin/env python3
"""Checks every include of a layer (#include <velmora/<layer>/...>, or the
older quoted "<layer>/...") against the CMake dependencies.

The build writes a manifest (build/layers.tsv): for each target the folders
its files live in and its public and private link dependencies. A file may
include a layer only when its target reaches that layer as CMake states it:

- a source (.cpp) of target T: T itself, its direct dependencies (public or
  private) and what they pass on publicly;
- a header of a library T: T itself and what T passes on publicly, because
  whoever includes the header gets only T's public dependencies.

A library also must not declare a layer it never includes, nor link one
publicly that none of its headers includes. Every folder of src/ with code
must belong to a target, and a file of src/<folder> defines code only in the
folder's namespace (velmora::<folder>, with "/" as "::"; support/ is the root
namespace velmora, with velmora::utf and velmora::posix); blocks of other namespaces may only
declare types ahead.

The layers have an order: the order in which CMakeLists.txt declares them
(velmora_module lines, lowest first), which is the order of the manifest. A
layer links and includes only layers declared before it: a link or an include
of a later layer is refused, and so is any cycle of links between targets.
A layer's internal/ headers (the machinery behind its public templates) and
its private headers (marked "// layer-private" in their first lines, not
installed) are included only by that layer's own files.

An engine implementation (src/platform/engine_<name>, such as the headless
engine) is for tests, apps and the umbrella target, which link the one CMake
picks (VELMORA_ENGINE): every other layer of src/ uses only the interface,
platform/engine, and neither includes an implementation's headers nor links
its target.

An include line may carry "// layer-exception: <why>" to pass anyway; links
have no such way out, and internal/ headers and engine implementations none
either.

usage: check_layers.py --manifest build/layers.tsv --root .  [--self-test]
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<velmora/([^>]+)>)(.*)$')
# "refused" once every layer include has the velmora/ prefix: a quoted one is
# then an error (a game's own "config/config.h" must not meet the library's).
QUOTED_LAYER_INCLUDES = 'refused'


class Include:
    """One include line: the layer path, what follows it, and its form."""

    def __init__(self, m):
        self.quoted = m.group(1) is not None
        self.path = m.group(1) if self.quoted else m.group(2)
        self.rest = m.group(3)

    def group(self, i):
        return self.path if i == 1 else self.rest


def include_text(path):
    """An include of a layer header in the form this tree uses (self-test probes)."""
    return f'#include "{path}"' if QUOTED_LAYER_INCLUDES == 'allowed' else f'#include <velmora/{path}>'
EXCEPTION = re.compile(r'//\s*layer-exception:\s*\S')
PRIVATE_MARK = re.compile(r'^//\s*layer-private\b', re.M)
CODE = ('.h', '.hpp', '.cpp', '.cc')
# The folders of engine implementations; the interface is src/platform/engine.
ENGINE_IMPLEMENTATION = re.compile(r'^src/platform/engine_\w+$')


def read_manifest(path):
    targets = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line:
                continue
            name, kind, dirs, public, private = (line.split('\t') + [''] * 5)[:5]
            targets[name] = {
                'kind': kind,
                'dirs': [d for d in dirs.split(' ') if d and d != 'NOTFOUND' and not d.endswith('-NOTFOUND')],
                'public': [normal(d) for d in public.split(' ') if d],
                'private': [normal(d) for d in private.split(' ') if d],
            }
    return targets


def normal(dep):
    # velmora::x is the alias of velmora_x
    if dep.startswith('velmora::') and dep != 'velmora::velmora':
        return 'velmora_' + dep[len('velmora::'):]
    if dep == 'velmora::velmora':
        return 'velmora'
    return dep


class Tree:
    """The files to check: the real tree, with overrides for the self-test."""

    def __init__(self, root, overrides=None):
        self.root = root
        self.overrides = overrides or {}

    def files_in(self, rel_dir):
        found = set()
        full = os.path.join(self.root, rel_dir)
        if os.path.isfile(full):
            found.add(rel_dir)
        elif os.path.isdir(full):
            for name in os.listdir(full):
                if name.endswith(CODE) and os.path.isfile(os.path.join(full, name)):
                    found.add(rel_dir + '/' + name)
        for rel, text in self.overrides.items():
            if os.path.dirname(rel) == rel_dir or rel == rel_dir:
                if text is None:
                    found.discard(rel)
                else:
                    found.add(rel)
        return sorted(found)

    def read(self, rel):
        if rel in self.overrides:
            return self.overrides[rel]
        with open(os.path.join(self.root, rel), encoding='utf-8', errors='replace') as f:
            return f.read()

    def code_dirs(self, top):
        """Folders under top that hold code files."""
        result = set()
        base = os.path.join(self.root, top)
        for dirpath, _, names in os.walk(base):
            if any(n.endswith(CODE) for n in names):
                result.add(os.path.relpath(dirpath, self.root).replace(os.sep, '/'))
        for rel, text in self.overrides.items():
            if text is not None and rel.startswith(top + '/'):
                result.add(os.path.dirname(rel))
        return result


def check(targets, tree):
    errors = []
    layers = {}  # include prefix -> target
    for name, t in targets.items():
        for d in t['dirs']:
            if d.startswith('src/'):
                layers[d[len('src/'):]] = name

    def layer_of(path):
        best = None
        for prefix, name in layers.items():
            if path.startswith(prefix + '/') and (best is None or len(prefix) > len(best[0])):
                best = (prefix, name)
        return best

    # The layer order: src/ libraries in manifest order (CMakeLists.txt order).
    rank = {}
    for name, t in targets.items():
        if t['kind'].endswith('_LIBRARY') and any(d.startswith('src/') for d in t['dirs']):
            rank[name] = len(rank)

    # Engine implementations, and the layers of src/ that must not use them.
    implementations = {name for name, t in targets.items()
                       if any(ENGINE_IMPLEMENTATION.match(d) for d in t['dirs'])}
    sdk_layers = {name for name in rank if name not in implementations}

    cache = {}

    def is_private_header(path):
        # path is an include path; private headers say so in their first lines
        rel = 'src/' + path
        if rel not in cache:
            try:
                text = tree.read(rel)
            except OSError:
                text = None
            cache[rel] = bool(text and PRIVATE_MARK.search('\n'.join(text.splitlines()[:5])))
        return cache[rel]

    public_closure = {}

    def passes_on(name, seen=None):
        # name and what it passes on publicly
        if name in public_closure:
            return public_closure[name]
        seen = seen or set()
        if name in seen or name not in targets:
            return {name}
        seen.add(name)
        result = {name}
        for dep in targets[name]['public']:
            result |= passes_on(dep, seen)
        public_closure[name] = result
        return result

    owned = set()
    for name, t in sorted(targets.items()):
        library = t['kind'] in ('STATIC_LIBRARY', 'SHARED_LIBRARY', 'OBJECT_LIBRARY', 'INTERFACE_LIBRARY')
        header_view = passes_on(name)
        source_view = {name}
        for dep in t['public'] + t['private']:
            source_view |= passes_on(dep)
        included = {}  # layer target -> (from headers, from sources)
        files = []
        for d in t['dirs']:
            files += tree.files_in(d)
            if d.startswith('src/'):
                owned.add(d)
                files += tree.files_in(d + '/internal')
                owned.add(d + '/internal')
        for rel in files:
            is_header = rel.endswith(('.h', '.hpp'))
            view = header_view if (library and is_header) else source_view
            for number, line in enumerate(tree.read(rel).splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                m = Include(m)
                if '/' not in m.group(1):
                    continue
                hit = layer_of(m.group(1))
                if hit is None:
                    continue
                prefix, layer = hit
                if m.quoted and QUOTED_LAYER_INCLUDES == 'refused':
                    errors.append(f'{rel}:{number}: includes "{m.group(1)}": write <velmora/{m.group(1)}>')
                if layer != name:
                    h, s = included.get(layer, (False, False))
                    included[layer] = (h or is_header, s or not is_header)
                if name in sdk_layers and layer in implementations:
                    errors.append(f'{rel}:{number}: includes "{m.group(1)}": {layer} is an engine implementation; '
                                  f'SDK layers use only the interface, platform/engine')
                    continue
                excepted = EXCEPTION.search(m.group(2))
                if name in rank and layer in rank and rank[layer] > rank[name] and not excepted:
                    errors.append(f'{rel}:{number}: includes "{m.group(1)}": {layer} is a later layer than {name}')
                    continue
                inner = m.group(1)[len(prefix) + 1:]
                if layer != name and inner.startswith('internal/'):
                    errors.append(f'{rel}:{number}: includes "{m.group(1)}": internal/ headers of {layer} '
                                  f'are for its own files only')
                    continue
                if layer != name and is_private_header(m.group(1)) and not excepted:
                    errors.append(f'{rel}:{number}: includes "{m.group(1)}": a private header of {layer} '
                                  f'(layer-private: only its own files include it)')
                    continue
                if layer in view or excepted:
                    continue
                if library and is_header and layer in source_view:
                    why = f'{name} links {layer} privately, but this public header needs it'
                else:
                    why = f'{name} does not depend on {layer}'
                errors.append(f'{rel}:{number}: includes "{m.group(1)}": {why}')
        if library and any(d.startswith('src/') for d in t['dirs']):
            for dep in t['public'] + t['private']:
                if dep not in layers.values():
                    continue
                h, s = included.get(dep, (False, False))
                if not (h or s):
                    errors.append(f'{name}: links {dep}, but none of its files includes it')
                elif dep in t['public'] and not h:
                    errors.append(f'{name}: links {dep} publicly, but only its sources include it (make it PRIVATE)')
    for name in sorted(sdk_layers):
        for dep in targets[name]['public'] + targets[name]['private']:
            if dep in implementations:
                errors.append(f'{name}: links {dep}, an engine implementation (SDK layers link only velmora_engine; '
                              f'tests and apps link the implementation)')
    for name in rank:
        for dep in targets[name]['public'] + targets[name]['private']:
            if dep in rank and rank[dep] >= rank[name]:
                errors.append(f'{name}: links {dep}, a later layer (layers link only layers declared before them '
                              f'in CMakeLists.txt)')
    errors += find_cycles(targets)
    for name, t in sorted(targets.items()):
        for d in t['dirs']:
            if d.startswith('src/'):
                for rel in tree.files_in(d) + tree.files_in(d + '/internal'):
                    errors += check_namespaces(rel, d[len('src/'):], tree.read(rel))
    for d in sorted(tree.code_dirs('src')):
        if d not in owned:
            errors.append(f'{d}: holds code but belongs to no target (add a velmora_module line)')
    return errors


def find_cycles(targets):
    """Each cycle of links between the manifest's targets, reported once."""
    errors = []
    state = {}  # name -> 1 on the current path, 2 done
    path = []
    seen_cycles = set()

    def visit(name):
        state[name] = 1
        path.append(name)
        deps = targets[name]['public'] + targets[name]['private']
        for dep in deps:
            if dep not in targets:
                continue
            if state.get(dep) == 1:
                cycle = path[path.index(dep):]
                key = frozenset(cycle)
                if key not in seen_cycles:
                    seen_cycles.add(key)
                    errors.append('cycle of links: ' + ' -> '.join(cycle + [dep]))
            elif dep not in state:
                visit(dep)
        path.pop()
        state[name] = 2

    for name in targets:
        if name not in state:
            visit(name)
    return errors


NAMESPACE = re.compile(r'^namespace (velmora(?:::\w+)*) \{(.*)$')
DECLARATION = re.compile(r'^(template <[^>]*> )?(class|struct|enum class|enum) \w+( : [\w:]+)?;$')


def folder_namespace(folder):
    # support/ is the root namespace (velmora::utf and velmora::posix, the
    # free-function families, keep their own names)
    if folder == 'support':
        return 'velmora'
    return 'velmora::' + folder.replace('/', '::')


def check_namespaces(rel, folder, text):
    """A file defines things only in its folder's namespace; blocks of other
    namespaces may only declare types ahead."""
    own = folder_namespace(folder)
    errors = []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        m = NAMESPACE.match(lines[i])
        if not m:
            i += 1
            continue
        ns, rest = m.group(1), m.group(2).strip()
        start = i
        body = []
        if rest.endswith('}'):
            body = [rest[:-1].strip()]
        else:
            i += 1
            while i < len(lines) and not lines[i].startswith('}'):
                body.append(lines[i].strip())
                i += 1
        i += 1
        if ns == own or ns.startswith(own + '::') and folder != 'support' or folder == 'support' and ns in ('velmora::utf', 'velmora::posix'):
            continue
        for line in body:
            if line and not line.startswith('//') and not DECLARATION.match(line):
                errors.append(f'{rel}:{start + 1}: defines code in {ns}, but src/{folder} is {own}')
                break
    return errors


def with_links(targets, name, public=(), private=()):
    """A copy of the manifest in which name links more targets."""
    changed = {n: dict(t, public=list(t['public']), private=list(t['private'])) for n, t in targets.items()}
    changed[name]['public'] += list(public)
    changed[name]['private'] += list(private)
    return changed


def self_test(targets, root):
    """The check must catch what it exists for; each case changes the tree in memory."""
    real = Tree(root)
    failures = []

    def expect(label, overrides, must_fail, needle):
        errors = check(targets, Tree(root, overrides))
        hit = [e for e in errors if needle in e]
        if must_fail and not hit:
            failures.append(f'{label}: expected an error about {needle}, got {errors or "none"}')
        if not must_fail and hit:
            failures.append(f'{label}: expected no error about {needle}, got {hit}')

    def expect_with(changed, label, overrides, must_fail, needle):
        errors = check(changed, Tree(root, overrides))
        hit = [e for e in errors if needle in e]
        if must_fail and not hit:
            failures.append(f'{label}: expected an error about {needle}, got {errors or "none"}')
        if not must_fail and hit:
            failures.append(f'{label}: expected no error about {needle}, got {hit}')

    if check(targets, real):
        failures.append('the real tree must pass before the self-test means anything')
    expect('registry header included from serialization',
           {'src/serialization/layer_probe.h': '#pragma once\n' + include_text('registry/core.h') + '\n'},
           True, 'src/serialization/layer_probe.h:2')
    expect('the same include with a stated exception',
           {'src/serialization/layer_probe.h':
            '#pragma once\n' + include_text('registry/core.h') + '  // layer-exception: self-test\n'},
           False, 'layer_probe.h')
    expect('an exception needs a reason',
           {'src/serialization/layer_probe.h': '#pragma once\n' + include_text('registry/core.h') + '  // layer-exception:\n'},
           True, 'layer_probe.h')
    moved = real.read('src/registry/core.h')
    expect('a registry header moved into foundation',
           {'src/registry/core.h': None, 'src/foundation/core.h': moved},
           True, 'src/foundation/core.h')
    expect('a public header needing a private dependency',
           {'src/platform/android/layer_probe.h': '#pragma once\n' + include_text('platform/engine/engine.h') + '\n'},
           True, 'links velmora_engine privately')
    expect('a source may use a private dependency',
           {'src/platform/android/layer_probe.cpp': include_text('platform/engine/engine.h') + '\n'},
           False, 'layer_probe.cpp')
    expect('a test including a layer its executable does not link',
           {'tests/serialization/layer_probe_test.cpp': include_text('registry/core.h') + '\n'},
           True, 'tests/serialization/layer_probe_test.cpp:1')
    expect('a folder of src/ without a target',
           {'src/nowhere/thing.h': '#pragma once\n'},
           True, 'src/nowhere: holds code')
    expect('a registry header moved into foundation keeps its namespace',
           {'src/registry/remote_config_handler.h': None,
            'src/foundation/remote_config_handler.h': real.read('src/registry/remote_config_handler.h')},
           True, 'src/foundation/remote_config_handler.h')
    # The layer order: serialization linking registry (a later layer, which
    # reaches serialization through config) and including its header.
    linked = with_links(targets, 'velmora_serialization', public=['velmora_registry'])
    probe = {'src/serialization/layer_probe.h': '#pragma once\n' + include_text('registry/core.h') + '\n'}
    expect_with(linked, 'serialization links registry and includes it', probe, True,
                'velmora_serialization: links velmora_registry, a later layer')
    expect_with(linked, 'the same link is a cycle', probe, True,
                'cycle of links: ')
    expect_with(linked, 'the include of the later layer', probe, True,
                'layer_probe.h:2: includes "registry/core.h": velmora_registry is a later layer')
    expect_with(linked, 'an include exception does not excuse the link',
                {'src/serialization/layer_probe.h':
                 '#pragma once\n' + include_text('registry/core.h') + '  // layer-exception: self-test\n'},
                True, 'velmora_serialization: links velmora_registry, a later layer')
    # A cycle between targets that are no layers (tests, tools).
    looped = with_links(with_links(targets, 'test_registry', private=['test_config']),
                        'test_config', private=['test_registry'])
    expect_with(looped, 'a cycle of links outside src/', {}, True, 'cycle of links: test_')
    expect('another layer\'s internal/ header',
           {'src/config/layer_probe.cpp': include_text('serialization/internal/layer_probe.h') + '\n',
            'src/serialization/internal/layer_probe.h': '#pragma once\n'},
           True, 'internal/ headers of velmora_serialization')
    expect('the layer\'s own internal/ header',
           {'src/serialization/layer_probe.cpp': include_text('serialization/internal/layer_probe.h') + '\n',
            'src/serialization/internal/layer_probe.h': '#pragma once\n'},
           False, 'layer_probe')
    expect('another layer\'s private header',
           {'src/config/layer_probe.cpp': include_text('serialization/layer_probe.h') + '\n',
            'src/serialization/layer_probe.h': '#pragma once\n// layer-private: self-test\n'},
           True, 'a private header of velmora_serialization')
    # The engine seam: SDK layers see only the interface, tests the implementation too.
    headless = {'src/crosspromo/layer_probe.cpp': include_text('platform/engine_headless/headless_engine.h') + '\n'}
    expect('an SDK layer including the headless engine', headless, True,
           'velmora_engine_headless is an engine implementation')
    expect('an exception does not excuse it',
           {'src/crosspromo/layer_probe.cpp': include_text('platform/engine_headless/headless_engine.h') +
            '  // layer-exception: self-test\n'},
           True, 'velmora_engine_headless is an engine implementation')
    expect_with(with_links(targets, 'velmora_crosspromo', private=['velmora_engine_headless']),
                'an SDK layer linking the headless engine', headless, True,
                'velmora_crosspromo: links velmora_engine_headless, an engine implementation')
    expect('a test may construct the headless engine',
           {'tests/crosspromo/layer_probe_test.cpp': include_text('platform/engine_headless/headless_engine.h') + '\n'},
           False, 'layer_probe_test.cpp')
    if QUOTED_LAYER_INCLUDES == 'refused':
        expect('a quoted layer include',
               {'src/config/layer_probe.cpp': '#include "serialization/json_parser.h"\n'},
               True, 'write <velmora/serialization/json_parser.h>')
    for f in failures:
        print('self-test: ' + f)
    print('self-test: ' + ('FAILED' if failures else 'OK'))
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--manifest', required=True)
    ap.add_argument('--root', required=True)
    ap.add_argument('--self-test', action='store_true')
    args = ap.parse_args()
    targets = read_manifest(args.manifest)
    if args.self_test:
        return self_test(targets, args.root)
    errors = check(targets, Tree(args.root))
    for e in errors:
        print(e)
    libraries = sum(1 for t in targets.values() if any(d.startswith('src/') for d in t['dirs']))
    print(f'layers: {libraries} layers, {len(targets)} targets, ' + (f'{len(errors)} errors' if errors else 'OK'))
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
