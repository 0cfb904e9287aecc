"""A throwaway root: this machine's whole file tree seen through a
copy-on-write overlay, in a mount namespace of its own, so that a package
can be installed, started and purged there as on a real system while the
machine itself stays as it was.

The overlay's changes are kept in memory (a tmpfs) inside the namespace. A
holder process keeps the namespace alive; when it ends (close(), or the test
process dying) the namespace, its mounts and every change made in it are gone.
Needs root (for the mounts).

The overlay shows the machine's own files live, its package database
included: while the root exists, the machine's package manager is kept from
running (its lock held), so that the root never sees that database half
written. apt on the machine waits meanwhile (with DPkg::Lock::Timeout) or
says the lock is taken."""

import ctypes
import fcntl
import os
import shlex
import signal
import subprocess
import tempfile
import time

PR_SET_PDEATHSIG = 1

SETUP = """set -e
mount -t tmpfs maqam-throwaway "$1"
mkdir "$1/upper" "$1/work" "$1/root"
mount -t overlay maqam-throwaway -o "lowerdir=/,upperdir=$1/upper,workdir=$1/work" "$1/root"
mount -t proc proc "$1/root/proc"
mount --rbind /dev "$1/root/dev"
mount --bind "$2" "$1/root$2"
echo ready
exec sleep infinity
"""


DPKG_LOCK = "/var/lib/dpkg/lock-frontend"


def hold_package_manager(timeout=600):
    """Waits until no package manager runs on the machine (none holds dpkg's
    front-end lock) and takes the lock; returns the file that holds it."""
    lock = open(DPKG_LOCK, "w")
    deadline = time.time() + timeout
    while True:
        try:
            fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return lock
        except OSError:
            if time.time() > deadline:
                lock.close()
                raise RuntimeError("the machine's package manager ran for more than %d s" % timeout)
            time.sleep(0.5)


def _die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class ThrowawayRoot:
    def __init__(self):
        self.lock = hold_package_manager()
        self.base = tempfile.mkdtemp(prefix="maqam-throwaway-")
        # The scratch folder for files shared with the tests (captures, logs,
        # the package) is the same folder inside and out.
        shared = tempfile.gettempdir()
        self.holder = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c", SETUP, "sh",
             self.base, shared],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            preexec_fn=_die_with_parent)
        if self.holder.stdout.readline().strip() != "ready":
            self.holder.wait()
            error = self.holder.stderr.read()
            os.rmdir(self.base)
            self.lock.close()
            raise RuntimeError("the throwaway root could not be made:\n" + error)
        self.root = os.path.join(self.base, "root")

    def enter(self):
        """The command prefix that runs a command inside the throwaway root."""
        # --root: entering the namespace alone would leave the command at the
        # namespace's top, outside any chroot the tests themselves run in.
        return ["nsenter", "--target", str(self.holder.pid), "--mount", "--root",
                "chroot", self.root]

    def run(self, *command, env=None):
        """Runs a command inside; returns its output, fails with it."""
        result = subprocess.run(self.enter() + list(command), env=env, text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            raise AssertionError("%s failed in the throwaway root (%d):\n%s"
                                 % (" ".join(command), result.returncode, result.stdout))
        return result.stdout

    def path(self, inside):
        """Where a path inside the root can be read from this process."""
        return "/proc/%d/root%s%s" % (self.holder.pid, self.root, inside)

    def launcher(self, folder, program):
        """An executable file that starts program inside the root, in folder,
        replacing itself (its process is the program's)."""
        script = os.path.join(tempfile.gettempdir(), "maqam-launch-%d" % self.holder.pid)
        with open(script, "w") as f:
            f.write("#!/bin/sh\nexec %s /bin/sh -c 'cd \"$0\" && exec \"$1\"' %s %s\n"
                    % (" ".join(shlex.quote(word) for word in self.enter()),
                       shlex.quote(folder), shlex.quote(program)))
        os.chmod(script, 0o755)
        return script

    def close(self):
        self.holder.kill()
        self.holder.wait()
        self.holder.stdout.close()
        self.holder.stderr.close()
        launcher = os.path.join(tempfile.gettempdir(), "maqam-launch-%d" % self.holder.pid)
        if os.path.exists(launcher):
            os.remove(launcher)
        os.rmdir(self.base)
        self.lock.close()
