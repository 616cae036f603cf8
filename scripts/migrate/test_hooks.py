#!/usr/bin/env python3
"""Moves the test-only reset hooks out of the public headers.

Each hook `Class::ResetForTests()` (static member declared in src/<layer>/<x>.h)
becomes a free function `Reset<Class>ForTests()` of the same namespace,
declared in the test-only header src/<layer>/<x>_testing.h (not installed:
cmake/VelmoraModule.cmake leaves *_testing.h out) and defined where it was.
main_thread::ResetForTests() keeps its name and moves to
support/main_thread_testing.h. Every call site in src/, tests/, apps/,
bench/ and fuzz/ is rewritten and includes the testing header.

Idempotent: a second run changes nothing; on a tree where others added new
call sites of the old form, it rewrites only those.
usage: test_hooks.py [REPO]   (default: the current directory)
"""
import os
import re
import sys

# header (under src/), class, member, free function (None: a free function already)
HOOKS = [
    ('registry/core.h', 'Core', 'ResetForTests', 'ResetCoreForTests'),
    ('config/config_tools.h', 'ConfigTools', 'ResetForTests', 'ResetConfigToolsForTests'),
    ('facade/vendor_sdks.h', 'VendorSdks', 'ResetForTests', 'ResetVendorSdksForTests'),
    ('facade/orbis.h', 'Orbis', 'ResetForTests', 'ResetOrbisForTests'),
    ('facade/android_flow_control.h', 'AndroidFlowControl', 'ResetForTests', 'ResetAndroidFlowControlForTests'),
    ('logging/logger_output_config_loader.h', 'LoggerOutputConfigLoaders', 'ClearForTests',
     'ClearLoggerOutputConfigLoadersForTests'),
    ('localization/localization_system.h', 'LocalizationSystem', 'ResetForTesting', 'ResetLocalizationSystemForTests'),
    ('remote/firebase_remote_config_wrapper.h', 'FirebaseRemoteConfigWrapper', 'ResetForTests',
     'ResetFirebaseRemoteConfigWrapperForTests'),
    ('remote/build_info.h', 'BuildInfo', 'ResetForTests', 'ResetBuildInfoForTests'),
    ('remote/firebase_wrapper.h', 'FirebaseWrapper', 'ResetForTests', 'ResetFirebaseWrapperForTests'),
]
TOPS = ('src', 'tests', 'apps', 'bench', 'fuzz')
CODE = ('.h', '.hpp', '.cpp', '.cc')
INCLUDE = re.compile(r'^#\s*include\s+([<"])(?:velmora/)?([^">]+)[">].*$', re.M)


def read(p):
    with open(p, encoding='utf-8') as f:
        return f.read()


def write(p, s):
    with open(p, 'w', encoding='utf-8') as f:
        f.write(s)


def include_line(text, target):
    """The include of target written like the file's other layer includes."""
    if re.search(r'^#\s*include\s+<velmora/', text, re.M):
        return f'#include <velmora/{target}>'
    return f'#include "{target}"'


def add_include(text, target, after=None):
    """Adds the include of target (once), after the include of `after` when there is one."""
    for m in INCLUDE.finditer(text):
        if m.group(2) == target:
            return text
    line = include_line(text, target)
    anchor = None
    if after:
        for m in INCLUDE.finditer(text):
            if m.group(2) == after:
                anchor = m
    if anchor is None:
        # after the last layer include (quoted or <velmora/...>), else the last include
        for m in INCLUDE.finditer(text):
            if m.group(1) == '"' or m.group(0).startswith('#include <velmora/'):
                anchor = m
        if anchor is None:
            for m in INCLUDE.finditer(text):
                anchor = m
    if anchor is None:
        return line + '\n' + text
    return text[:anchor.end()] + '\n' + line + text[anchor.end():]


def namespace_of(header_text, cls):
    """The namespace whose block defines class cls."""
    d = re.search(r'^(?:class|struct) ' + cls + r'\b(?!;)', header_text, re.M)
    end = d.start() if d else len(header_text)
    found = re.findall(r'^namespace (velmora(?:::\w+)*) \{', header_text[:end], re.M)
    return found[-1]


def testing_header(path, ns, functions, about):
    body = '\n'.join(f'// {why}\nvoid {fn}();' for fn, why in functions)
    return (f'#pragma once\n// Test-only hook of {about} (not installed): puts its process-wide state\n'
            f'// back as at start-up, for tests that share one process.\n\n'
            f'namespace {ns} {{\n\n{body}\n\n}}  // namespace {ns}\n')


