"""The program on a real ALSA sequencer, with the system's own tools as its
peers: aconnect, aseqdump, and amidi on virtual raw MIDI devices (snd-virmidi),
whose bytes are what a hardware MIDI cable would carry.

The guest's processor is QEMU's plain "qemu64": with "max", Mesa's software
renderer in the program crashed now and then under the emulation (3 runs of
4), never with "qemu64".

The test machines have no sequencer, so Guest boots Debian's own kernel in
QEMU (tests/vm/run-in-vm.sh: software emulation, the machine's files shared
read-only) with snd-seq, snd-seq-dummy and snd-virmidi loaded, and runs the
Sequencer and Signals cases there, in the same build. They run only in
such a guest (MAQAM_SEQ_GUEST=1): they connect to the virmidi clients by name."""

import math
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import music
from harness import BUILD, MIDI_LINE, Instrument, Xvfb

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_IN_VM = os.path.join(HERE, "..", "vm", "run-in-vm.sh")
IN_GUEST = os.environ.get("MAQAM_SEQ_GUEST") == "1"
BEND_RANGE = 12  # semitones, what the bend port sets with RPN 0
KEY_VELOCITY = 100  # what a letter key strikes at


def hex_bytes(text):
    """The bytes amidi -d read: each read's bytes in hex, run together."""
    digits = "".join(line.strip() for line in text.splitlines() if re.fullmatch(r"\s*([0-9A-F]{2})+\s*", line))
    return [int(digits[at:at + 2], 16) for at in range(0, len(digits), 2)]


def messages(data):
    """Splits a raw MIDI byte stream into whole messages, running status expanded."""
    found, status, at = [], None, 0
    while at < len(data):
        byte = data[at]
        if byte == 0xF0:
            end = data.index(0xF7, at)
            found.append(tuple(data[at:end + 1]))
            at = end + 1
            continue
        if byte & 0x80:
            status, at = byte, at + 1
        size = 1 if status & 0xE0 == 0xC0 else 2
        found.append((status,) + tuple(data[at:at + size]))
        at += size
    return found


def rpn(channel, parameter, coarse, fine=None):
    """An RPN as the MIDI facts give it, closed by the null RPN."""
    cc = 0xB0 | channel
    sent = [(cc, 101, parameter >> 7), (cc, 100, parameter & 0x7F), (cc, 6, coarse)]
    if fine is not None:
        sent.append((cc, 38, fine))
    return sent + [(cc, 101, 127), (cc, 100, 127)]


def fractional_note(hz):
    return 69 + 12 * math.log2(hz / 440.0)


def bend_value(cents):
    return max(0, min(16383, 8192 + round(cents / (100.0 * BEND_RANGE) * 8192)))


def mts_data(pitch):
    """xx yy zz of a single-note tuning change: the semitone at or below the
    pitch and the fraction above it in 1/16384 of a semitone."""
    steps = round(pitch * 16384)
    fraction = steps % 16384
    return steps // 16384, fraction >> 7, fraction & 0x7F


def clients():
    """{client name: number} from aconnect -l."""
    listing = subprocess.run(["aconnect", "-l"], stdout=subprocess.PIPE, text=True, check=True).stdout
    return {name: int(number) for number, name in re.findall(r"^client (\d+): '([^']*)'", listing, re.M)}


def port_listing(option, client):
    """{port number: name} of one client, from aconnect -l, -i or -o."""
    listing = subprocess.run(["aconnect", option], stdout=subprocess.PIPE, text=True, check=True).stdout
    ports, inside = {}, False
    for line in listing.splitlines():
        if line.startswith("client "):
            inside = line.startswith("client %d:" % client)
        elif inside:
            port = re.match(r"\s+(\d+) '([^']*)'", line)
            if port:
                ports[int(port.group(1))] = port.group(2).strip()
    return ports


def aconnect(*args):
    subprocess.run(["aconnect"] + list(args), check=True, timeout=30)


