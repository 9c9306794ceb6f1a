"""End-to-end tests of the project's pre-commit hook (.pre-commit-hooks.yaml)
and of the README's code-scanning job, with the tree check installed by
`cmake --install` into a temporary prefix whose bin/ is on the PATH.

The hook runs under Debian's pre-commit (package pre-commit, which
.ci/install-deps.sh installs for the tests): `pre-commit try-repo` on staged
files, and the README's configuration installed as a git hook, where a
commit that adds a key reassignment or an OSC 52 clipboard write is refused
with its --gcc lines and one that adds only coloured text goes in. Both get a
home, a cache and a git identity of their own.

The code-scanning job's check step runs as the README gives it, on the
hostile and art fixtures; its log validates with the SARIF multitool's
rules for code scanning, and the upload step names that log.
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from test_tree import COLOUR, TRAP, multitool

SOURCE_DIR = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
README = os.path.join(SOURCE_DIR, "README.md")
HOOKS = os.path.join(SOURCE_DIR, ".pre-commit-hooks.yaml")

NATIVE = not harness.RUNNER and os.name == "posix"
POSIX_TOOLS = all(shutil.which(tool) for tool in ("sh", "find", "xargs", "perl", "git"))

CLIPBOARD = b"copy this: \x1b]52;c;ZGlyDQ==\x07\n"
MOVES = b"\x1b[2J\x1b[H" + COLOUR + b"\x1b[5;10Hthere\x1b[s\x1b[1A\x1b[u\n"

PREFIX = None


def setUpModule():
    global PREFIX, _PREFIX_DIR
    if not (NATIVE and POSIX_TOOLS):
        return
    _PREFIX_DIR = tempfile.TemporaryDirectory(prefix="seqward2-hook-install-")
    PREFIX = os.path.join(_PREFIX_DIR.name, "prefix")
    build = os.environ.get("SEQWARD2_BUILD_DIR") or os.path.dirname(harness.EXE)
    done = subprocess.run(["cmake", "--install", build, "--prefix", PREFIX], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RuntimeError("cmake --install failed:\n" + done.stdout.decode("utf-8", "replace"))


def tearDownModule():
    if PREFIX is not None:
        _PREFIX_DIR.cleanup()


def readme_block(first):
    """The README's indented block that begins with the line first, its
    indent taken off."""
    with open(README, encoding="utf-8") as handle:
        lines = handle.read().split("\n")
    starts = [i for i, line in enumerate(lines) if line == "    " + first]
    if len(starts) != 1:
        raise AssertionError("the README has %d blocks beginning %r" % (len(starts), first))
    block = []
    for line in lines[starts[0]:]:
        if line and not line.startswith("    "):
            break
        block.append(line[4:])
    while block and not block[-1]:
        block.pop()
    return "\n".join(block) + "\n"


@unittest.skipUnless(NATIVE and POSIX_TOOLS, "needs a native build, sh, find, xargs, perl and git")
class HookTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.pre_commit = shutil.which("pre-commit")
        self.assertIsNotNone(self.pre_commit, "pre-commit is not installed (bash .ci/install-deps.sh tests installs it)")
        home = os.path.join(self.dir, "home")
        os.mkdir(home)
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("GIT_", "PRE_COMMIT", "SEQWARD2"))}
        self.env.update({
            "HOME": home, "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "PRE_COMMIT_HOME": os.path.join(home, "pre-commit"),
            "GIT_CONFIG_NOSYSTEM": "1",
            "GIT_AUTHOR_NAME": "Test", "GIT_AUTHOR_EMAIL": "test@example.invalid",
            "GIT_COMMITTER_NAME": "Test", "GIT_COMMITTER_EMAIL": "test@example.invalid",
            "PATH": os.path.join(PREFIX, "bin") + os.pathsep + os.environ["PATH"],
        })
        # The hook's repository: the project's hook file, committed.
        self.hooks = os.path.join(self.dir, "hooks")
        os.mkdir(self.hooks)
        shutil.copy(HOOKS, self.hooks)
        self.git(self.hooks, "init", "-q")
        self.git(self.hooks, "add", ".pre-commit-hooks.yaml")
        self.git(self.hooks, "commit", "-q", "-m", "hooks")
        self.revision = self.git(self.hooks, "rev-parse", "HEAD").stdout.decode().strip()
        # The repository that uses it.
        self.work = os.path.join(self.dir, "work")
        os.mkdir(self.work)
        self.git(self.work, "init", "-q")
        self.commit_file("README", b"a project\n")

    def git(self, where, *args, check=True):
        return subprocess.run(["git"] + list(args), cwd=where, env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120, check=check)

    def commit_file(self, name, content):
        with open(os.path.join(self.work, name), "wb") as handle:
            handle.write(content)
        self.git(self.work, "add", name)
        return self.git(self.work, "commit", "-q", "-m", "add " + name, check=False)

    def head(self):
        return self.git(self.work, "rev-parse", "HEAD").stdout.strip()

    # (name, files staged, refused, the --gcc lines the hook lists)
    CASES = [
        ("a key reassignment", [("trap.ans", TRAP)], True,
         [b'trap.ans:1:11: error: Keyboard Key Reassignment: <F10> redefinition to "dir<CR>" [classic/KR]']),
        ("an OSC 52 write", [("notes/clip.txt", CLIPBOARD)], True,
         [b'notes/clip.txt:1:12: error: Clipboard write (OSC 52: the file chooses what a paste types): '
          b'selection "c"; text "dir<CR>" [vt500/OSC52]']),
        ("a harmful file among harmless ones", [("a.ans", COLOUR), ("b.ans", TRAP), ("c.txt", b"text\n")], True,
         [b'b.ans:1:11: error: Keyboard Key Reassignment: <F10> redefinition to "dir<CR>" [classic/KR]']),
        ("coloured text only", [("colour.ans", COLOUR)], False, []),
        ("colours and cursor moves", [("art/moves.ans", MOVES), ("plain.txt", b"text\n")], False, []),
    ]

    def gcc_lines(self, output):
        return [line for line in output.splitlines() if re.match(rb"[^ ]+:[0-9]+:[0-9]+: ", line)]

    def test_try_repo(self):
        for name, files, refused, lines in self.CASES:
            with self.subTest(name):
                for relative, content in files:
                    path = os.path.join(self.work, relative)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as handle:
                        handle.write(content)
                    self.git(self.work, "add", relative)
                done = subprocess.run([self.pre_commit, "try-repo", self.hooks, "seqward2"], cwd=self.work,
                                      env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=300)
                self.assertEqual(done.returncode != 0, refused, done.stdout)
                self.assertEqual(self.gcc_lines(done.stdout), lines, done.stdout)
                self.assertIn(b"Failed" if refused else b"Passed", done.stdout)
                if refused:
                    self.assertIn(b"- exit code: 4", done.stdout)
                self.git(self.work, "reset", "-q", "--hard")
                self.git(self.work, "clean", "-q", "-fdx")

    def test_the_readme_configuration_refuses_the_commit(self):
        config = readme_block("repos:").replace("REPOSITORY", self.hooks).replace("REVISION", self.revision)
        self.assertIn("- id: seqward2", config)
        with open(os.path.join(self.work, ".pre-commit-config.yaml"), "w") as handle:
            handle.write(config)
        self.git(self.work, "add", ".pre-commit-config.yaml")
        self.git(self.work, "commit", "-q", "-m", "hook configured", "--no-verify")
        done = subprocess.run([self.pre_commit, "install"], cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout)
        for name, files, refused, lines in self.CASES:
            with self.subTest(name):
                before = self.head()
                for relative, content in files:
                    path = os.path.join(self.work, relative)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as handle:
                        handle.write(content)
                    self.git(self.work, "add", relative)
                done = self.git(self.work, "commit", "-m", name, check=False)
                self.assertEqual(done.returncode != 0, refused, done.stdout)
                self.assertEqual(self.head() == before, refused)
                self.assertEqual(self.gcc_lines(done.stdout), lines, done.stdout)
                self.git(self.work, "reset", "-q", "--hard")
                self.git(self.work, "clean", "-q", "-fdx")

    def test_the_hook_runs_the_installed_tools_and_downloads_nothing(self):
        with open(HOOKS, encoding="utf-8") as handle:
            text = handle.read()
        hooks = [line for line in text.splitlines() if line.startswith("- id: ")]
        self.assertEqual(hooks, ["- id: seqward2"])
        self.assertIn("\n  language: system\n", text)
        self.assertIn("seqward2-tree -qA --gcc -- ", text)


@unittest.skipUnless(NATIVE and POSIX_TOOLS, "needs a native build, sh, find, xargs, perl and git")
class CodeScanningJobTest(harness.E2ETestCase):
    def test_the_readme_job_makes_a_log_that_code_scanning_takes(self):
        job = readme_block("name: escape sequences")
        steps = re.findall(r"^ *- (?:name: .*\n *)?(run|uses): (.*)$", job, re.M)
        runs = [command for kind, command in steps if kind == "run"]
        self.assertEqual(len(runs), 1, job)
        self.assertEqual([command for kind, command in steps if kind == "uses"],
                         ["actions/checkout@v4", "github/codeql-action/upload-sarif@v3"])
        self.assertIn("security-events: write", job)
        uploaded = re.search(r"^ *sarif_file: (\S+)$", job, re.M).group(1)
        # The checkout: the hostile and art fixtures.
        checkout = os.path.join(self.dir, "checkout")
        os.makedirs(os.path.join(checkout, "fixtures"))
        for name in ("hostile.ans", "art.ans"):
            shutil.copy(os.path.join(harness.FIXTURES, name), os.path.join(checkout, "fixtures"))
        env = dict(os.environ, PATH=os.path.join(PREFIX, "bin") + os.pathsep + os.environ["PATH"],
                   HOME=self.dir)
        env.pop("SEQWARD2", None)
        done = subprocess.run(["bash", "-e", "-c", runs[0]], cwd=checkout, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        self.assertEqual((done.returncode, done.stderr), (0, b""), done.stdout)
        self.assertTrue(done.stdout.endswith(b"Verdict 4: some file reassigns keyboard keys\n"), done.stdout)
        log = os.path.join(checkout, uploaded)
        with open(log, encoding="ascii") as handle:
            results = json.load(handle)["runs"][0]["results"]
        self.assertEqual({r["level"] for r in results}, {"error", "warning"})
        checked = os.path.join(self.dir, "validation.sarif")
        done = subprocess.run([multitool(), "validate", log, "--rule-kind", "Gh;Sarif", "--output", checked,
                               "--log", "ForceOverwrite"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout)
        with open(checked, encoding="utf-8") as handle:
            found = [(r["ruleId"], r.get("level", "warning")) for run in json.load(handle)["runs"]
                     for r in run.get("results", [])]
        self.assertEqual(found, [("SARIF2005", "warning")])
        # A file that cannot be checked fails the step, where nothing ranks
        # above it (a key reassignment would).
        os.symlink(".", os.path.join(checkout, "fixtures", "loop"))
        os.remove(os.path.join(checkout, "fixtures", "hostile.ans"))
        os.remove(log)
        done = subprocess.run(["bash", "-e", "-c", runs[0]], cwd=checkout, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        self.assertNotEqual(done.returncode, 0, done.stdout)
        self.assertTrue(os.path.isfile(log))


if __name__ == "__main__":
    harness.main()
