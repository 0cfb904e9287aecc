"""Installs the instrument as a user or the package manager does, and starts it
as the desktop's menu does: the desktop entry's Exec, in the entry's Path.

The menu start must play: the program reads piano.wav from its working
directory, so the entry has to name the folder the sample was installed to.

The Debian package is installed, started and purged in a throwaway root
(throwaway_root.py), never on the machine running the tests."""

import configparser
import glob
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

import numpy

import audio
from harness import BUILD, Instrument, Xvfb
from throwaway_root import ThrowawayRoot

APP_ID = "org.maqam.Maqam"
PACKAGE = "maqam"

# Installed files, relative to the prefix.
LAYOUT = [
    "bin/maqam",
    "share/maqam/piano.wav",
    "share/maqam/alsoft.conf",
    "share/applications/%s.desktop" % APP_ID,
    "share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
    "share/metainfo/%s.metainfo.xml" % APP_ID,
    "share/man/man1/maqam.1",
    "share/doc/maqam/LICENSE-DejaVu.txt",
    "share/doc/maqam/LICENSE",
    "share/doc/maqam/copyright",
]
# The intonation presets: a scale file per maqam, and the equal folder's note.
MAQAMAT = ["rast", "ajam", "sigah", "bayat", "kurd", "hijaz", "saba", "nahawand"]
PRESETS = (["intonation/%s/%s.ascl" % (folder, maqam) for folder in ["arab", "turkish"] for maqam in MAQAMAT]
           + ["intonation/equal/README.txt"])
LAYOUT += ["share/maqam/" + preset for preset in PRESETS]

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# What the package must depend on: the runtime libraries the program links,
# whatever version of SFML the release has (libsfml-audio2.5, 2.6, ...).
RUNTIME_DEPENDENCIES = [r"libsfml-audio[\d.]+", r"libsfml-graphics[\d.]+", r"libsfml-window[\d.]+",
                        r"libsfml-system[\d.]+", "libx11-6", r"libstdc\+\+6", "libc6",
                        "libsndfile1", r"libopenal1"]


def missing_dependencies(names):
    """The runtime libraries none of the package names match."""
    return [pattern for pattern in RUNTIME_DEPENDENCIES
            if not any(re.fullmatch(pattern, name) for name in names)]

A4 = 440.0


def run(*args, **kwargs):
    """Runs a command and returns its output; a failure shows what it printed."""
    result = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s" % (" ".join(args), result.returncode,
                                                      result.stdout))
    return result.stdout


def paragraph_text(paragraph):
    """A copyright paragraph's licence text as plain lines ("." lines blank)."""
    lines = paragraph.license.text.splitlines()
    return "\n".join("" if line.strip() == "." else line.strip() for line in lines).strip()


def plain_text(path):
    with open(path) as f:
        return "\n".join(line.strip() for line in f.read().splitlines()).strip()


class Notices:
    """The licence and the copyright file installed with the program."""

    def assert_notices(self, license_path, copyright_path):
        self.assertEqual(plain_text(license_path), plain_text(os.path.join(SOURCE, "LICENSE")))
        self.assertIn("Copyright (c) 2026 The Maqam developers", plain_text(license_path))
        # Debian's machine-readable format, read by its own parser (strict).
        import debian.copyright
        with open(copyright_path) as f:
            text = f.read()
        self.assertRegex(text.splitlines()[0], r"^Format: \S+/copyright-format/1\.0/$")
        parsed = debian.copyright.Copyright(text.splitlines(True), strict=True)
        self.assertEqual(parsed.header.upstream_name, "Maqam")
        expected = [  # file, licence, a holder named
            ("src/main.cpp", "MIT", "The Maqam developers"),
            ("assets/piano.wav", "MIT", "Frank Wen"),
            ("assets/fonts/DejaVuSans.ttf", "bitstream-vera", "Bitstream"),
        ]
        for path, licence, holder in expected:
            with self.subTest(path):
                paragraph = parsed.find_files_paragraph(path)
                self.assertIsNotNone(paragraph)
                self.assertEqual(paragraph.license.synopsis, licence)
                self.assertIn(holder, paragraph.copyright)
        self.assertIn("FluidR3", parsed.find_files_paragraph("assets/piano.wav")["Comment"])
        licences = {paragraph.license.synopsis: paragraph_text(paragraph)
                    for paragraph in parsed.all_license_paragraphs()}
        self.assertEqual(sorted(licences), ["MIT", "bitstream-vera"])
        # The full texts: the MIT permission notice as in LICENSE, the font's as it came.
        mit = plain_text(os.path.join(SOURCE, "LICENSE")).split("\n\n", 2)[2]
        self.assertEqual(licences["MIT"], mit)
        # The font's notice is kept without the format's first line; it is
        # read under the one the copyright file carries.
        with open(os.path.join(SOURCE, "assets/fonts/LICENSE-DejaVu.txt")) as f:
            dejavu = debian.copyright.Copyright([text.splitlines(True)[0]] + f.readlines(), strict=False)
        self.assertEqual(licences["bitstream-vera"],
                         paragraph_text(dejavu.find_files_paragraph("DejaVuSans.ttf")))


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


