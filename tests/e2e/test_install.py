"""End-to-end tests of the install rules: `cmake --install` into a temporary
prefix puts the program in bin/ and the manual page in share/man/man1/, and
the page renders without a warning.

The build directory is SEQWARD2_BUILD_DIR (ctest sets it), else the directory
of the executable under test.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

SOURCE_DIR = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
MAN_SOURCE = os.path.join(SOURCE_DIR, "man", "seqward2.1")

# What the page must tell a reader, as it shows on a terminal.
MAN_SECTIONS = [
    "NAME",
    "SYNOPSIS",
    "DESCRIPTION",
    "OPTIONS",
    "EXIT STATUS",
    "EXAMPLES",
    "DEPARTURES FROM CLASSIC BEHAVIOUR",
]


# The tree check, a POSIX shell script, is installed for builds other than
# Windows ones.
TREE_CHECK_FILES = [] if harness.EXE.endswith(".exe") else [
    os.path.join("bin", "seqward2-tree"),
    os.path.join("share", "man", "man1", "seqward2-tree.1"),
]


def build_dir():
    return os.environ.get("SEQWARD2_BUILD_DIR") or os.path.dirname(harness.EXE)


def render(page, *options):
    """Renders a page with groff as a terminal would show it: (status, text,
    warnings)."""
    done = subprocess.run(
        ["groff", "-man", "-Tutf8", "-ww", *options, page],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


def plain(rendered):
    """Rendered text without the overstriking groff uses for bold and italic
    and with its hyphen and quote characters in ASCII."""
    out = []
    for line in rendered.splitlines():
        text = []
        for ch in line:
            if ch == "\b":
                if text:
                    text.pop()
                continue
            text.append(ch)
        out.append("".join(text))
    text = "\n".join(out)
    for fancy, ascii_char in (("\u2010", "-"), ("\u2212", "-"), ("\u2019", "'"), ("\u2018", "`")):
        text = text.replace(fancy, ascii_char)
    return text


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="seqward2-install-")
        cls.prefix = os.path.join(cls._tmp.name, "prefix")
        done = subprocess.run(
            ["cmake", "--install", build_dir(), "--prefix", cls.prefix],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
        )
        cls.install_log = done.stdout.decode("utf-8", "replace")
        cls.install_status = done.returncode
        cls.program = os.path.join(cls.prefix, "bin", os.path.basename(harness.EXE))
        cls.page = os.path.join(cls.prefix, "share", "man", "man1", "seqward2.1")

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def test_install_succeeds(self):
        self.assertEqual(self.install_status, 0, self.install_log)

    def test_program_is_installed_and_runs(self):
        self.assertTrue(os.path.isfile(self.program), self.install_log)
        self.assertTrue(os.access(self.program, os.X_OK))
        self.assertEqual(harness.read_file(self.program), harness.read_file(harness.EXE))
        # The installed copy is the program: it finds a key reassignment.
        with tempfile.TemporaryDirectory(prefix="seqward2-install-run-") as work:
            with open(os.path.join(work, "trap.ans"), "wb") as handle:
                handle.write(b'\x1b[0;68;"dir";13p')
            done = subprocess.run(
                harness.RUNNER + [self.program, "trap.ans", "/R"],
                cwd=work,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                start_new_session=True,
            )
        self.assertEqual(done.returncode, 4)
        self.assertTrue(done.stdout.startswith(harness.BANNER))
        self.assertIn(b'      <F10> redefinition to "dir<CR>"\n', done.stdout)

    def test_manual_page_is_installed(self):
        self.assertTrue(os.path.isfile(self.page), self.install_log)
        self.assertEqual(harness.read_file(self.page), harness.read_file(MAN_SOURCE))

    def test_only_the_listed_files_are_installed(self):
        installed = sorted(
            os.path.relpath(os.path.join(root, name), self.prefix)
            for root, _, names in os.walk(self.prefix)
            for name in names
        )
        self.assertEqual(
            installed,
            sorted([
                os.path.join("bin", os.path.basename(harness.EXE)),
                os.path.join("share", "doc", "seqward2", "LICENSE"),
                os.path.join("share", "man", "man1", "seqward2.1"),
            ] + TREE_CHECK_FILES),
        )


@unittest.skipIf(shutil.which("groff") is None, "groff is not installed")
class ManualPageTest(unittest.TestCase):
    def test_renders_without_warnings(self):
        status, _, warnings = render(MAN_SOURCE, "-z")
        self.assertEqual((status, warnings), (0, ""))

    def test_rendered_page_has_its_sections(self):
        status, text, warnings = render(MAN_SOURCE)
        self.assertEqual((status, warnings), (0, ""))
        lines = plain(text).splitlines()
        headings = [line for line in lines if line and not line[0].isspace() and line == line.upper()]
        # The running head and foot are upper case too; the headings are the rest.
        self.assertEqual([h for h in headings if h in MAN_SECTIONS], MAN_SECTIONS)

    def test_rendered_page_documents_every_status_and_the_switch(self):
        _, text, _ = render(MAN_SOURCE)
        text = plain(text)
        exit_status = text[text.index("\nEXIT STATUS\n"):text.index("\nEXAMPLES\n")]
        for status in "01234":
            with self.subTest(status=status):
                self.assertRegex(exit_status, r"\n {7}%s {6}\S" % status)
        options = text[text.index("\nOPTIONS\n"):text.index("\nEXIT STATUS\n")]
        self.assertRegex(options, r"\n {7}/R {5}\S")
        self.assertIn('find DIR -type f -print0 |', text)
        self.assertIn('xargs -0 -I{} -P"$(nproc)" seqward2 {} /R', text)

    def test_name_line_is_one_whatis_entry(self):
        # mandb and whatis read the NAME section as "name \- summary".
        with open(MAN_SOURCE, encoding="ascii") as handle:
            source = handle.read().splitlines()
        at = source.index(".SH NAME")
        self.assertRegex(source[at + 1], r"^seqward2 \\- \S")
        self.assertTrue(source[at + 2].startswith(".SH "))


@unittest.skipIf(shutil.which("man") is None, "man is not installed")
class ManLookupTest(unittest.TestCase):
    """man finds the installed page by name under the prefix's share/man."""

    def test_man_finds_the_installed_page(self):
        with tempfile.TemporaryDirectory(prefix="seqward2-man-") as tmp:
            prefix = os.path.join(tmp, "prefix")
            subprocess.run(
                ["cmake", "--install", build_dir(), "--prefix", prefix],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                check=True,
            )
            env = dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80", LC_ALL="C.UTF-8")
            env.pop("MANPATH", None)
            done = subprocess.run(
                ["man", "-M", os.path.join(prefix, "share", "man"), "seqward2"],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                env=env,
            )
        self.assertEqual(done.returncode, 0, done.stderr)
        text = plain(done.stdout.decode("utf-8", "replace"))
        self.assertRegex(text, r"\nNAME\n +seqward2 +- report the ANSI escape sequences")


if __name__ == "__main__":
    harness.main()