class Reader:
    """A reader of one peer's output, started now and read when stopped:
    amidi dumping a raw MIDI device, or aseqdump on sequencer ports."""

    def __init__(self, command):
        self.log = tempfile.NamedTemporaryFile(prefix="seq-reader-", suffix=".txt", delete=False)
        self.process = subprocess.Popen(["stdbuf", "-oL"] + command, stdout=self.log, stderr=subprocess.DEVNULL)

    def text(self):
        with open(self.log.name) as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        text = self.text()
        self.log.close()
        os.unlink(self.log.name)
        return text


def wait_until(condition, what, timeout=30):
    """what: a description, or a function that gives one when the wait fails."""
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(0.1)


@unittest.skipUnless(IN_GUEST, "runs inside the QEMU guest (see Guest)")
class Sequencer(unittest.TestCase):
    """One program for the cases, started plainly: it chooses the sequencer."""

    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()
        Instrument.window_timeout = 180  # software emulation starts slowly
        cls.instrument = Instrument(cls.xvfb, audio="null")
        wait_until(lambda: MIDI_LINE.search(cls.instrument.stderr()), "the MIDI line", 60)
        cls.line = MIDI_LINE.search(cls.instrument.stderr())
        cls.client = clients()["Maqam"]
        virmidi = clients()
        # virmidi 0-N is raw MIDI device hw:0,N and sequencer client "Virtual Raw MIDI 0-N".
        cls.keyboard, cls.bend_cable, cls.mts_cable = (virmidi["Virtual Raw MIDI 0-%d" % n] for n in range(3))

    @classmethod
    def tearDownClass(cls):
        cls.instrument.cleanup()
        cls.xvfb.stop()

    def port(self, name):
        return "%d:%d" % (self.client, {"bend": 0, "MTS": 1, "in": 2}[name])

    def test_the_client_and_its_three_ports(self):
        line = self.line
        self.assertEqual(line.group(1), "ALSA")
        self.assertEqual(line.group(2), "Maqam")
        self.assertEqual(line.group(3, 4, 5), (self.port("bend"), self.port("MTS"), self.port("in")))
        self.assertEqual(port_listing("-l", self.client), {0: "bend", 1: "MTS", 2: "in"})
        self.assertEqual(port_listing("-i", self.client), {0: "bend", 1: "MTS"}, "readable: the outputs")
        self.assertEqual(port_listing("-o", self.client), {2: "in"}, "writable: the input")

    def test_connections_both_ways(self):
        listing = lambda: subprocess.run(["aconnect", "-l"], stdout=subprocess.PIPE, text=True).stdout
        aconnect(self.port("bend"), "%d:0" % self.bend_cable)
        aconnect("%d:0" % self.keyboard, self.port("in"))
        ours = listing().split("client %d:" % self.client)[1].split("\nclient ")[0]
        self.assertRegex(ours, r"0 'bend\s*'\n\s+Connecting To: %d:0" % self.bend_cable)
        self.assertRegex(ours, r"2 'in\s*'\n\s+Connected From: %d:0" % self.keyboard)
        aconnect("-d", self.port("bend"), "%d:0" % self.bend_cable)
        aconnect("-d", "%d:0" % self.keyboard, self.port("in"))
        ours = listing().split("client %d:" % self.client)[1].split("\nclient ")[0]
        self.assertNotIn("Connect", ours)

    def test_a_key_s_messages_byte_for_byte(self):
        # J plays A%4 in Rast: a quarter tone, 479.823 Hz, note 70.5 (on key 70).
        pitch = fractional_note(music.frequency("A%4"))
        readers = {"bend": Reader(["amidi", "-p", "hw:0,1", "-d"]), "MTS": Reader(["amidi", "-p", "hw:0,2", "-d"]),
                   "dump": Reader(["aseqdump", "-p", "%s,%s" % (self.port("bend"), self.port("MTS"))])}
        aconnect(self.port("bend"), "%d:0" % self.bend_cable)
        aconnect(self.port("MTS"), "%d:0" % self.mts_cable)
        try:
            time.sleep(1)
            self.instrument.key("j")
            wait_until(lambda: len(messages(hex_bytes(readers["MTS"].text()))) >= 8,
                       lambda: "the MTS port's note-off; read: " + readers["MTS"].text())
            wait_until(lambda: 0x80 in [m[0] & 0xF0 for m in messages(hex_bytes(readers["bend"].text()))],
                       lambda: "the bend port's note-off; read: " + readers["bend"].text())
            time.sleep(0.5)
        finally:
            aconnect("-d", self.port("bend"), "%d:0" % self.bend_cable)
            aconnect("-d", self.port("MTS"), "%d:0" % self.mts_cable)
            said = {name: reader.stop() for name, reader in readers.items()}
        bend_port, mts_port = messages(hex_bytes(said["bend"])), messages(hex_bytes(said["MTS"]))

        # The bend port: the MPE zone, then the note's channel gets its range,
        # its bend and the note-on; the key's release, the note-off.
        channel = bend_port[5][0] & 0x0F
        self.assertIn(channel, [c for c in range(1, 16) if c != 9], bend_port)
        note = math.floor(pitch + 0.5 - 1e-6)  # halfway between two keys, the lower
        bend = bend_value((pitch - note) * 100)
        expected = (rpn(0, 6, 15) + rpn(channel, 0, BEND_RANGE, 0) +
                    [(0xE0 | channel, bend & 0x7F, bend >> 7), (0x90 | channel, note, KEY_VELOCITY),
                     (0x80 | channel, note, 64)])
        self.assertEqual(bend_port, expected)

        # The MTS port: the key's tuning, tuning program 0 chosen on channel 1, the note.
        key = mts_port[0][7]
        self.assertLessEqual(abs(key - pitch), 0.5)
        expected = ([(0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, key) + mts_data(pitch) + (0xF7,)] +
                    rpn(0, 3, 0) + [(0x90, key, KEY_VELOCITY), (0x80, key, 64)])
        self.assertEqual(mts_port, expected)

        # aseqdump, reading the sequencer's events, saw the same.
        dump = said["dump"]
        self.assertRegex(dump, r"Pitch bend\s+%d, value %d" % (channel, bend - 8192))
        self.assertRegex(dump, r"Note on\s+%d, note %d, velocity %d" % (channel, note, KEY_VELOCITY))
        self.assertRegex(dump, r"Control change\s+%d, controller 101, value 0" % channel)
        sysex = " ".join("%02X" % b for b in expected[0])
        self.assertIn(sysex, dump.upper())

    def test_a_midi_keyboard_plays(self):
        # E4 from the keyboard plays D%4 in Rast (E half-flat), at the velocity played.
        reader = Reader(["amidi", "-p", "hw:0,1", "-d"])
        aconnect("%d:0" % self.keyboard, self.port("in"))
        aconnect(self.port("bend"), "%d:0" % self.bend_cable)
        try:
            time.sleep(1)
            subprocess.run(["amidi", "-p", "hw:0,0", "-S", "90 40 64"], check=True, timeout=30)
            seen = self.instrument.wait_for_readouts(("Rast", "D%4", "320.24"), timeout=60)
            subprocess.run(["amidi", "-p", "hw:0,0", "-S", "80 40 00"], check=True, timeout=30)
            wait_until(lambda: [m for m in messages(hex_bytes(reader.text())) if m[0] & 0xF0 == 0x80],
                       lambda: "the note-off passed on; read: " + reader.text())
        finally:
            aconnect("-d", "%d:0" % self.keyboard, self.port("in"))
            aconnect("-d", self.port("bend"), "%d:0" % self.bend_cable)
            passed_on = messages(hex_bytes(reader.stop()))
        self.assertEqual(seen, ("Rast", "D%4", "320.24"))
        pitch = fractional_note(music.frequency("D%4"))
        ons = [m for m in passed_on if m[0] & 0xF0 == 0x90]
        bends = [m for m in passed_on if m[0] & 0xF0 == 0xE0]
        self.assertEqual(len(ons), 1, passed_on)
        self.assertEqual(ons[0][2], 0x64, "at the velocity played")
        sounding = ons[0][1] + ((bends[-1][1] | bends[-1][2] << 7) - 8192) / 8192.0 * BEND_RANGE
        self.assertAlmostEqual(sounding, pitch, delta=BEND_RANGE / 8192.0)


