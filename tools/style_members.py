#!/usr/bin/env python3
"""Data-member naming for tools/style.sh: lists or renames the members that break the rule in .clang-tidy.

  style_members.py check ROOT BUILD...   lists the members that break the rule; exit 1 if any
  style_members.py fix ROOT BUILD...     renames them throughout the tree, proving every rename

Each BUILD is a build directory with a compile_commands.json; a build whose compiler is the
mingw-w64 cross compiler is parsed by clang as that target, with the cross compiler's C++ library.

clang-tidy's own fix is not used as it stands: renaming `frame_` to `frame` would silently make
`frame_ = frame;` in a setter assign the parameter to itself. So a rename is proved instead. A
second clang-tidy pass over the renamed tree, with the opposite rule, lists every reference to
every member; each renamed member must be referred to at exactly the places it was before. A
place that now names a parameter or local instead gets `this->`; a member that gains a
reference, or a rename that no longer compiles, is left as it was and reported.
"""

import bisect
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

import yaml

CLANG_TIDY = os.environ.get('CLANG_TIDY', 'clang-tidy-14')
JOBS = int(os.environ.get('STYLE_JOBS', '2'))
# Set, a member whose new name is taken (by an accessor, most often) gets this after it instead.
TAKEN_SUFFIX = os.environ.get('STYLE_TAKEN_SUFFIX', '')

# The rule is read from ROOT/.clang-tidy. Its opposite, under which every member that keeps the
# rule is reported with all its references, proves the renames.
OPPOSITE = ('{Checks: "-*,readability-identifier-naming", CheckOptions: ['
            '{key: readability-identifier-naming.MemberCase, value: camelBack}, '
            '{key: readability-identifier-naming.MemberSuffix, value: _}, '
            '{key: readability-identifier-naming.ClassMemberCase, value: camelBack}, '
            '{key: readability-identifier-naming.ClassMemberSuffix, value: _}]}')


def say(*args):
    print('style:', *args, file=sys.stderr, flush=True)


def cross_args(entry):
    """clang's arguments for a mingw-w64 compile command: the target and g++'s C++ headers."""
    words = shlex.split(entry['command']) if 'command' in entry else entry['arguments']
    compiler = os.path.basename(words[0])
    m = re.match(r'(i686|x86_64)-w64-mingw32-g\+\+(-posix|-win32)?$', compiler)
    if not m:
        return []
    target = m.group(1) + '-w64-mingw32'
    flavour = (m.group(2) or '-posix')[1:]
    base = None
    gcc = '/usr/lib/gcc/' + target
    if os.path.isdir(gcc):
        for v in sorted(os.listdir(gcc)):
            if v.endswith(flavour) and os.path.isdir(f'{gcc}/{v}/include/c++'):
                base = f'{gcc}/{v}/include/c++'
    args = [f'--extra-arg-before=--target={target}']
    if base:
        args += ['--extra-arg=-nostdinc++', f'--extra-arg=-isystem{base}',
                 f'--extra-arg=-isystem{base}/{target}', f'--extra-arg=-isystem{base}/backward']
    return args


def units(root, builds, once=False):
    """(build dir, extra clang-tidy arguments, source) for every project source in the builds;
    with once, a source only in the first build that compiles it, unless it or a file it reads
    tests _WIN32 and so may hold what only another build sees."""
    out = []
    seen = set()
    for b in builds:
        with open(os.path.join(b, 'compile_commands.json')) as f:
            entries = json.load(f)
        for e in entries:
            path = os.path.normpath(os.path.join(e['directory'], e['file']))
            if path.startswith(root + '/') and path.endswith(('.cpp', '.cc')) and '/build/' not in path[len(root):]:
                if once and path in seen and not platform_specific(root, path):
                    continue
                seen.add(path)
                out.append((b, cross_args(e), path))
    return out


INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
closures = {}
results = {}  # (rule, build, source) -> (digest of the files it reads, result)