class MenuLaunch:
    """Starting the installed program from a desktop entry, and what it sounds like."""

    def launch_from_entry(self, entry_path):
        """Starts the entry's Exec in the entry's Path under a fresh Xvfb, with
        the sound captured; returns the running Instrument."""
        entry = read_desktop_entry(entry_path)
        argv = [word for word in shlex.split(entry["Exec"]) if not word.startswith("%")]
        self.assertEqual(len(argv), 1, "Exec should start the program alone: %r" % entry["Exec"])
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        instrument = Instrument(xvfb, audio="wave", program=argv[0], cwd=entry["Path"])
        self.addCleanup(instrument.cleanup)
        return instrument

    def assert_plays_a4_on_h(self, instrument):
        """Presses H (A4 in Rast), lets it ring, closes the window and measures the capture."""
        instrument.key("h")
        time.sleep(1.2)  # let the note ring
        self.assertEqual(instrument.close(), 0, instrument.stderr())
        samples, rate = audio.read_wav(instrument.wav_path)
        peak = numpy.max(numpy.abs(samples))
        self.assertGreater(peak, 0.05, "the menu start is silent (peak %.4f)\n%s"
                           % (peak, instrument.stderr()))
        pitch = audio.first_note_pitch(samples, rate, A4)
        self.assertIsNotNone(pitch, "no note near A4 in the capture: cut short, or far off")
        self.assertLess(abs(audio.cents(pitch, A4)), 5.0,
                        "H in Rast sounded at %.2f Hz, not A4 = 440 Hz" % pitch)
        print("menu start: H sounded at %.3f Hz (%+.2f cents from 440 Hz), peak %.3f"
              % (pitch, audio.cents(pitch, A4), peak))


