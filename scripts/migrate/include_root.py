#!/usr/bin/env python3
"""One include root: <velmora/<layer>/...> everywhere.

1. Every quoted include of a library header in src/, tests/, apps/, bench/
   and fuzz/ ("config/config.h", when src/config/config.h exists) becomes
   #include <velmora/config/config.h>; so does the include velmora-tool
   writes into generated code. Local includes ("facade_fixture.h",
   "engine_harness.h") stay.
2. cmake/VelmoraModule.cmake: the layers' include directory is a generated
   folder <build>/include-root holding a link velmora -> src/, and the
   installed package exports <prefix>/include; CMakeLists.txt installs with
   INCLUDES DESTINATION include; a target that added src/ itself gets the
   include root instead. So "config/config.h" resolves neither in the
   repository nor against the package.
3. scripts/check_layers.py refuses quoted layer includes from now on; the
   install check proves that <velmora/facade/orbis.h> compiles against the
   package and "config/config.h" does not; docs and docs/changes.md say so.

Idempotent: a second run changes nothing. Works on whatever layers src/
holds (pattern-based, no file lists).
usage: include_root.py [REPO]
"""
import os
import re
import sys

TOPS = ('src', 'tests', 'apps', 'bench', 'fuzz')
CODE = ('.h', '.hpp', '.cpp', '.cc', '.inc')
QUOTED = re.compile(r'^(\s*#\s*include\s+)"([^"]+)"', re.M)
# an include written into generated code: "#include \"config/config_hash.h\"\n"
GENERATED = re.compile(r'#include \\"([^"\\]+)\\"')


def read(p):
    with open(p, encoding='utf-8') as f:
        return f.read()


def write(p, s):
    with open(p, 'w', encoding='utf-8') as f:
        f.write(s)


def sub_file(p, pairs, changed):
    if not os.path.exists(p):
        print(f'include_root: {p} missing; skipped')
        return
    s = read(p)
    t = s
    for old, new in pairs:
        if callable(old):
            t = old(t)
        elif old in t and new not in t:
            t = t.replace(old, new)
    if t != s:
        write(p, t)
        changed.append(p)


