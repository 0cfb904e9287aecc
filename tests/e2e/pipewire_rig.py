"""A PipeWire server of the test's own, as Debian 13 desktops run it:
pipewire with its session manager (wireplumber) and its PulseAudio server
(pipewire-pulse), on a D-Bus session bus of its own, with a null sink
"probe" whose monitor records what it plays. Everything lives in a scratch
folder (tests/pipewire/start.sh and stop.sh do the work), so nothing of the
machine's own sound setup is touched.

It stands in for a PulseServer: clients reach it through pipewire-pulse
(OpenAL Soft's "pulse" driver, parec, pactl), and JACK clients through
PipeWire's JACK library (pw-jack)."""

import json
import os
import shutil
import subprocess
import tempfile
import time

from harness import PulseServer

RIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pipewire")


class PipeWireServer(PulseServer):
    RATE = 48000
    MONITOR = "probe.monitor"

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="maqam-pipewire-")
        self.log_path = None
        self.rig_env = dict(os.environ, PW_RIG=self.dir)
        self.process = None
        self.start()
        # The clients' side, as the rig's env.sh gives it.
        self.env = dict(os.environ, ALSOFT_DRIVERS="pulse")
        with open(os.path.join(self.dir, "env.sh")) as f:
            for line in f:
                words = line.split()
                if words[:1] == ["export"]:
                    name, value = words[1].split("=", 1)
                    self.env[name] = value
                elif words[:1] == ["unset"]:
                    for name in words[1:]:
                        self.env.pop(name, None)

    def start(self, timeout=60):
        done = subprocess.run([os.path.join(RIG, "start.sh")], env=self.rig_env, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise RuntimeError("the PipeWire server did not start:\n" + done.stdout)

    def stop(self, crash=True):
        """Ends all three (SIGTERM, by their recorded ids): when pipewire goes
        the other two go or refuse clients, so a restart restarts them all."""
        subprocess.run([os.path.join(RIG, "stop.sh")], env=self.rig_env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def underruns(self):
        return 0  # pipewire-pulse does not log them as PulseAudio does

    def pw_dump(self):
        done = subprocess.run(["pw-dump"], env=self.env, timeout=30, stdout=subprocess.PIPE, text=True, check=True)
        return json.loads(done.stdout)

    def _stream(self, objects, application):
        for node in objects:
            props = (node.get("info") or {}).get("props") or {}
            if (props.get("media.class") == "Stream/Output/Audio"
                    and application in (props.get("application.name"), props.get("application.process.binary"))):
                return node
        return None

    def wait_for_link(self, application, timeout=20):
        """Waits until the session manager has linked the application's
        playback stream to a sink (on a busy machine that can take a second
        or more after the stream opens; until then nothing it plays is heard).
        Returns whether it was linked in time."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            objects = self.pw_dump()
            stream = self._stream(objects, application)
            if stream and any(o.get("type") == "PipeWire:Interface:Link"
                              and (o.get("info") or {}).get("output-node-id") == stream["id"] for o in objects):
                return True
            time.sleep(0.1)
        return False

    def wait_for_running(self, application, timeout=20):
        """Waits until the application's playback stream runs (a resting,
        corked stream is "paused" or "suspended"). Returns whether it did."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            stream = self._stream(self.pw_dump(), application)
            if stream and stream["info"].get("state") == "running":
                return True
            time.sleep(0.05)
        return False

    def stream_latency(self, application):
        """The node.latency PipeWire gives an application's playback stream
        ("256/48000"), or None while it has none."""
        stream = self._stream(self.pw_dump(), application)
        return stream["info"]["props"].get("node.latency") if stream else None

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)
