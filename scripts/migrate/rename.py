#!/usr/bin/env python3
"""The project's own words in the engine stand-in and the state-machine package.

One rename, for exactly this list:
- scene object: the class GameObject -> SceneObject (and the names built on
  it: CreateSceneObject, GetSceneObject, ...), its files game_object.* ->
  scene_object.*;
- keep across scenes / destroy now: Engine::DontDestroyOnLoad ->
  KeepAcrossScenes, Engine::DestroyImmediate -> DestroyNow (the private
  helper that had that name becomes DestroyWithChildren);
- real time since start-up: Clock::realtimeSinceStartup -> realTimeSinceStartUp;
- texture: Texture2D -> Texture (RenderTexture stays, as the project
  writes it);
- the life-cycle callbacks of components (only on classes that derive from
  Component or Behaviour; other classes' methods of the same name, such as
  the mediation SDK's pause notification, stay): Update -> OnFrame,
  LateUpdate -> OnLateFrame, OnApplicationPause -> OnPause,
  OnApplicationFocus -> OnFocus, OnApplicationQuit -> OnQuit, OnEnable ->
  OnEnabled, OnDisable -> OnDisabled, OnDestroy -> OnDestroyed (Awake and
  Start are the project's own words and stay; FixedUpdate is not on the
  list);
- the run-on-load phases: SubsystemRegistration -> ProcessStart,
  AfterAssembliesLoaded -> AfterCodeLoaded, BeforeSceneLoad ->
  BeforeFirstScene, AfterSceneLoad -> AfterFirstScene;
- the platform enumerators: LinuxPlayer -> Desktop, LinuxEditor -> Editor,
  IPhonePlayer -> IOS (Android stays);
- the state-machine package: FsmState -> StateMachineState, FsmStateAction
  -> StateMachineAction, FsmOwnerDefault -> OwnerDefault (its
  SpecifyGameObject -> SpecifySceneObject, gameObject -> sceneObject),
  FsmVariables -> StateMachineVariables, FsmVariable<T> ->
  StateMachineVariable<T> with FsmString/Int/Float/Bool/Object ->
  StringVariable/IntVariable/FloatVariable/BoolVariable/ObjectVariable,
  FsmVar -> AnyVariable, the action's Fsm() -> Machine(); files
  fsm_state.h -> state_machine_state.h, fsm_state_action.h ->
  state_machine_action.h, fsm_variable.h -> state_machine_variable.h,
  fsm_variables.h -> state_machine_variables.h, fsm_owner_default.h ->
  state_machine_owner.h.

Names the project's documents already use stay (PersistentDataPath, DataPath,
StreamingAssetsPath, TemporaryCachePath, RenderTexture, the routine waits).
Nothing quoted changes: string and character literals (log texts, keys,
printed class names) and "..." in comments are left as they are; include
paths change only for the renamed files.

Works on src/, tests/, apps/, bench/, fuzz/ and docs/*.md, README.md, by
pattern (no file lists). Idempotent: a second run changes nothing.
usage: rename.py [REPO]
"""
import os
import re
import subprocess
import sys

TOPS = ('src', 'tests', 'apps', 'bench', 'fuzz')
CODE = ('.h', '.hpp', '.cpp', '.cc')