def left_sounding(sent):
    """The (channel, key) of the notes a synth would still sound after these
    messages: struck and neither released nor ended by All Notes Off."""
    sounding = set()
    for message in sent:
        kind, channel = message[0] & 0xF0, message[0] & 0x0F
        if kind == 0x90 and message[2] > 0:
            sounding.add((channel, message[1]))
        elif kind in (0x80, 0x90):
            sounding.discard((channel, message[1]))
        elif kind == 0xB0 and message[1] == 123:
            sounding = {note for note in sounding if note[0] != channel}
    return sounding


@unittest.skipUnless(IN_GUEST, "runs inside the QEMU guest (see Guest)")
class Signals(unittest.TestCase):
    """Two keys held, each port read raw, then a signal: the program ends as
    that signal ends a program, and no note is left sounding on either port."""

    def test_sigint_sigterm_sighup_leave_nothing_sounding(self):
        cables = {"bend": "Virtual Raw MIDI 0-1", "MTS": "Virtual Raw MIDI 0-2"}
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal.Signals(number).name):
                xvfb = Xvfb()
                self.addCleanup(xvfb.stop)
                Instrument.window_timeout = 180  # software emulation starts slowly
                instrument = Instrument(xvfb, audio="null")
                self.addCleanup(instrument.cleanup)
                wait_until(lambda: MIDI_LINE.search(instrument.stderr()), "the MIDI line", 60)
                line = MIDI_LINE.search(instrument.stderr())
                ports = {"bend": line.group(3), "MTS": line.group(4)}
                readers = {name: Reader(["amidi", "-p", "hw:0,%s" % cables[name][-1], "-d"]) for name in ports}
                for name, port in ports.items():
                    aconnect(port, "%d:0" % clients()[cables[name]])
                try:
                    time.sleep(1)
                    instrument.keydown("h")
                    instrument.keydown("j")
                    for name, reader in readers.items():
                        wait_until(lambda: len([m for m in messages(hex_bytes(reader.text()))
                                                if m[0] & 0xF0 == 0x90]) >= 2,
                                   lambda: "two notes on the %s port; read: %s" % (name, reader.text()))
                    instrument.process.send_signal(number)
                    status = instrument.process.wait(timeout=60)
                    time.sleep(0.5)
                finally:
                    sent = {name: messages(hex_bytes(reader.stop())) for name, reader in readers.items()}
                self.assertEqual(status, -number, "ended as the signal ends a program: " + instrument.stderr())
                for name in ports:
                    struck = [m for m in sent[name] if m[0] & 0xF0 == 0x90 and m[2] > 0]
                    self.assertEqual(len(struck), 2, "%s: %s" % (name, sent[name]))
                    self.assertEqual(left_sounding(sent[name]), set(), "%s: %s" % (name, sent[name]))