def all_files(repo):
    for top in TOPS:
        for dirpath, dirs, names in os.walk(os.path.join(repo, top)):
            dirs[:] = [d for d in dirs if d not in ('data', 'corpus')]
            for n in names:
                if n.endswith(CODE):
                    yield os.path.join(dirpath, n)


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else '.'
    changed = set()
    files = list(all_files(repo))
    texts = {p: read(p) for p in files}

    for header, cls, member, fn in HOOKS:
        hpath = os.path.join(repo, 'src', header)
        if not os.path.exists(hpath):
            print(f'test_hooks: {header} is gone; skipped')
            continue
        htext = texts[hpath]
        ns = namespace_of(htext, cls)
        thdr = header[:-2] + '_testing.h'
        tpath = os.path.join(repo, 'src', thdr)
        # the declaration (and its comment lines) leaves the public header
        decl = re.compile(r'((?:^[ \t]*//[^\n]*\n)*)^[ \t]*static void ' + member + r'\(\);\n', re.M)
        m = decl.search(htext)
        why = f'{cls}: back to the state before its first use.'
        if m:
            comment = ' '.join(l.strip()[2:].strip() for l in m.group(1).splitlines())
            if comment:
                why = comment
            before, after = htext[:m.start()], htext[m.end():]
            # no blank line left before the end of the class or an access label
            if before.endswith('\n\n') and re.match(r'[ \t]*(\};|private:|protected:|public:)', after):
                before = before[:-1]
            if before.endswith('\n\n') and after.startswith('\n'):
                after = after[1:]
            htext = before + after
            texts[hpath] = htext
            changed.add(hpath)
        if not os.path.exists(tpath):
            write(tpath, testing_header(tpath, ns, [(fn, why)], cls))
            changed.add(tpath)
        # the definition: void Class::member() { -> void fn() {
        for p in files:
            if not p.endswith('.cpp') or not p.startswith(os.path.join(repo, 'src') + os.sep):
                continue
            t = texts[p]
            t2 = re.sub(r'^void ' + cls + '::' + member + r'\(\)', 'void ' + fn + '()', t, flags=re.M)
            if t2 != t:
                t2 = add_include(t2, thdr, after=header)
                texts[p] = t2
                changed.add(p)
        # the calls: [ns::]Class::member() -> [ns::]fn()
        call = re.compile(r'\b((?:\w+::)*)' + cls + '::' + member + r'\(\)')
        for p in files:
            if p == hpath:
                continue
            t = texts[p]
            # Class found through a using-declaration: the free function is not,
            # so it gets its namespace (relative to velmora, which the file is in).
            # An unqualified Class found through a using-declaration (here or in
            # a fixture) does not bring the free function: it gets its
            # namespace, unless the file is in that namespace or uses it.
            inside = re.search(r'^\s*(?:namespace\s+' + re.escape(ns) + r'\s*\{|using\s+namespace\s+(?:::)?' +
                               re.escape(ns) + r'\s*;)', t, re.M)
            rel_ns = ns[len('velmora::'):] + '::' if ns.startswith('velmora::') else ''
            t2 = call.sub(lambda mm: (mm.group(1) or ('' if inside else rel_ns)) + fn + '()', t)
            if t2 != t:
                if not os.path.abspath(p) == os.path.abspath(tpath):
                    t2 = add_include(t2, thdr, after=header)
                texts[p] = t2
                changed.add(p)

    # main_thread::ResetForTests(): the declaration moves, the name stays
    mt = os.path.join(repo, 'src/support/main_thread.h')
    mtt = os.path.join(repo, 'src/support/main_thread_testing.h')
    if os.path.exists(mt):
        t = texts[mt]
        m = re.search(r'((?:^//[^\n]*\n)?)^void ResetForTests\(\);\n', t, re.M)
        if m:
            texts[mt] = t[:m.start()] + t[m.end():]
            changed.add(mt)
        if not os.path.exists(mtt):
            write(mtt, '#pragma once\n// Test-only hook of the main-thread queue (not installed).\n\n'
                       'namespace velmora {\nnamespace main_thread {\n\n'
                       '// Forgets the main thread, so the next SetCurrentAsMain takes the calling one.\n'
                       'void ResetForTests();\n\n}  // namespace main_thread\n}  // namespace velmora\n')
            changed.add(mtt)
        for p in files:
            if p in (mt, mtt):
                continue
            t = texts[p]
            uses = re.search(r'\bmain_thread::ResetForTests\(\)', t) or (
                p.endswith('src/support/main_thread.cpp') and re.search(r'^void ResetForTests\(\)', t, re.M))
            if uses:
                t2 = add_include(t, 'support/main_thread_testing.h', after='support/main_thread.h')
                if t2 != t:
                    texts[p] = t2
                    changed.add(p)

    for p in sorted(changed):
        if p in texts:
            write(p, texts[p])
    print(f'test_hooks: {len(changed)} files changed')


if __name__ == '__main__':
    main()