# whole identifiers, anywhere outside quotes
WORDS = [
    ('Texture2D', 'Texture'),
    ('DontDestroyOnLoad', 'KeepAcrossScenes'),
    ('realtimeSinceStartup', 'realTimeSinceStartUp'),
    ('SubsystemRegistration', 'ProcessStart'),
    ('AfterAssembliesLoaded', 'AfterCodeLoaded'),
    ('BeforeSceneLoad', 'BeforeFirstScene'),
    ('AfterSceneLoad', 'AfterFirstScene'),
    ('LinuxPlayer', 'Desktop'),
    ('LinuxEditor', 'Editor'),
    ('IPhonePlayer', 'IOS'),
    ('FsmStateAction', 'StateMachineAction'),
    ('FsmState', 'StateMachineState'),
    ('FsmOwnerDefault', 'OwnerDefault'),
    ('FsmVariables', 'StateMachineVariables'),
    ('FsmVariable', 'StateMachineVariable'),
    ('FsmString', 'StringVariable'),
    ('FsmInt', 'IntVariable'),
    ('FsmFloat', 'FloatVariable'),
    ('FsmBool', 'BoolVariable'),
    ('FsmObject', 'ObjectVariable'),
    ('FsmVar', 'AnyVariable'),
]
# inside identifiers too (CreateGameObject, GetGameObject, SpecifyGameObject)
INFIX = [('GameObject', 'SceneObject')]
# identifiers with a context
CALL_WORDS = [('Fsm', 'Machine')]            # Fsm() -> Machine()
MEMBER_WORDS = [('gameObject', 'sceneObject')]  # OwnerDefault's field
# life-cycle callbacks: only on classes deriving from Component / Behaviour
CALLBACKS = [
    ('LateUpdate', 'OnLateFrame'),
    ('Update', 'OnFrame'),
    ('OnApplicationPause', 'OnPause'),
    ('OnApplicationFocus', 'OnFocus'),
    ('OnApplicationQuit', 'OnQuit'),
    ('OnEnable', 'OnEnabled'),
    ('OnDisable', 'OnDisabled'),
    ('OnDestroy', 'OnDestroyed'),
]
ROOTS = {'Component', 'Behaviour'}
FILES = [
    ('src/platform/engine/game_object.h', 'src/platform/engine/scene_object.h'),
    ('src/platform/engine/game_object.cpp', 'src/platform/engine/scene_object.cpp'),
    ('tests/platform/engine/game_object_test.cpp', 'tests/platform/engine/scene_object_test.cpp'),
    ('src/platform/vendor/fsm_state.h', 'src/platform/vendor/state_machine_state.h'),
    ('src/platform/vendor/fsm_state_action.h', 'src/platform/vendor/state_machine_action.h'),
    ('src/platform/vendor/fsm_variable.h', 'src/platform/vendor/state_machine_variable.h'),
    ('src/platform/vendor/fsm_variables.h', 'src/platform/vendor/state_machine_variables.h'),
    ('src/platform/vendor/fsm_owner_default.h', 'src/platform/vendor/state_machine_owner.h'),
]

# --- splitting a file into code and quoted parts -------------------------

TOKEN = re.compile(
    r'(?P<raw>R"(?P<delim>[^(\s]{0,16})\((?:.|\n)*?\)(?P=delim)")'
    r'|(?P<str>"(?:\\.|[^"\\\n])*")'
    r"|(?P<chr>'(?:\\.|[^'\\\n])+')"
    r'|(?P<line>//[^\n]*)'
    r'|(?P<block>/\*(?:.|\n)*?\*/)')
INCLUDE_LINE = re.compile(r'^\s*#\s*include\b[^\n]*', re.M)
COMMENT_QUOTE = re.compile(r'"[^"\n]*"|`[^`\n]*"[^`\n]*`')


def pieces(text):
    """(kind, text): 'code', 'comment' (its "..." spans kept apart as 'quoted'), 'quoted'."""
    out = []
    pos = 0
    # include lines are quoted as a whole: their paths change separately
    for m in TOKEN.finditer(text):
        if m.start() > pos:
            out.append(('code', text[pos:m.start()]))
        if m.group('line') or m.group('block'):
            c = m.group(0)
            p = 0
            for q in COMMENT_QUOTE.finditer(c):
                out.append(('comment', c[p:q.start()]))
                out.append(('quoted', q.group(0)))
                p = q.end()
            out.append(('comment', c[p:]))
        else:
            out.append(('quoted', m.group(0)))
        pos = m.end()
    out.append(('code', text[pos:]))
    return out


def apply_outside_quotes(text, fn, comment_fn=None):
    result = []
    for kind, part in pieces(text):
        if kind == 'code':
            result.append(fn(part))
        elif kind == 'comment':
            result.append((comment_fn or fn)(part))
        else:
            result.append(part)
    return ''.join(result)


def comment_callbacks(part):
    """Callback names in comments: the unmistakable ones as words, Update only as "(Update)" or "Update()"."""
    for old, new in CALLBACKS:
        if old in ('Update', 'OnApplicationPause'):
            part = re.sub(r'(?<=\()' + old + r'(?=\))|\b' + old + r'(?=\(\))', new, part)
        else:
            part = re.sub(r'\b' + old + r'\b', new, part)
    return part


# --- the class hierarchy ---------------------------------------------------

CLASS = re.compile(r'\b(?:class|struct)\s+(\w+)(?:\s+final)?\s*:\s*([^{;()]+)\{')


def bases_of(text):
    found = {}
    for m in CLASS.finditer(text):
        bases = []
        for b in m.group(2).split(','):
            b = re.sub(r'<.*', '', b)
            b = re.sub(r'\b(public|protected|private|virtual)\b', '', b).strip()
            if b:
                bases.append(b.split('::')[-1])
        found.setdefault(m.group(1), set()).update(bases)
    return found


def derived_classes(all_bases):
    derived = set(ROOTS)
    changed = True
    while changed:
        changed = False
        for cls, bases in all_bases.items():
            if cls not in derived and bases & derived:
                derived.add(cls)
                changed = True
    return derived


