#!/usr/bin/env python3
"""Writes the layer table of docs/architecture.md and the layer list of
README.md from the layer manifest (build/layers.tsv, which CMake writes in
the order of the velmora_module lines), or checks that they are in step.

The manifest gives each layer's target, folder, namespace and link lists;
only the "holds" column of the table is written by hand, kept from the
table as it stands. A layer without a row gets one to describe.

usage: layer_docs.py --manifest build/layers.tsv --root . (--check | --write)
"""
import argparse
import os
import re
import sys

TABLE_BEGIN = '<!-- layer table: scripts/layer_docs.py writes it from the layer manifest; edit only "holds" -->'
TABLE_END = '<!-- /layer table -->'
LIST_BEGIN = '<!-- layer list: scripts/layer_docs.py writes it from the layer manifest -->'
LIST_END = '<!-- /layer list -->'
HEADER = ['| layer (target) | folder | namespace | holds | depends on |', '|---|---|---|---|---|']
TO_DESCRIBE = '(to describe)'
EXTERNAL = {
    'SQLite::SQLite3': 'SQLite',
    'PkgConfig::STB': 'stb',
    'PkgConfig::LIBZIP': 'libzip',
    'CURL::libcurl': 'libcurl',
    'ICU::uc': 'ICU',
    'ICU::i18n': 'ICU',
    'PkgConfig::PLIST': 'libplist',
    'nlohmann_json::nlohmann_json': 'nlohmann/json',
    'Threads::Threads': None,
    'dl': None,
}
# Rows after the layers: what is no layer of src/ but uses them.
TAIL_ROWS = ['apps']


def read_layers(path):
    """The src/ libraries of the manifest, in its (the declaration) order."""
    layers = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            parts = (line.rstrip('\n').split('\t') + [''] * 5)[:5]
            name, kind, dirs, public, private = parts
            dirs = [d for d in dirs.split(' ') if d.startswith('src/')]
            if not kind.endswith('_LIBRARY') or not dirs:
                continue
            layers.append({'target': name, 'name': name[len('velmora_'):], 'folder': dirs[0][len('src/'):],
                           'public': [d for d in public.split(' ') if d],
                           'private': [d for d in private.split(' ') if d]})
    return layers


def namespace(folder):
    if folder == 'support':
        return '`velmora` (root), `velmora::utf`, `velmora::posix`'
    return '`velmora::' + folder.replace('/', '::') + '`'


def dep_names(deps, layer_names):
    out = []
    for d in deps:
        if d.startswith('velmora::'):
            d = 'velmora_' + d[len('velmora::'):]
        if d.startswith('velmora_') and d[len('velmora_'):] in layer_names:
            n = d[len('velmora_'):]
        else:
            n = EXTERNAL.get(d, d)
        if n and n not in out:
            out.append(n)
    return out


def depends_on(layer, layer_names):
    public = dep_names(layer['public'], layer_names)
    private = dep_names(layer['private'], layer_names)
    text = ', '.join(public)
    if private:
        text = (text + '; ' if text else '') + ', '.join(private) + ' (sources)'
    return text or '-'


def split_row(row):
    cells = [c.strip() for c in row.strip().strip('|').split('|')]
    return cells


def between(text, begin, end, where):
    a = text.find(begin)
    b = text.find(end)
    if a < 0 or b < a:
        raise SystemExit(f'{where}: the markers {begin!r} and {end!r} are missing')
    return a + len(begin), b


def table(layers, current_rows):
    holds = {}
    tail = []
    for row in current_rows:
        cells = split_row(row)
        if len(cells) == 5 and cells[0] not in ('layer (target)',) and not set(cells[0]) <= set('-'):
            holds[cells[0]] = cells[3]
            if cells[0] in TAIL_ROWS:
                tail.append(row)
    names = {l['name'] for l in layers}
    rows = list(HEADER)
    for l in layers:
        rows.append(f"| {l['name']} | `{l['folder']}/` | {namespace(l['folder'])} | "
                    f"{holds.get(l['name'], TO_DESCRIBE)} | {depends_on(l, names)} |")
    return rows + tail