class InstalledToPrefix(MenuLaunch, Notices, unittest.TestCase):
    """cmake --install into a scratch prefix."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="maqam-prefix-")
        run("cmake", "--install", BUILD, "--prefix", cls.prefix)
        cls.entry_path = os.path.join(cls.prefix, "share/applications/%s.desktop" % APP_ID)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_layout(self):
        for relative in LAYOUT:
            with self.subTest(relative):
                self.assertTrue(os.path.isfile(self.path(relative)), "missing")
                self.assertGreater(os.path.getsize(self.path(relative)), 0)
        self.assertTrue(os.access(self.path("bin/maqam"), os.X_OK))
        with open(self.path("share/maqam/piano.wav"), "rb") as installed, \
                open(os.path.join(BUILD, "piano.wav"), "rb") as built:
            self.assertEqual(installed.read(), built.read())
        for preset in PRESETS:  # as shipped, and as the build folder holds them
            with self.subTest(preset), open(self.path("share/maqam/" + preset), "rb") as installed, \
                    open(os.path.join(SOURCE, "assets", preset), "rb") as shipped, \
                    open(os.path.join(BUILD, preset), "rb") as built:
                text = installed.read()
                self.assertEqual(text, shipped.read())
                self.assertEqual(text, built.read())

    def test_desktop_entry(self):
        run("desktop-file-validate", self.entry_path)
        entry = read_desktop_entry(self.entry_path)
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Maqam")
        self.assertEqual(shlex.split(entry["Exec"]), [self.path("bin/maqam")])
        self.assertEqual(entry["Path"], self.path("share/maqam"))
        self.assertTrue(os.path.isfile(os.path.join(entry["Path"], "piano.wav")))
        self.assertLessEqual({"AudioVideo", "Audio", "Music"},
                             set(filter(None, entry["Categories"].split(";"))))
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertTrue(os.path.isfile(self.path(
            "share/icons/hicolor/scalable/apps/%s.svg" % entry["Icon"])))

    def test_metainfo(self):
        metainfo = self.path("share/metainfo/%s.metainfo.xml" % APP_ID)
        # Errors and warnings fail, but for the homepage the project does not
        # have yet (a warning the newer validators give; older ones pass it).
        report = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
        print(report)
        self.assertIn("Validation", report)
        issues = [line.split(":")[3].split()[0] for line in report.splitlines()
                  if re.match(r"^[EW]: ", line)]
        self.assertLessEqual(set(issues), {"url-homepage-missing"}, report)
        root = ElementTree.parse(metainfo).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        self.assertEqual(root.findtext("id"), APP_ID)
        self.assertEqual(root.findtext("launchable"), APP_ID + ".desktop")
        self.assertTrue(os.path.isfile(
            self.path("share/applications/" + root.findtext("launchable"))))
        self.assertEqual(root.findtext("provides/binary"), "maqam")
        self.assertEqual(root.findtext("project_license"), "MIT")
        self.assertEqual(root.findtext("developer/name"), "The Maqam developers")

    def test_notices(self):
        self.assert_notices(self.path("share/doc/maqam/LICENSE"),
                            self.path("share/doc/maqam/copyright"))

    def test_icon_renders(self):
        png = os.path.join(self.prefix, "icon.png")
        self.addCleanup(os.remove, png)
        run("rsvg-convert", "-w", "64", "-h", "64", "-o", png,
            self.path("share/icons/hicolor/scalable/apps/%s.svg" % APP_ID))
        coverage = run("convert", png, "-alpha", "extract", "-format", "%[fx:mean]", "info:")
        colours = run("convert", png, "-format", "%k", "info:")
        # A drawing that fills most of its square, in more than a few flat colours.
        self.assertGreater(float(coverage), 0.6)
        self.assertGreater(int(colours), 50)

    def test_man_page(self):
        page = self.path("share/man/man1/maqam.1")
        warnings = subprocess.run(["groff", "-t", "-man", "-Tutf8", "-ww", "-z", page],
                                  stderr=subprocess.PIPE, text=True, check=True).stderr
        self.assertEqual(warnings, "")
        text = run("groff", "-t", "-man", "-Tascii", "-P-cbou", page)
        flat = " ".join(text.replace("-\n", "").split())
        for expected in ["Rast", "Ajam", "Sigah", "Bayat", "Kurd", "Hijaz", "Saba", "Nahawand",
                         "Q W E R T Y U I O P", "A S D F G H J K L", "Z X C V B N M", "Shift",
                         "Out of scale", "piano.wav", "349.23 Hz", "bend", "MTS", "12 semitones",
                         self.path("share/maqam/piano.wav")]:
            with self.subTest(expected):
                self.assertIn(expected, flat)

    def test_menu_start_plays(self):
        self.assert_plays_a4_on_h(self.launch_from_entry(self.entry_path))


class DebianPackage(MenuLaunch, Notices, unittest.TestCase):
    """The package cpack builds, inspected with dpkg-deb and installed with
    apt-get in a throwaway root."""

    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="maqam-deb-")
        run("cpack", "-G", "DEB", "-B", cls.out, "--config",
            os.path.join(BUILD, "CPackConfig.cmake"))
        packages = glob.glob(os.path.join(cls.out, "maqam_*.deb"))
        assert len(packages) == 1, "cpack made %r" % packages
        cls.deb = packages[0]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_contents_under_usr(self):
        listing = run("dpkg-deb", "--contents", self.deb)
        paths = {line.split()[-1].lstrip(".") for line in listing.splitlines()}
        for relative in LAYOUT:
            with self.subTest(relative):
                self.assertIn("/usr/" + relative, paths)
        entry = subprocess.run(
            "dpkg-deb --fsys-tarfile %s | tar -xO ./usr/share/applications/%s.desktop"
            % (shlex.quote(self.deb), APP_ID),
            shell=True, check=True, stdout=subprocess.PIPE, text=True).stdout
        self.assertIn("\nExec=/usr/bin/maqam\n", entry)
        self.assertIn("\nPath=/usr/share/maqam\n", entry)

    def test_notices(self):
        unpacked = tempfile.mkdtemp(prefix="maqam-unpacked-")
        self.addCleanup(shutil.rmtree, unpacked)
        run("dpkg-deb", "--extract", self.deb, unpacked)
        doc = os.path.join(unpacked, "usr/share/doc/maqam")
        self.assert_notices(os.path.join(doc, "LICENSE"), os.path.join(doc, "copyright"))

    def test_depends_on_runtime_libraries(self):
        depends = run("dpkg-deb", "--field", self.deb, "Depends").strip()
        names = {alternative.split()[0] for clause in depends.split(",")
                 for alternative in clause.split("|")}
        print("Depends:", depends)
        self.assertEqual(missing_dependencies(names), [])
        self.assertEqual([n for n in names if n.endswith("-dev")], [])

    def test_dependencies_resolve_on_an_empty_system(self):
        # apt's view of a machine with no package installed at all: every
        # dependency must come from the archive.
        def simulate(*packages):
            return subprocess.run(["apt-get", "--simulate", "-o", "Dir::State::status=/dev/null",
                                   "install", *packages],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if simulate("libc6").returncode != 0:
            self.skipTest("apt has no package lists here (apt-get update makes them)")
        simulation = simulate(self.deb)
        self.assertEqual(simulation.returncode, 0, simulation.stdout)
        installs = [line.split()[1] for line in simulation.stdout.splitlines()
                    if line.startswith("Inst ")]
        self.assertIn(PACKAGE, installs)
        self.assertEqual(missing_dependencies(installs), [])
        print("on an empty system apt installs %d packages with it" % (len(installs) - 1))

    def test_apt_install_then_menu_start_plays(self):
        if os.geteuid() != 0:
            self.skipTest("not root: the throwaway root to install the package in needs root")
        on_machine = machine_state()
        root = ThrowawayRoot()
        self.addCleanup(lambda: self.assertEqual(machine_state(), on_machine,
                                                 "the machine itself was changed"))
        self.addCleanup(root.close)
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        root.run("apt-get", "install", "-y", self.deb, env=env)
        self.assertEqual(root_status(root), "install ok installed")
        self.assertTrue(os.path.isfile(root.path("/usr/bin/maqam")))
        self.assertEqual(machine_state(), on_machine, "installed on the machine itself")

        entry_path = "/usr/share/applications/%s.desktop" % APP_ID
        root.run("desktop-file-validate", entry_path)
        entry = read_desktop_entry(root.path(entry_path))
        self.assertEqual(entry["Path"], "/usr/share/maqam")
        argv = [word for word in shlex.split(entry["Exec"]) if not word.startswith("%")]
        self.assertEqual(argv, ["/usr/bin/maqam"])
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        instrument = Instrument(xvfb, audio="wave", sample=None,
                                program=root.launcher(entry["Path"], argv[0]))
        self.addCleanup(instrument.cleanup)
        self.assert_plays_a4_on_h(instrument)

        root.run("apt-get", "purge", "-y", PACKAGE, env=env)
        self.assertNotIn("installed", root_status(root).split())
        for left in ["/usr/bin/maqam", "/usr/share/maqam", "/usr/share/doc/maqam"]:
            self.assertFalse(os.path.exists(root.path(left)), left + " left behind")


def root_status(root):
    """The package's status inside the throwaway root ("" when dpkg does not know it)."""
    result = subprocess.run(root.enter() + ["dpkg-query", "-W", "-f=${Status}", PACKAGE],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout


def machine_state():
    """What installing the package would change on the machine itself."""
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return status, os.path.exists("/usr/bin/maqam"), os.path.exists("/usr/share/maqam")


if __name__ == "__main__":
    unittest.main()