def matching_brace(text, open_pos):
    depth = 0
    i = open_pos
    n = len(text)
    while i < n:
        c = text[i]
        if c == '{':
            depth += 1
        elif c == '}':
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return n - 1


def callback_spans(code, derived):
    """Spans of code that belong to a component class: class bodies and member definitions."""
    spans = []
    for m in re.finditer(r'\b(?:class|struct)\s+(\w+)\b[^;{()]*\{', code):
        if m.group(1) in derived:
            spans.append((m.end() - 1, matching_brace(code, m.end() - 1)))
    for m in re.finditer(r'\b(\w+)::(~?\w+)\s*\([^;{]*?\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?\{', code):
        if m.group(1) in derived:
            spans.append((m.start(), matching_brace(code, m.end() - 1)))
    return spans


def rename_callbacks(code, derived, in_engine):
    """code: a file's text with quoted parts blanked (same length)."""
    edits = []  # (start, end, new)
    spans = callback_spans(code, derived)

    def inside(pos):
        return any(a <= pos <= b for a, b in spans)

    for old, new in CALLBACKS:
        # definitions Class::Old( and Base::Old( calls
        for m in re.finditer(r'\b(\w+)::' + old + r'\b(?=\s*\()', code):
            if m.group(1) in derived:
                s = m.start() + len(m.group(1)) + 2
                edits.append((s, s + len(old), new))
        # declarations and unqualified or this-> calls inside component code
        for m in re.finditer(r'(?<![\w:.>])' + old + r'\b(?=\s*\()', code):
            if inside(m.start()):
                edits.append((m.start(), m.end(), new))
        for m in re.finditer(r'this->' + old + r'\b(?=\s*\()', code):
            edits.append((m.start() + 6, m.end(), new))
        # the engine calls them on components: b.Old(), c->Old()
        if in_engine:
            for m in re.finditer(r'(?:\.|->)' + old + r'\b(?=\s*\()', code):
                s = m.start() + (1 if code[m.start()] == '.' else 2)
                edits.append((s, s + len(old), new))
    return edits


def blank_quotes(text):
    """The text with string, character literals and include lines replaced by spaces (positions kept)."""
    out = []
    for kind, part in pieces(text):
        out.append(part if kind != 'quoted' else re.sub(r'[^\n]', ' ', part))
    s = ''.join(out)
    s = INCLUDE_LINE.sub(lambda m: ' ' * len(m.group(0)), s)
    return s


# --- main ---------------------------------------------------------------------

def read(p):
    with open(p, encoding='utf-8') as f:
        return f.read()


def write(p, s):
    with open(p, 'w', encoding='utf-8') as f:
        f.write(s)


def code_files(repo):
    for top in TOPS:
        for dirpath, dirs, names in os.walk(os.path.join(repo, top)):
            dirs[:] = [d for d in dirs if d not in ('data', 'corpus')]
            for n in names:
                if n.endswith(CODE):
                    yield os.path.join(dirpath, n)


def move(repo, old, new):
    a, b = os.path.join(repo, old), os.path.join(repo, new)
    if not os.path.exists(a) or os.path.exists(b):
        return False
    if subprocess.run(['git', '-C', repo, 'mv', old, new], capture_output=True).returncode != 0:
        os.rename(a, b)
    return True