def closure(root, path):
    """The project files a source reads: itself and, transitively, its quoted includes, found
    beside the includer or from the root (the builds' one include directory). Includes under any
    condition count, so this is never short of what the compiler reads."""
    if path not in closures:
        seen = set()
        todo = [path]
        while todo:
            f = todo.pop()
            if f in seen:
                continue
            seen.add(f)
            with open(f, encoding='utf-8', errors='surrogateescape') as r:
                for inc in INCLUDE.findall(r.read()):
                    for c in (os.path.join(os.path.dirname(f), inc), os.path.join(root, inc)):
                        if os.path.isfile(c):
                            todo.append(os.path.normpath(c))
                            break
        closures[path] = frozenset(seen)
    return closures[path]


def platform_specific(root, path):
    for f in closure(root, path):
        with open(f, encoding='utf-8', errors='surrogateescape') as r:
            if '_WIN32' in r.read():
                return True
    return False


def digest(files):
    h = hashlib.sha1()
    for f in sorted(files):
        with open(f, 'rb') as r:
            h.update(f.encode() + b'\0' + r.read() + b'\0')
    return h.hexdigest()


def tidy(root, builds, config, once=False):
    """Runs the naming check over every unit; returns (diagnostics, errors).

    A diagnostic is (declaration file, declaration offset, name, fixed name, set of references,
    whether static), a reference (file, offset, length); a declaration seen from several units is one."""
    todo = units(root, builds, once)
    diags = {}
    errors = set()
    with tempfile.TemporaryDirectory() as tmp:
        def run(i):
            b, extra, path = todo[i]
            # A unit none of whose files changed since its last run under this rule gives the same.
            key = (config, b, path)
            stamp = digest(closure(root, path))
            if key in results and results[key][0] == stamp:
                return results[key][1]
            found, errs = parse(i, b, extra, path)
            results[key] = (stamp, (found, errs))
            return found, errs

        def parse(i, b, extra, path):
            fixes = f'{tmp}/{i}.yaml'
            rule = f'--config={config}' if config else f'--config-file={root}/.clang-tidy'
            r = subprocess.run([CLANG_TIDY, '--quiet', rule, f'--header-filter=^{re.escape(root)}/',
                                '-p', b, *extra, f'--export-fixes={fixes}', path],
                               capture_output=True, text=True)
            errs = [line for line in (r.stdout + r.stderr).splitlines() if ': error: ' in line]
            found = []
            if os.path.exists(fixes):
                with open(fixes) as f:
                    doc = yaml.safe_load(f) or {}
                for d in doc.get('Diagnostics') or []:
                    m = d['DiagnosticMessage']
                    if d['DiagnosticName'] != 'readability-identifier-naming':
                        errs.append(f"{m['FilePath']}: {m['Message']}")
                        continue
                    name = re.search(r"'([^']*)'$", m['Message']).group(1)
                    reps = m.get('Replacements') or []
                    fixed = reps[0]['ReplacementText'] if reps else None
                    refs = frozenset((r['FilePath'], r['Offset'], r['Length']) for r in reps)
                    static = 'class member' in m['Message']
                    found.append((m['FilePath'], m['FileOffset'], name, fixed, refs, static))
            return found, errs
        with concurrent.futures.ThreadPoolExecutor(JOBS) as ex:
            for found, errs in ex.map(run, range(len(todo))):
                errors.update(errs)
                for file, offset, name, fixed, refs, static in found:
                    key = (file, offset)
                    if key in diags:
                        old = diags[key]
                        diags[key] = (file, offset, name, fixed or old[3], old[4] | refs, static)
                    else:
                        diags[key] = (file, offset, name, fixed, refs, static)
    return list(diags.values()), sorted(errors)


def rel(root, path):
    return os.path.relpath(path, root)


def line_of(path, offset):
    with open(path, 'rb') as f:
        return f.read(offset).count(b'\n') + 1


# Members that keep a trailing underscore because their plain name is the accessor that returns
# them (decay_ behind decay()): one line each, "path name_". The list only shrinks.
ACCESSOR_MEMBERS = 'tools/style-accessor-members.txt'