def main():
    repo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
    src = os.path.join(repo, 'src')
    changed = []
    rewritten = 0

    def is_library_header(path):
        return '/' in path and os.path.isfile(os.path.join(src, path))

    for top in TOPS:
        for dirpath, dirs, names in os.walk(os.path.join(repo, top)):
            dirs[:] = [d for d in dirs if d not in ('data', 'corpus')]
            for n in names:
                if not n.endswith(CODE):
                    continue
                p = os.path.join(dirpath, n)
                s = read(p)
                count = [0]

                def quoted(m):
                    if not is_library_header(m.group(2)):
                        return m.group(0)
                    # a local header of the same relative path wins over src/
                    if os.path.isfile(os.path.join(dirpath, m.group(2))) and top != 'src':
                        return m.group(0)
                    count[0] += 1
                    return f'{m.group(1)}<velmora/{m.group(2)}>'

                def generated(m):
                    if not is_library_header(m.group(1)):
                        return m.group(0)
                    count[0] += 1
                    return f'#include <velmora/{m.group(1)}>'

                t = QUOTED.sub(quoted, s)
                t = GENERATED.sub(generated, t)
                if t != s:
                    write(p, t)
                    changed.append(p)
                    rewritten += count[0]

    # The build's and the package's include root.
    sub_file(os.path.join(repo, 'cmake/VelmoraModule.cmake'), [
        ('''set(VELMORA_MODULES "" CACHE INTERNAL "")''',
         '''# One include root for the repository and a game: <velmora/<layer>/...>. The
# build's root is a folder holding only a link velmora -> src/, so a quoted
# "config/config.h" resolves nowhere.
set(VELMORA_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include-root)
file(MAKE_DIRECTORY ${VELMORA_INCLUDE_ROOT})
if(NOT EXISTS ${VELMORA_INCLUDE_ROOT}/velmora)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src ${VELMORA_INCLUDE_ROOT}/velmora SYMBOLIC)
endif()
set(VELMORA_MODULES "" CACHE INTERNAL "")'''),
        ('''    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/velmora>)''',
         '''    $<BUILD_INTERFACE:${VELMORA_INCLUDE_ROOT}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)'''),
    ], changed)
    sub_file(os.path.join(repo, 'CMakeLists.txt'), [
        ('''  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmora)''',
         '''  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})'''),
    ], changed)
    # A target that put src/ on its own include path gets the root instead.
    for dirpath, dirs, names in os.walk(repo):
        dirs[:] = [d for d in dirs if not d.startswith(('.', 'build')) and d not in ('data', 'corpus', 'java')]
        for n in names:
            if n == 'CMakeLists.txt' or n.endswith('.cmake'):
                p = os.path.join(dirpath, n)
                sub_file(p, [(lambda t: re.sub(
                    r'(target_include_directories\([^)]*?)\$\{PROJECT_SOURCE_DIR\}/src\b(?!/)',
                    r'\1${VELMORA_INCLUDE_ROOT}', t), None)], changed)

    # The layer check refuses quoted layer includes from now on.
    sub_file(os.path.join(repo, 'scripts/check_layers.py'), [
        ("QUOTED_LAYER_INCLUDES = 'allowed'", "QUOTED_LAYER_INCLUDES = 'refused'"),
    ], changed)

    # The install check: the new root compiles, the old one does not resolve.
    consumer = os.path.join(repo, 'tests/install_consumer/CMakeLists.txt')
    sub_file(consumer, [
        ('''add_executable(consumer main.cpp)''',
         '''add_executable(consumer main.cpp)

# A game includes <velmora/<layer>/...>; the old root ("config/config.h")
# must not resolve against the package, where it would meet the game's files.
try_compile(velmora_new_root SOURCE_FROM_CONTENT new_root.cpp
  "#include <velmora/facade/orbis.h>\\nint main() { return 0; }\\n"
  LINK_LIBRARIES velmora::velmora velmora::android_sim CXX_STANDARD 20 OUTPUT_VARIABLE new_root_log)
if(NOT velmora_new_root)
  message(FATAL_ERROR "#include <velmora/facade/orbis.h> does not compile against the package:\\n${new_root_log}")
endif()
try_compile(velmora_old_root SOURCE_FROM_CONTENT old_root.cpp
  "#include \\"config/config.h\\"\\nint main() { return 0; }\\n"
  LINK_LIBRARIES velmora::velmora velmora::android_sim CXX_STANDARD 20)
if(velmora_old_root)
  message(FATAL_ERROR "#include \\"config/config.h\\" still resolves against the package")
endif()'''),
    ], changed)

    # Docs.
    sub_file(os.path.join(repo, 'docs/architecture.md'), [
        ('''`#include "x/y.h"  // layer-exception: <reason>`.''',
         '''`#include <velmora/x/y.h>  // layer-exception: <reason>`.'''),
        ('''Each folder of `src/` is one layer: one static library (`velmora_<name>`,''',
         '''Every file, in the repository as in a game, includes a layer's header as
`#include <velmora/<folder>/<file>.h>`: the build's include root is a folder
holding only a link `velmora` to `src/`, the package's is `<prefix>/include`,
so a quoted `"config/config.h"` resolves nowhere (the layer check refuses it,
the install check proves it).

Each folder of `src/` is one layer: one static library (`velmora_<name>`,'''),
    ], changed)
    changes = os.path.join(repo, 'docs/changes.md')
    entry = ('- One include root: write `#include <velmora/facade/orbis.h>`; the package\n'
             '  exports `<prefix>/include` (it exported `<prefix>/include/velmora`), so\n'
             '  `#include "config/config.h"` no longer resolves and cannot meet a game\'s\n'
             '  own `config/config.h`. Replace each `"<layer>/...h"` with `<velmora/<layer>/...h>`.\n')
    if os.path.exists(changes):
        s = read(changes)
        if 'One include root' not in s:
            m = re.search(r'^## [^\n]*\n\n', s, re.M)
            if m:
                s = s[:m.end()] + entry + s[m.end():]
                write(changes, s)
                changed.append(changes)
    print(f'include_root: {rewritten} includes rewritten, {len(set(changed))} files changed')


if __name__ == '__main__':
    main()