def main():
    repo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
    moved = sum(move(repo, o, n) for o, n in FILES)
    files = list(code_files(repo))
    texts = {p: read(p) for p in files}
    # DestroyNow was the engine's private helper; it gives way first
    if any(re.search(r'\bDestroyImmediate\b', t) for t in texts.values()):
        words_first = [('DestroyNow', 'DestroyWithChildren')]
    else:
        words_first = []
    all_bases = {}
    for t in texts.values():
        for cls, b in bases_of(blank_quotes(t)).items():
            all_bases.setdefault(cls, set()).update(b)
    derived = derived_classes(all_bases)

    path_map = {}
    for o, n in FILES:
        if o.startswith('src/'):
            path_map[o[len('src/'):]] = n[len('src/'):]

    def words(part, table):
        for old, new in table:
            part = re.sub(r'\b' + old + r'\b', new, part)
        return part

    def code_rename(part):
        part = words(part, words_first)
        part = words(part, WORDS)
        part = part.replace('DestroyImmediate', 'DestroyNow') if re.search(r'\bDestroyImmediate\b', part) else part
        for old, new in INFIX:
            part = re.sub(old, new, part)
        for old, new in CALL_WORDS:
            part = re.sub(r'\b' + old + r'\b(?=\s*\()', new, part)
        for old, new in MEMBER_WORDS:
            part = re.sub(r'\b' + old + r'\b', new, part)
        # the old file names in comments and code
        part = re.sub(r'\bgame_object(?=[._])', 'scene_object', part)
        return part

    changed = 0
    for p in files:
        t = texts[p]
        rel = os.path.relpath(p, repo).replace(os.sep, '/')
        # 1. callbacks, by position on the text with quotes blanked
        blanked = blank_quotes(t)
        edits = sorted(set(rename_callbacks(blanked, derived, rel.startswith('src/platform/engine/'))), reverse=True)
        t2 = t
        last = None
        for s, e, new in edits:
            if last is not None and e > last:
                continue
            t2 = t2[:s] + new + t2[e:]
            last = s
        # 2. words outside quotes (comments included, their "..." spans not)
        t2 = apply_outside_quotes(t2, code_rename, lambda part: comment_callbacks(code_rename(part)))
        # 3. include paths of the moved files
        def inc(m):
            path = m.group(3)
            for o, n in path_map.items():
                if path == o:
                    path = n
            return m.group(1) + m.group(2) + path + m.group(4)
        t2 = re.sub(r'^(\s*#\s*include\s+)([<"](?:velmora/)?)([^">]+)([">])', inc, t2, flags=re.M)
        if t2 != t:
            write(p, t2)
            changed += 1

    # docs: the unique names in backticks and prose, not the quoted texts
    docs = [os.path.join(repo, 'README.md')] + [os.path.join(repo, 'docs', n) for n in
                                                 sorted(os.listdir(os.path.join(repo, 'docs'))) if n.endswith('.md') and n != 'changes.md']
    doc_changed = 0
    for p in docs:
        t = read(p)
        out = []
        pos = 0
        for q in re.finditer(r'"[^"\n]*"', t):
            out.append(doc_words(t[pos:q.start()]))
            out.append(q.group(0))
            pos = q.end()
        out.append(doc_words(t[pos:]))
        t2 = ''.join(out)
        if t2 != t:
            write(p, t2)
            doc_changed += 1
    changes = os.path.join(repo, 'docs/changes.md')
    entry = ('- The engine and the state-machine package use the project\'s own words:\n'
             '  `SceneObject` (was `GameObject`; `scene_object.h`), `Engine::KeepAcrossScenes`\n'
             '  and `Engine::DestroyNow` (were `DontDestroyOnLoad` and `DestroyImmediate`),\n'
             '  `Clock::realTimeSinceStartUp`, `Texture` (was `Texture2D`), the component\n'
             '  callbacks `OnFrame`, `OnLateFrame`, `OnPause`, `OnFocus`, `OnQuit`, `OnEnabled`,\n'
             '  `OnDisabled`, `OnDestroyed` (were `Update`, `LateUpdate`, `OnApplicationPause`,\n'
             '  `OnApplicationFocus`, `OnApplicationQuit`, `OnEnable`, `OnDisable`, `OnDestroy`),\n'
             '  the run-on-load phases `ProcessStart`, `AfterCodeLoaded`, `BeforeFirstScene`,\n'
             '  `AfterFirstScene`, the platforms `Desktop`, `Editor`, `IOS`, and\n'
             '  `StateMachineState`, `StateMachineAction`, `OwnerDefault`, `StateMachineVariables`,\n'
             '  `StateMachineVariable<T>` (`StringVariable`, `IntVariable`, `FloatVariable`,\n'
             '  `BoolVariable`, `ObjectVariable`), `AnyVariable` and `StateMachineAction::Machine()`\n'
             '  (files `state_machine_*.h`). A game\'s overrides and calls take the new names;\n'
             '  log texts and keys are unchanged.\n')
    if os.path.exists(changes):
        s = read(changes)
        if 'project\'s own words:' not in s:
            m = re.search(r'^## [^\n]*\n\n', s, re.M)
            if m:
                write(changes, s[:m.end()] + entry + s[m.end():])
                doc_changed += 1
    print(f'rename: {moved} files moved, {changed} code files and {doc_changed} docs changed; '
          f'{len(derived) - len(ROOTS)} component classes')


def doc_words(part):
    for old, new in WORDS + [('DestroyImmediate', 'DestroyNow')]:
        part = re.sub(r'\b' + old + r'\b', new, part)
    for old, new in INFIX:
        part = re.sub(old, new, part)
    part = re.sub(r'\bgame_object(?=[._])', 'scene_object', part)
    for o, n in FILES:
        part = part.replace(os.path.basename(o), os.path.basename(n))
    # the callbacks in backticks only (Update is an ordinary word in prose)
    for old, new in CALLBACKS:
        part = re.sub(r'`' + old + r'(\(\w*\))?`', lambda m: '`' + new + (m.group(1) or '') + '`', part)
    return part


if __name__ == '__main__':
    main()