def accessor_members(root):
    try:
        with open(os.path.join(root, ACCESSOR_MEMBERS)) as f:
            return {tuple(line.split()) for line in f if line.strip() and not line.startswith('#')}
    except FileNotFoundError:
        return set()


def check(root, builds):
    diags, errors = tidy(root, builds, None, once=True)
    for e in errors:
        say('clang-tidy could not parse:', e)
    kept = accessor_members(root)
    diags = [d for d in diags if (rel(root, d[0]), d[2]) not in kept]
    for file, offset, name, fixed, _, _ in sorted(diags):
        print(f'{rel(root, file)}:{line_of(file, offset)}: member {name} breaks the naming rule'
              + (f' (would be {fixed})' if fixed else ''))
    return 1 if diags or errors else 0


def qualified(text, offset):
    """Whether the identifier at offset is reached through ., -> or ::, so needs no this->."""
    i = offset - 1
    while i >= 0 and text[i] in ' \t\r\n':
        i -= 1
    return i >= 0 and (text[i] == '.' or text[i - 1:i + 1] in ('->', '::'))


def apply(members, originals, prefixed):
    """Writes the renamed tree from the original texts; returns where each original reference's
    identifier now lies: {(file, original offset): new offset}."""
    edits = {}  # file -> [(offset, length, text)]
    for file, offset, name, fixed, refs, _ in members.values():
        for f, o, n in refs:
            edits.setdefault(f, []).append((o, n, ('this->' + fixed) if (f, o) in prefixed else fixed))
    where = {}
    for f, src in originals.items():
        out = []
        at = 0
        shift = 0
        for o, n, text in sorted(set(edits.get(f, []))):
            out.append(src[at:o])
            out.append(text)
            where[(f, o)] = o + shift + (len('this->') if text.startswith('this->') else 0)
            shift += len(text) - n
            at = o + n
        out.append(src[at:])
        with open(f, 'w', encoding='utf-8', errors='surrogateescape', newline='') as w:
            w.write(''.join(out))
    return where


def restore(originals):
    for f, text in originals.items():
        with open(f, 'w', encoding='utf-8', errors='surrogateescape', newline='') as w:
            w.write(text)


