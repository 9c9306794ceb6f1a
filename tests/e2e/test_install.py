"""End-to-end tests of the install rules: `cmake --install` into a temporary
prefix puts the program in bin/, every manual page of man/ gzipped in
share/man/man1/, the changelog gzipped and the licence as a machine-readable
copyright file in share/doc/seqward2/, as Debian lays them out; the page
renders without a warning.

The build directory is SEQWARD2_BUILD_DIR (ctest sets it), else the directory
of the executable under test.
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness

SOURCE_DIR = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
MAN_SOURCE = os.path.join(SOURCE_DIR, "man", "seqward2.1")
# Every page in man/ is installed, gzipped, under share/man/man1/.
MAN_SOURCES = sorted(glob.glob(os.path.join(SOURCE_DIR, "man", "*.1")))
CHANGELOG_SOURCE = os.path.join(SOURCE_DIR, "packaging", "changelog")
LICENSE_SOURCE = os.path.join(SOURCE_DIR, "LICENSE")
DOC_DIR = os.path.join("share", "doc", "seqward2")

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


# The tree check, a POSIX shell script, and its page are installed for
# builds other than Windows ones. The executable is known once harness.main
# has read the command line, so these are asked for when the tests run.
def on_windows():
    return harness.EXE.endswith(".exe")


def tree_check_files():
    return [] if on_windows() else [os.path.join("bin", "seqward2-tree")]


def man_pages():
    return [page for page in MAN_SOURCES if not (on_windows() and os.path.basename(page) == "seqward2-tree.1")]


def library_files():
    """The library's files (tests/e2e/test_library.py tests them); a Windows build has the static library only."""
    dev = [os.path.join("include", "seqward2.h"), os.path.join("share", "pkgconfig", "seqward2.pc")]
    dev += [os.path.join("share", "doc", "libseqward2-dev", name) for name in ("changelog.gz", "copyright")]
    dev += [os.path.join("share", "man", "man3", os.path.basename(page) + ".gz")
            for page in sorted(glob.glob(os.path.join(SOURCE_DIR, "man", "*.3")))]
    if on_windows():
        return dev + [os.path.join("lib", "libseqward2.a")]
    shared = [os.path.join("lib", name) for name in ("libseqward2.a", "libseqward2.so", "libseqward2.so.2",
                                                     "libseqward2.so.2.0.0")]
    shared += [os.path.join("lib", "python3", "dist-packages", "seqward2.py")]
    shared += [os.path.join("share", "doc", package, name) for name in ("changelog.gz", "copyright")
               for package in ("libseqward2-2", "python3-seqward2")]
    return dev + shared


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


def gunzip_reproducible(test, path):
    """The text of a gzipped file, after checking that its gzip header holds
    neither a file name nor a time (gzip -n), so that the same text always
    gives the same bytes."""
    data = harness.read_file(path)
    test.assertEqual(data[:3], b"\x1f\x8b\x08", path + " is not gzipped")
    flags, mtime = data[3], data[4:8]
    test.assertEqual(flags & 0x08, 0, path + " names its source file in its gzip header")
    test.assertEqual(mtime, b"\0\0\0\0", path + " carries a time in its gzip header")
    return gzip.decompress(data)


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
        cls.man_dir = os.path.join(cls.prefix, "share", "man", "man1")
        cls.doc_dir = os.path.join(cls.prefix, DOC_DIR)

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

    def test_every_manual_page_is_installed_gzipped(self):
        self.assertIn(MAN_SOURCE, man_pages())
        for source in man_pages():
            with self.subTest(page=os.path.basename(source)):
                page = os.path.join(self.man_dir, os.path.basename(source) + ".gz")
                self.assertTrue(os.path.isfile(page), self.install_log)
                self.assertEqual(gunzip_reproducible(self, page), harness.read_file(source))

    def test_every_installed_command_has_its_manual_page(self):
        commands = os.listdir(os.path.join(self.prefix, "bin"))
        self.assertIn(os.path.basename(harness.EXE), commands)
        for command in commands:
            with self.subTest(command=command):
                name = command[:-4] if command.endswith(".exe") else command
                self.assertTrue(os.path.isfile(os.path.join(self.man_dir, name + ".1.gz")))

    def test_changelog_is_installed_gzipped(self):
        changelog = gunzip_reproducible(self, os.path.join(self.doc_dir, "changelog.gz"))
        self.assertEqual(changelog, harness.read_file(CHANGELOG_SOURCE))
        # The newest entry is for the version the program says it is, in the
        # form of a Debian changelog: "package (version) distribution;
        # urgency=...", items, then the maintainer's line with an RFC 5322 date.
        lines = changelog.decode("utf-8").splitlines()
        top = re.match(r"^seqward2 \(([^)]+)\) unstable; urgency=medium$", lines[0])
        self.assertIsNotNone(top, lines[0])
        self.assertIn(b"SEQWARD2 version %s " % top.group(1).encode("ascii"), harness.BANNER)
        trailer = next(line for line in lines if line.startswith(" -- "))
        self.assertRegex(
            trailer,
            r"^ -- [^<>]+ <[^@<>\s]+@[^@<>\s]+>  "
            r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
            r"\d{4} \d\d:\d\d:\d\d [+-]\d{4}$",
        )
        self.assertEqual([line for line in lines if len(line) > 80], [])

    def test_copyright_file_is_the_licence_in_debian_format(self):
        with open(os.path.join(self.doc_dir, "copyright"), encoding="utf-8") as handle:
            copyright_text = handle.read()
        with open(LICENSE_SOURCE, encoding="utf-8") as handle:
            licence = handle.read().splitlines()
        # LICENSE: a title, "Copyright (c) YEAR HOLDER", then the licence text.
        at = next(i for i, line in enumerate(licence) if line.startswith("Copyright (c) "))
        holder = licence[at][len("Copyright (c) "):]
        text = "\n".join(licence[at + 1:]).strip("\n").splitlines()
        # In the License field each line of the text is indented by one blank
        # and an empty line is a lone full stop.
        folded = "".join(" %s\n" % (line if line else ".") for line in text)
        self.assertEqual(
            copyright_text,
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: seqward2\n"
            "\n"
            "Files: *\n"
            "Copyright: %s\n"
            "License: Expat\n"
            "%s" % (holder, folded),
        )
        self.assertEqual(holder, "2026 the seqward2 project")

    def test_only_the_listed_files_are_installed(self):
        installed = sorted(
            os.path.relpath(os.path.join(root, name), self.prefix)
            for root, _, names in os.walk(self.prefix)
            for name in names
        )
        self.assertEqual(
            installed,
            sorted(
                [
                    os.path.join("bin", os.path.basename(harness.EXE)),
                    os.path.join(DOC_DIR, "changelog.gz"),
                    os.path.join(DOC_DIR, "copyright"),
                ]
                + [os.path.join("share", "man", "man1", os.path.basename(page) + ".gz") for page in man_pages()]
                + tree_check_files()
                + library_files()
            ),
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
        self.assertIn("seqward2-tree DIR", text)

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