@unittest.skipIf(IN_GUEST, "this is the guest")
class Guest(unittest.TestCase):
    """Boots the guest and runs Sequencer and Signals there; their report shows here."""

    def test_sequencer_cases_in_a_guest(self):
        if os.environ.get("MAQAM_VM_TESTS") == "off":
            self.skipTest("MAQAM_VM_TESTS=off: no QEMU guest in this run (CI runs it on Debian 12)")
        env = dict(os.environ, MAQAM_SEQ_GUEST="1", MAQAM_BUILD=os.path.abspath(BUILD),
                   QSEQ_DIR=os.path.join(os.path.abspath(BUILD), "vm"), PYTHONDONTWRITEBYTECODE="1",
                   QSEQ_PASS_ENV="MAQAM_SEQ_GUEST MAQAM_BUILD PYTHONDONTWRITEBYTECODE ASAN_OPTIONS",
                   QSEQ_TIMEOUT="600", QSEQ_CPU="qemu64")
        started = time.time()
        run = subprocess.run([RUN_IN_VM, "/usr/bin/python3 -m unittest -v alsa_seq_test.Sequencer alsa_seq_test.Signals"],
                             cwd=HERE, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        sys.stderr.write(run.stdout)
        sys.stderr.write("guest: %.1f s in all\n" % (time.time() - started))
        self.assertEqual(run.returncode, 0, "the sequencer cases failed in the guest (output above)")
        self.assertRegex(run.stdout, r"Ran [1-9]\d* tests?", "the cases ran")
        self.assertNotIn("skipped", run.stdout.split("Ran ")[-1], "every case ran")


if __name__ == "__main__":
    unittest.main()