def fix(root, builds):
    diags, errors = tidy(root, builds, None)
    if errors:
        for e in errors:
            say('clang-tidy could not parse:', e)
        say('members not renamed: the tree must compile first')
        return 1
    members = {(d[0], d[1]): d for d in diags if d[3]}
    if not members:
        say('every member keeps the naming rule')
        return 0
    originals = {}
    for f in sorted({f for d in members.values() for f, _, _ in d[4]}):
        with open(f, encoding='utf-8', errors='surrogateescape', newline='') as r:
            originals[f] = r.read()
    say(f'renaming {len(members)} members in {len(originals)} files')
    prefixed = set()  # original references that get this->
    skipped = {}  # member -> why it keeps its name
    suffixed = set()

    def old_line(file, offset):
        return originals[file].count('\n', 0, offset) + 1

    def taken(k, why):
        """A member whose new name is taken gets TAKEN_SUFFIX after it, if one is set, once."""
        file, offset, name, fixed, refs, static = members[k]
        if TAKEN_SUFFIX and not fixed.endswith(TAKEN_SUFFIX) and not accessor(file, fixed + TAKEN_SUFFIX):
            members[k] = (file, offset, name, fixed + TAKEN_SUFFIX, refs, static)
            suffixed.add(k)
        else:
            skipped[k] = why

    def accessor(file, fixed):
        # Most often the name is an accessor's, decay() beside decay_; the second pass finds
        # the other clashes, at a greater cost.
        m = re.search(r'(?<![\w.>])%s\s*\(\s*\)' % re.escape(fixed), originals[file])
        return m and f'{fixed}() is a function at {rel(root, file)}:{originals[file].count(chr(10), 0, m.start()) + 1}'

    for k in list(members):
        why = accessor(members[k][0], members[k][3])
        if why:
            taken(k, why)
    for _ in range(12):
        live = {k: v for k, v in members.items() if k not in skipped}
        where = apply(live, originals, prefixed)
        after, errors = tidy(root, builds, OPPOSITE)
        if errors:
            # A reference on a line that no longer compiles most likely names a parameter or local
            # now: it gets this->. Failing that, the new name is taken (a method of the class, say).
            failed = set()
            for e in errors:
                m = re.match(r'(/.*?):(\d+):\d+: error: ', e)
                if m:
                    failed.add((m.group(1), int(m.group(2))))
            lines = {}
            for f in originals:
                with open(f, encoding='utf-8', errors='surrogateescape', newline='') as r:
                    text = r.read()
                lines[f] = [i for i, c in enumerate(text) if c == '\n']
            more = False
            for k, (file, offset, name, fixed, refs, static) in live.items():
                # An error on the renamed declaration's own line: the name is taken in the class.
                if (file, offset) in where and \
                        (file, bisect.bisect_left(lines[file], where[(file, offset)]) + 1) in failed:
                    taken(k, 'the new name is taken in its class (the renamed declaration does not compile)')
                    more = True
            if more:
                continue
            for k, (file, offset, name, fixed, refs, static) in live.items():
                for f, o, _ in refs:
                    if (f, bisect.bisect_left(lines[f], where[(f, o)]) + 1) in failed and not static \
                            and (f, o) not in prefixed and not qualified(originals[f], o):
                        prefixed.add((f, o))
                        more = True
            if more:
                continue
            bad = {k for k, d in live.items() for e in errors if re.search(r"'%s'" % re.escape(d[3]), e)}
            if not bad:
                restore(originals)
                for e in errors:
                    say('after renaming:', e)
                say('members not renamed: the renamed tree does not compile')
                return 1
            for k in bad:
                skipped[k] = 'the renamed tree does not compile: ' + ' | '.join(
                    e for e in errors if re.search(r"'%s'" % re.escape(live[k][3]), e))
            continue
        now = {(file, offset): {(f, o) for f, o, _ in refs} for file, offset, _, _, refs, _ in after}
        changed = False
        for k, (file, offset, name, fixed, refs, static) in live.items():
            spots = {(f, where[(f, o)]) for f, o, _ in refs}
            seen = now.get((file, where.get((file, offset))))
            if seen is None:
                skipped[k] = 'the renamed declaration is not found again'
            elif seen - spots:
                skipped[k] = 'the new name would also take over ' + ', '.join(
                    f'{rel(root, f)}:{line_of(f, o)}' for f, o in sorted(seen - spots))
            else:
                for f, o, _ in refs:
                    if (f, where[(f, o)]) in seen:
                        continue
                    if static or (f, o) in prefixed or qualified(originals[f], o):
                        skipped[k] = f'{rel(root, f)}:{line_of(f, where[(f, o)])} would name something else'
                        break
                    prefixed.add((f, o))
                    changed = True
            changed = changed or k in skipped
        if not changed:
            break
    else:
        restore(originals)
        say('members not renamed: the renames did not settle')
        return 1
    say(f'renamed {len(members) - len(skipped)} members; {len(prefixed)} references read this->, '
        'as a parameter or local of the same name is in scope there')
    for k in sorted(suffixed - set(skipped)):
        file, offset, name, fixed = members[k][:4]
        say(f'renamed with {TAKEN_SUFFIX}, as the plain name is taken: {rel(root, file)}:{old_line(file, offset)}: '
            f'{name} -> {fixed}')
    for k, why in sorted(skipped.items()):
        file, offset, name, fixed = members[k][:4]
        say(f'not renamed: {rel(root, file)}:{old_line(file, offset)}: {name} (as {fixed}): {why}')
    return 3 if skipped else 0


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ('check', 'fix'):
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.realpath(sys.argv[2])
    builds = [os.path.realpath(b) for b in sys.argv[3:]]
    return check(root, builds) if sys.argv[1] == 'check' else fix(root, builds)


if __name__ == '__main__':
    sys.exit(main())