def layer_list(layers):
    """`support/`, `platform/{engine,http}/`, `logging/`, ... wrapped at 78 columns, indented by two."""
    items = []
    group = []

    def flush():
        if group:
            items.append('`platform/' + (group[0] if len(group) == 1 else '{' + ','.join(group) + '}') + '/`')
            group.clear()

    for l in layers:
        if l['folder'].startswith('platform/'):
            group.append(l['folder'][len('platform/'):])
            continue
        flush()
        items.append('`' + l['folder'] + '/`')
    flush()
    lines, line = [], ' '
    for i, item in enumerate(items):
        word = item + (',' if i + 1 < len(items) else '.')
        if len(line) + 1 + len(word) > 78:
            lines.append(line)
            line = ' '
        line += ' ' + word
    lines.append(line)
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--manifest', required=True)
    ap.add_argument('--root', required=True)
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument('--check', action='store_true')
    mode.add_argument('--write', action='store_true')
    args = ap.parse_args()
    layers = read_layers(args.manifest)
    arch_path = os.path.join(args.root, 'docs/architecture.md')
    readme_path = os.path.join(args.root, 'README.md')
    arch = open(arch_path, encoding='utf-8').read()
    readme = open(readme_path, encoding='utf-8').read()

    a, b = between(arch, TABLE_BEGIN, TABLE_END, 'docs/architecture.md')
    current = [r for r in arch[a:b].strip('\n').split('\n') if r.startswith('|')]
    wanted = table(layers, current)
    c, d = between(readme, LIST_BEGIN, LIST_END, 'README.md')
    current_list = [r for r in readme[c:d].strip('\n').split('\n') if r.strip()]
    wanted_list = layer_list(layers)

    # A layer the manifest lacks (a target this configuration does not build,
    # such as android_jni without a JDK) keeps its row and is not compared.
    built = {l['name'] for l in layers}
    missing = []
    for r in current[2:]:
        cells = split_row(r)
        folder = cells[1].strip('`').rstrip('/') if len(cells) > 1 else ''
        if cells[0] not in built and cells[0] not in TAIL_ROWS and folder and \
                os.path.isdir(os.path.join(args.root, 'src', folder)):
            missing.append(cells[0])

    if args.write:
        if missing:
            print(f'layer_docs: {", ".join(sorted(missing))} not in this build\'s manifest; '
                  'configure with every layer (for example -DVELMORA_JNI=ON) to write the docs')
            return 1
        arch = arch[:a] + '\n' + '\n'.join(wanted) + '\n' + arch[b:]
        readme = readme[:c] + '\n' + '\n'.join(wanted_list) + '\n  ' + readme[d:]
        open(arch_path, 'w', encoding='utf-8').write(arch)
        open(readme_path, 'w', encoding='utf-8').write(readme)
        todo = [r for r in wanted if TO_DESCRIBE in r]
        for r in todo:
            print(f'layer_docs: describe what it holds in docs/architecture.md: {r}')
        print('layer_docs: written')
        return 0

    errors = []
    got = [r for r in current if split_row(r)[0] not in missing]
    for i in range(max(len(got), len(wanted))):
        g = got[i] if i < len(got) else '(nothing)'
        w = wanted[i] if i < len(wanted) else '(nothing)'
        if g != w:
            errors.append(f'docs/architecture.md layer table, row {i + 1}:\n  is:        {g}\n  should be: {w}')
            break
    for r in wanted:
        if TO_DESCRIBE in r:
            errors.append(f'docs/architecture.md: a row says what its layer holds: {r}')
    if not missing and current_list != wanted_list:
        errors.append('README.md layer list:\n  is:        ' + ' '.join(current_list).strip() +
                      '\n  should be: ' + ' '.join(wanted_list).strip())
    for e in errors:
        print(e)
    if errors:
        print('layer docs: out of step with the layer manifest; run '
              'scripts/layer_docs.py --manifest build/layers.tsv --root . --write (then describe new layers)')
        return 1
    print(f'layer docs: {len(layers)} layers, in step')
    return 0


if __name__ == '__main__':
    sys.exit(main())
