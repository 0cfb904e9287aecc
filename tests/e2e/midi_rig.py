"""A MIDI studio without hardware: a JACK server on its dummy backend, a real
synthesizer (FluidSynth with the FluidR3 General MIDI sounds, rendering to a
WAV file in real time) and jack_midi_dump, an independent reader of the bytes.

Every server gets a name of its own, handed to the programs it serves as
JACK_DEFAULT_SERVER, so tests side by side never meet each other's ports.
JACK keeps at most 8 servers per user in a table that frees a dead server's
entry only for a new server of the same name, so the names come from a small
pool ("maqam-CHECKOUT-0" to "-5", CHECKOUT a number made from this file's
path, so that two checkouts tested side by side never share a name), each
taken under a lock file while in use."""

import contextlib
import fcntl
import os
import signal
import zlib
import re
import subprocess
import tempfile
import time

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100
PERIOD = 256
POOL = 6
# The program's ports go on the test's JACK server even where the machine
# has an ALSA sequencer, which the program would otherwise choose first.
JACK_ARGS = ["--midi", "jack"]
CHECKOUT = zlib.crc32(os.path.abspath(__file__).encode()) % 100000


# How many times longer a program under a checker (ThreadSanitizer) may take.
SLOWDOWN = float(os.environ.get("MAQAM_SLOWDOWN", "1"))


def _wait(condition, what, timeout=20):
    deadline = time.time() + timeout * SLOWDOWN
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for " + what)


