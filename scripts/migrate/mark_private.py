#!/usr/bin/env python3
"""Marks the private headers of each layer: a header of src/<layer>/ that only
that layer's own .cpp files include (no header, no other layer, no test,
app, benchmark or fuzzer) gets the line

    // layer-private: only this layer's sources include it; not installed.

after its #pragma once; a marked header that others include now loses the
mark. cmake/VelmoraModule.cmake does not install marked headers and
scripts/check_layers.py refuses an include of one from another layer.
Idempotent; works with quoted and <velmora/...> includes.
usage: mark_private.py [REPO] [--check]
"""
import os
import re
import sys

MARK = "// layer-private: only this layer's sources include it; not installed."
MARK_RE = re.compile(r'^// *layer-private\b.*\n', re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s+[<"](?:velmora/)?([^">]+)[">]', re.M)
TOPS = ('src', 'tests', 'apps', 'bench', 'fuzz')


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    check = '--check' in sys.argv
    repo = args[0] if args else '.'
    users = {}
    headers = []
    for top in TOPS:
        for dirpath, dirs, names in os.walk(os.path.join(repo, top)):
            dirs[:] = [d for d in dirs if d not in ('data', 'corpus')]
            for n in names:
                if not n.endswith(('.h', '.cpp', '.cc', '.hpp')):
                    continue
                p = os.path.join(dirpath, n)
                rel = os.path.relpath(p, repo).replace(os.sep, '/')
                with open(p, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    users.setdefault(m.group(1), set()).add(rel)
                if top == 'src' and n.endswith('.h') and '/internal/' not in rel and not n.endswith('_testing.h'):
                    headers.append(rel)
    changed = []
    for rel in sorted(headers):
        inc = rel[len('src/'):]
        folder = os.path.dirname(rel)
        who = users.get(inc, set())
        private = bool(who) and all(os.path.dirname(u) == folder and u.endswith('.cpp') for u in who)
        path = os.path.join(repo, rel)
        with open(path, encoding='utf-8') as f:
            text = f.read()
        marked = bool(MARK_RE.search('\n'.join(text.splitlines()[:5]) + '\n'))
        if private == marked:
            continue
        if private:
            if text.startswith('#pragma once\n'):
                text = '#pragma once\n' + MARK + '\n' + text[len('#pragma once\n'):]
            else:
                text = MARK + '\n' + text
        else:
            text = MARK_RE.sub('', text, count=1)
        changed.append(('marked ' if private else 'unmarked ') + rel)
        if not check:
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
    for c in changed:
        print('mark_private: ' + c)
    print(f'mark_private: {len(changed)} headers ' + ('to change' if check else 'changed'))
    return 1 if check and changed else 0


if __name__ == '__main__':
    sys.exit(main())
