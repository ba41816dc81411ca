"""Helpers for driving the real program: a scratch program folder and a run with a time limit."""
import os
import subprocess
import sys
from datetime import date
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("TELVARIX_SOURCE_DIR", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(SOURCE_DIR / "sim"))


def program_path():
    binary = os.environ.get("TELVARIX_BIN")
    if not binary:
        pytest.fail("TELVARIX_BIN is not set: run the end-to-end tests through CTest")
    return binary


class Home:
    """A program folder (TELVARIX_HOME) of one test."""

    def __init__(self, path: Path):
        self.path = path

    def log_file(self) -> Path:
        return self.path / (date.today().strftime("%d_%m_%Y") + "_Log.txt")

    def log_lines(self):
        return self.log_file().read_bytes().decode("cp1251").split("\r\n")[:-1]

    def write_settings(self, text: str):
        (self.path / "TelvarixReportSend.ini").write_bytes(text.replace("\n", "\r\n").encode("cp1251"))

    def run(self, *args, timeout=60, env=None):
        return subprocess.run([program_path(), *args], env=self.environment(env), capture_output=True, timeout=timeout)

    def start(self, *args, env=None):
        """The program running on its own, for a test that acts on the process (a signal, say)."""
        return subprocess.Popen([program_path(), *args], env=self.environment(env), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def environment(self, env):
        full_env = dict(os.environ)
        full_env["TELVARIX_HOME"] = str(self.path)
        full_env.setdefault("QT_QPA_PLATFORM", "offscreen")
        full_env["LANG"] = full_env["LC_ALL"] = "ru_RU.UTF-8"
        if env:
            for key, value in env.items():
                if value is None:
                    full_env.pop(key, None)
                else:
                    full_env[key] = value
        return full_env


@pytest.fixture
def home(tmp_path):
    return Home(tmp_path)


def scramble(password: str) -> str:
    """The settings file's stored form of a password (XOR 0x11 over the windows-1251 bytes)."""
    raw = bytes(b ^ 0x11 for b in password.encode("cp1251"))
    text = raw.decode("cp1251")
    if raw and (raw[:1] in (b" ", b'"', b"'") or raw[-1:] in (b" ", b'"', b"'")):
        text = '"' + text + '"'
    return text
