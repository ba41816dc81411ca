"""Starting the simulator from pytest (the simulator's own tests and the end-to-end suite).

    from testing import Simulator
    with Simulator(["--smtp-auth", "u:p"]) as sim:
        sim.ready["acs_address"], sim.journal(), sim.control({"reset": True})
"""

import json
import os
import shutil
import signal
import ssl
import subprocess
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATOR = os.path.join(HERE, "simulator.py")
PYTHON = "/usr/bin/python3"


class Simulator:
    def __init__(self, extra_args=None, workdir=None, timeout=30):
        self.extra_args = list(extra_args or [])
        self._own_dir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="telvarix-sim-")
        self.timeout = timeout
        self.process = None
        self.ready = None

    def start(self):
        ready_path = os.path.join(self.workdir, "ready.json")
        if os.path.exists(ready_path):
            os.remove(ready_path)
        self._stderr = open(os.path.join(self.workdir, "stderr.txt"), "wb")
        self.process = subprocess.Popen([PYTHON, SIMULATOR, "--workdir", self.workdir] + self.extra_args,
                                        stdout=subprocess.DEVNULL, stderr=self._stderr)
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            if os.path.exists(ready_path):
                with open(ready_path, encoding="utf-8") as f:
                    self.ready = json.load(f)
                return self
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        with open(os.path.join(self.workdir, "stderr.txt"), encoding="utf-8", errors="replace") as f:
            raise RuntimeError("simulator did not start: %s" % f.read()[-2000:])

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if getattr(self, "_stderr", None):
            self._stderr.close()
            self._stderr = None
        if self._own_dir and not os.environ.get("TELVARIX_KEEP_SIM"):
            shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def __getitem__(self, key):
        return self.ready[key]

    def journal(self, service=None, operation=None):
        entries = []
        try:
            with open(self.ready["journal"], encoding="utf-8") as f:
                for line in f:
                    if line.strip():
                        entries.append(json.loads(line))
        except FileNotFoundError:
            pass
        return [e for e in entries
                if (service is None or e.get("service") == service)
                and (operation is None or e.get("operation") == operation)]

    def control(self, command):
        req = urllib.request.Request(self.ready["control_url"], data=json.dumps(command).encode("utf-8"),
                                     headers={"Content-Type": "application/json"}, method="POST")
        with urllib.request.urlopen(req, timeout=10) as resp:
            return json.loads(resp.read())

    def ssl_context(self):
        return ssl.create_default_context(cafile=self.ready["ca_cert"])

    def mails(self):
        d = self.ready["mail_dir"]
        if not os.path.isdir(d):
            return []
        return sorted(os.path.join(d, n) for n in os.listdir(d) if n.endswith(".eml"))
