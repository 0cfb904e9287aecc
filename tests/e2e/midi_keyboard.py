"""A MIDI keyboard for the end-to-end tests: midi_send (midi_send.cpp) on a
test JACK server. It sends the messages it is given from its port
midi_send:out and reports, with CLOCK_MONOTONIC times, when each went out
and every message arriving on midi_listen:in (and on midi_listen:in2, apart)."""

import os
import subprocess
import threading
import time

from harness import BUILD

MIDI_SEND = os.path.abspath(os.path.join(BUILD, "tests", "e2e", "midi_send"))
OUT, LISTEN, LISTEN2 = "midi_send:out", "midi_listen:in", "midi_listen:in2"


class MidiKeyboard:
    def __init__(self, server):
        self.server = server
        # (seconds in CLOCK_MONOTONIC time, JACK frame time of the period, bytes) each
        self.sent, self.got, self.got2 = [], [], []
        self._synced = threading.Event()
        self._ready = threading.Event()
        self.process = subprocess.Popen([MIDI_SEND], env=server.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        if not self._ready.wait(20):
            self.close()
            raise RuntimeError("midi_send did not start")

    def _read(self):
        for line in self.process.stdout:
            words = line.split()
            if not words:
                continue
            if words[0] == "ready":
                self._ready.set()
            elif words[0] == "synced":
                self._synced.set()
            elif words[0] in ("sent", "got", "got2"):
                record = (int(words[1]) / 1e9, int(words[2]), bytes(int(w, 16) for w in words[3:]))
                {"sent": self.sent, "got": self.got, "got2": self.got2}[words[0]].append(record)

    def send(self, *messages):
        """Sends each message (a sequence of byte values) in the next JACK
        period and waits until they have gone out; returns the time they did."""
        self._synced.clear()
        lines = ["".join(" %02X" % b for b in m) for m in messages]
        self.process.stdin.write("\n".join(lines + ["sync"]) + "\n")
        self.process.stdin.flush()
        if not self._synced.wait(10):
            raise RuntimeError("midi_send did not send")
        return self.sent[-1][0] if messages else time.monotonic()

    def note_on(self, note, velocity=100, channel=0):
        return self.send([0x90 | channel, note, velocity])

    def note_off(self, note, channel=0):
        return self.send([0x80 | channel, note, 0])

    def control(self, controller, value, channel=0):
        return self.send([0xB0 | channel, controller, value])

    def program(self, program, channel=0):
        return self.send([0xC0 | channel, program])

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._reader.join(timeout=5)
        self.process.stdout.close()