class JackServer:
    """jackd on the dummy backend (no sound card), not real-time, 256 frames a period.

    JACK's usual asynchronous mode: on a busy machine a client that does not
    finish its cycle in time loses that cycle's MIDI (jackd logs an XRun).
    Its synchronous mode (-S), which would wait instead, left servers
    unreachable when several ran side by side here, so it is not used."""

    def __init__(self, period=PERIOD, realtime=False):
        self.period = period
        mode = []
        self.log = tempfile.NamedTemporaryFile(prefix="jackd-", suffix=".log", delete=False)
        # A name may be taken by a server this lock does not see (another
        # machine root sharing /dev/shm): that jackd ends at once, and the
        # next name is tried.
        for slot in range(POOL):
            self.lock = self._take_name(slot)
            if self.lock is None:
                continue
            self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_AUDIO_RESERVATION="1")
            self.command = ["jackd", "-n", self.name] + (["--realtime"] if realtime else ["--no-realtime"]) + mode + [
                "-d", "dummy", "-r", str(RATE), "-p", str(period)]
            try:
                self._launch()
            except RuntimeError:
                self.stop()
                raise
            if self.process.poll() is None:
                return
            self.lock.close()
        self.log.close()
        os.unlink(self.log.name)
        raise RuntimeError("no JACK server could be started under any of the tests' %d names" % POOL)

    @staticmethod
    @contextlib.contextmanager
    def _one_at_a_time():
        """Servers start and end one at a time on this machine: two doing so
        at the same moment were seen to turn a client of either away
        ("Cannot open lsp client", "ClientNotify fails ... Broken pipe")."""
        with open(os.path.join(tempfile.gettempdir(), "maqam-%d-jack-start.lock" % CHECKOUT), "w") as turn:
            fcntl.flock(turn, fcntl.LOCK_EX)
            yield

    def _launch(self):
        with self._one_at_a_time():
            self.process = subprocess.Popen(self.command, env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
            _wait(lambda: self.process.poll() is not None or self._lsp(check=False, tries=1) is not None,
                  "jackd to start")
            time.sleep(0.2)

    def terminate(self):
        """Ends the server as a session ending it does, keeping its name for
        start_again: SIGTERM, never SIGKILL, which can leave JACK's registry
        locked for every later server. Its clients lose it at once."""
        with self._one_at_a_time():
            self.process.terminate()
            self.process.wait(timeout=30)

    def start_again(self):
        """The same server, under the same name, back after terminate()."""
        self._launch()
        if self.process.poll() is not None:
            raise RuntimeError("jackd did not start again")

    def _take_name(self, slot):
        """The lock of the pool's name number slot, or None if it is in use."""
        name = "maqam-%d-%d" % (CHECKOUT, slot)
        lock = open(os.path.join(tempfile.gettempdir(), name + ".lock"), "w")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            lock.close()
            return None
        self.name = name
        return lock

    def log_text(self, last=4000):
        """The end of what the server wrote (last characters)."""
        with open(self.log.name, errors="replace") as log:
            return log.read()[-last:]

    def _lsp(self, *options, check=True, tries=3):
        """jack_lsp's listing, or None (check=False) if it fails. Its client
        may be turned away now and then while another test's server starts or
        ends ("Cannot open lsp client", "Cannot bind server to socket"): a
        running server's listing is then asked again, a moment later, before
        it counts as failed."""
        for attempt in range(tries):
            found = subprocess.run(["jack_lsp"] + list(options), env=self.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, timeout=30)
            if found.returncode == 0 or self.process.poll() is not None:
                break
            if attempt + 1 < tries:
                time.sleep(0.2)
        if found.returncode != 0:
            if check:
                with open(self.log.name) as log:
                    raise RuntimeError("jack_lsp failed: %s\njackd (%s) wrote:\n%s"
                                       % (found.stdout, self.process.poll(), log.read()))
            return None
        return found.stdout

    def ports(self):
        """Every port's full name."""
        return [line for line in self._lsp().splitlines() if line.strip()]

    def port_types(self):
        """{port: (type, properties)} as jack_lsp -t -p reports them."""
        result, port = {}, None
        for line in self._lsp("-t", "-p").splitlines():
            if not line.startswith((" ", "\t")):
                port = line.strip()
                result[port] = ["", ""]
            elif "properties:" in line:
                result[port][1] = line.split("properties:", 1)[1].strip()
            else:
                result[port][0] = line.strip()
        return {name: tuple(value) for name, value in result.items()}

    def _ports_now(self):
        """The ports, or none when jack_lsp could not get in this time
        (another server starting or ending on the machine): a wait looks again."""
        listing = self._lsp(check=False)
        return [line for line in listing.splitlines() if line.strip()] if listing is not None else []

    def wait_for_port(self, name, timeout=20):
        _wait(lambda: name in self._ports_now(), "port " + name, timeout)

    def connect(self, source, destination):
        """Connects two ports, once both are there (a slow client, as under a
        checker, registers its ports late)."""
        _wait(lambda: {source, destination} <= set(self._ports_now()), "ports %s and %s" % (source, destination))
        # Its client may be turned away as jack_lsp's may (see _lsp): asked
        # again a moment later while the server runs.
        for attempt in range(3):
            done = subprocess.run(["jack_connect", source, destination], env=self.env, timeout=30,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if done.returncode == 0 or self.process.poll() is not None:
                break
            time.sleep(0.2)
        if done.returncode != 0:
            raise RuntimeError("jack_connect %s %s: %s" % (source, destination, done.stdout))

    def disconnect(self, source, destination):
        done = subprocess.run(["jack_disconnect", source, destination], env=self.env, timeout=30,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise RuntimeError("jack_disconnect %s %s: %s (connected to %s: %s)" % (
                source, destination, done.stdout, source, self.connections(source)))

    def connections(self, port):
        """The ports connected to port."""
        listing = self._lsp("-c", port).splitlines()
        return [line.strip() for line in listing[1:] if line.startswith((" ", "\t"))]

    def stop(self):
        """Stops the server; its clients should have left (a client that died
        without leaving holds the server up for seconds)."""
        if self.process.poll() is None:
            with self._one_at_a_time():
                self.process.terminate()
                try:
                    self.process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
        self.log.close()
        os.unlink(self.log.name)
        self.lock.close()


class FluidSynth:
    """FluidSynth on a JACK server: MIDI in through JACK (port NAME:midi_00),
    sound rendered in real time to a 16-bit WAV file, reverb and chorus off.
    Its shell stays open on stdin, for notes of its own (reference notes) and
    program changes."""

    def __init__(self, server, name="synth", wav_path=None, gain=0.5):
        self.server = server
        self.name = name
        self.wav_path = wav_path or tempfile.mktemp(prefix="fluidsynth-", suffix=".wav")
        self.port = name + ":midi_00"
        self.process = subprocess.Popen(
            ["fluidsynth", "-a", "file", "-m", "jack", "-o", "audio.file.name=" + self.wav_path,
             "-o", "audio.file.type=wav", "-o", "audio.file.format=s16", "-o", "midi.jack.id=" + name,
             "-r", str(RATE), "-R", "0", "-C", "0", "-g", str(gain), SOUNDFONT],
            env=server.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            text=True)
        try:
            server.wait_for_port(self.port, timeout=60)
        except RuntimeError:
            self.process.kill()
            raise

    def command(self, line):
        """One line of FluidSynth's shell, e.g. "noteon 0 60 100"."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def quit(self):
        """Ends the synth; its WAV file is then complete."""
        if self.process.poll() is None:
            try:
                self.command("quit")
                self.process.stdin.close()
            except BrokenPipeError:
                pass
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.wav_path

    def cleanup(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if os.path.exists(self.wav_path):
            os.unlink(self.wav_path)


class MidiDump:
    """jack_midi_dump: every event that reaches its input, with the JACK frame
    time, read back as (seconds, bytes)."""

    def __init__(self, server, name="dump"):
        self.server = server
        self.name = name
        self.log = tempfile.NamedTemporaryFile(prefix="midi-dump-", suffix=".txt", delete=False)
        # Line-buffered, so what it read is in the file at once.
        self.process = subprocess.Popen(["stdbuf", "-oL", "jack_midi_dump", "-a", name], env=server.env, stdout=self.log,
                                        stderr=subprocess.DEVNULL)
        self.port = name + ":input"
        server.wait_for_port(self.port)

    def events(self):
        """[(seconds since the dump started, bytes as a tuple of ints)]."""
        with open(self.log.name) as f:
            text = f.read()
        found = []
        for line in text.splitlines():
            match = re.match(r"\s*(\d+):\s*(.*)$", line)
            if not match:
                continue
            data = []
            for token in match.group(2).split():  # the bytes, then a description
                if not re.fullmatch(r"[0-9a-fA-F]{2}", token):
                    break
                data.append(int(token, 16))
            found.append((int(match.group(1)) / RATE, tuple(data)))
        return found

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)  # leaves the server properly; SIGTERM does not
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        if os.path.exists(self.log.name):  # stopped once already
            os.unlink(self.log.name)


RECORD = os.path.abspath(os.path.join(os.environ.get("MAQAM_BUILD", os.path.join(os.path.dirname(__file__), "..", "..",
                                                                                  "build")), "tests", "e2e",
                                      "jack_record"))


class JackRecorder:
    """jack_record (jack_record.cpp) on a JACK server: records one port to a
    WAV file from when it appears, with each cycle's time on JACK's clock
    (the system's monotonic clock)."""

    def __init__(self, server, port, name="record", prefix=()):
        """prefix: a command that runs it (pw-jack, for PipeWire's JACK library)."""
        self.folder = tempfile.mkdtemp(prefix="jack-record-")
        self.wav_path = os.path.join(self.folder, "capture.wav")
        self.stamps_path = os.path.join(self.folder, "stamps.txt")
        self.process = subprocess.Popen(list(prefix) + [RECORD, name, self.wav_path, self.stamps_path, port],
                                        env=server.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if self.process.stdout.readline().strip() != "recording":
            self.process.kill()
            self.process.wait()
            raise RuntimeError("jack_record did not start recording " + port)

    def stop(self):
        """Ends the recording; the WAV file is then complete."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.wav_path

    def cycle_times(self):
        """[(frame of the recording, monotonic seconds when its cycle began)]."""
        with open(self.stamps_path) as f:
            return [(int(frame), int(usecs) / 1e6) for frame, usecs in (line.split() for line in f if line.strip())]

    def seconds_at(self, monotonic):
        """Where in the recording (seconds from its start, 0 at the
        earliest) the system's monotonic clock read `monotonic`."""
        rate = int(subprocess.run(["soxi", "-r", self.wav_path], stdout=subprocess.PIPE, text=True).stdout)
        times = self.cycle_times()
        frame, at = ([(f, t) for f, t in times if t <= monotonic] or times[:1])[-1]
        return max(0.0, (frame + (monotonic - at) * rate) / rate)

    def lost_cycles(self, period=None):
        """Where in the recording (seconds) a cycle came more than one and a
        half periods after the one before: the server lost cycles there."""
        times = self.cycle_times()
        rate = int(subprocess.run(["soxi", "-r", self.wav_path], stdout=subprocess.PIPE, text=True).stdout)
        lost = []
        for (frame, at), (next_frame, next_at) in zip(times, times[1:]):
            if next_at - at > 1.5 * (next_frame - frame) / rate:
                lost.append(round(next_frame / rate, 3))
        return lost

    def cleanup(self):
        self.stop()
        for path in (self.wav_path, self.stamps_path):
            if os.path.exists(path):
                os.unlink(path)
        os.rmdir(self.folder)


def longest_clean(start, end, lost, margin=0.02):
    """The longest stretch (start, end) of the window without a lost cycle:
    where one was lost the waveform jumps, which moves a pitch measured
    across it."""
    edges = [start] + sorted(t for t in lost if start < t < end) + [end]
    a, b = max(zip(edges, edges[1:]), key=lambda pair: pair[1] - pair[0])
    return (a + margin if a > start else a), (b - margin if b < end else b)
