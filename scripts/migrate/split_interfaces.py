#!/usr/bin/env python3
"""One interface per header.

A header src/<layer>/<x>.h that holds the interface I<X> (a class with pure
virtual members) together with its implementation <X> (a class deriving
from I<X>) is split: I<X>, with the comment lines above it, moves to
src/<layer>/<x>_interface.h (the project's name for interface headers, as
consent_service_interface.h), which takes only the includes the interface
needs (each of the original includes is tried away with the compiler);
<x>.h includes the new header, so every user keeps compiling.

Pattern-based (no file lists), idempotent (a header with its _interface.h
already there is left alone).
usage: split_interfaces.py [REPO] [--dry-run]
"""
import os
import re
import subprocess
import sys
import tempfile

INCLUDE = re.compile(r'^#\s*include\s+[<"][^">]+[">][^\n]*\n', re.M)


def snake_to_camel(name):
    return ''.join(p[:1].upper() + p[1:] for p in name.split('_'))


def class_span(text, name):
    """(start of its comment block, end after '};') of class name, or None."""
    m = re.search(r'^(?:class|struct)\s+' + name + r'\b[^;{]*\{', text, re.M)
    if not m:
        return None
    depth = 0
    i = m.end() - 1
    while i < len(text):
        if text[i] == '{':
            depth += 1
        elif text[i] == '}':
            depth -= 1
            if depth == 0:
                break
        i += 1
    end = text.index(';', i) + 1
    if end < len(text) and text[end] == '\n':
        end += 1
    start = m.start()
    # the comment lines right above belong to it
    while True:
        prev = text.rfind('\n', 0, start - 1)
        line = text[prev + 1:start - 1] if start > 0 else ''
        if start > 0 and line.lstrip().startswith('//'):
            start = prev + 1
        else:
            break
    return start, end


def compiles(header_text, path, include_root, flags):
    """True when the header compiles as the first include of a file of its own."""
    with tempfile.TemporaryDirectory() as d:
        # the header in place of its own file, so its includes resolve as in the tree
        probe = os.path.join(d, 'probe.cpp')
        with open(probe, 'w') as f:
            f.write(header_text.replace('#pragma once\n', '', 1))
        r = subprocess.run(['g++', '-std=c++20', '-fsyntax-only', '-I', include_root, *flags, probe],
                           capture_output=True, text=True)
        return r.returncode == 0


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    dry = '--dry-run' in sys.argv
    repo = os.path.abspath(args[0] if args else '.')
    src = os.path.join(repo, 'src')
    # both include forms resolve: <velmora/...> through a link, "<layer>/..." through src/
    link_dir = tempfile.mkdtemp()
    os.symlink(src, os.path.join(link_dir, 'velmora'))
    flags = ['-I', src]
    for pkg in ('libplist-2.0', 'libzip', 'stb'):
        r = subprocess.run(['pkg-config', '--cflags', pkg], capture_output=True, text=True)
        flags += r.stdout.split()
    # once the include root is in place every layer include is <velmora/...>
    checker = os.path.join(repo, 'scripts', 'check_layers.py')
    root_in_place = os.path.exists(checker) and "QUOTED_LAYER_INCLUDES = 'refused'" in open(checker).read()
    jobs = []
    for dirpath, dirs, names in os.walk(src):
        dirs[:] = [d for d in dirs if d != 'internal']
        for n in sorted(names):
            if not n.endswith('.h') or n.endswith(('_interface.h', '_testing.h')):
                continue
            base = n[:-2]
            impl, iface = snake_to_camel(base), 'I' + snake_to_camel(base)
            path = os.path.join(dirpath, n)
            target = os.path.join(dirpath, base + '_interface.h')
            if os.path.exists(target):
                continue
            text = open(path, encoding='utf-8').read()
            span = class_span(text, iface)
            if not span or not re.search(r'=\s*0\s*;', text[span[0]:span[1]]):
                continue
            if not re.search(r'^(?:class|struct)\s+' + impl + r'\b[^;{]*\b' + iface + r'\b', text, re.M):
                continue
            opens = list(re.finditer(r'^namespace (velmora(?:::\w+)*) \{\n', text[:span[0]], re.M))
            if not opens:
                continue
            jobs.append((path, target, text, (opens[-1].end(), span[1]), opens[-1].group(1), n, impl))

    def one(job):
        path, target, text, span, ns, n, impl = job
        # what the namespace declares before the interface (types it uses) goes along
        body = text[span[0]:span[1]].strip('\n') + '\n'
        includes = INCLUDE.findall(text)
        rel = os.path.relpath(target, src).replace(os.sep, '/')
        angle = any('<velmora/' in i for i in includes) or root_in_place
        own = f'#include <velmora/{rel}>\n' if angle else f'#include "{rel}"\n'

        def header(incs):
            std = [i for i in incs if not ('/' in i and ('"' in i or '<velmora/' in i))]
            lib = [i for i in incs if i not in std]
            block = ''.join(std) + ('\n' if std and lib else '') + ''.join(lib)
            return (f'#pragma once\n// The interface of {impl} ({n} holds the implementation).\n'
                    + block + f'\nnamespace {ns} {{\n\n' + body + f'\n}}  // namespace {ns}\n')

        if not compiles(header(includes), target, link_dir, flags):
            return (rel, None, None, 'the interface does not compile alone; left as it is')
        kept = list(includes)
        for inc in includes:
            trial = [i for i in kept if i != inc]
            if compiles(header(trial), target, link_dir, flags):
                kept = trial
        rest = text[:span[0]] + '\n' + text[span[1]:].lstrip('\n')
        lib_incs = [m for m in INCLUDE.finditer(rest) if '/' in m.group(0)]
        all_incs = list(INCLUDE.finditer(rest))
        if lib_incs:
            pos = lib_incs[-1].end()
        elif all_incs:
            # a block of its own after the standard headers
            pos = all_incs[-1].end()
            own = '\n' + own
        else:
            pos = rest.index('\n') + 1
        rest = rest[:pos] + own + rest[pos:]
        return (rel, header(kept), rest, None)

    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(6) as ex:
        results = list(ex.map(one, jobs))
    count = 0
    for job, (rel, iface_text, impl_text, problem) in zip(jobs, results):
        if problem:
            print(f'split_interfaces: {rel}: {problem}')
            continue
        count += 1
        print('split_interfaces: ' + rel)
        if not dry:
            open(job[1], 'w', encoding='utf-8').write(iface_text)
            open(job[0], 'w', encoding='utf-8').write(impl_text)
    print(f'split_interfaces: {count} headers split')


if __name__ == '__main__':
    main()
