"""The demo program folder and the script that points it at a running simulator."""

import json
import os
import shutil
import subprocess
import tempfile

import demo_settings
from demo_settings import hex_list, scramble, set_keys, unscramble

SIM = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def test_scrambling_and_quotes():
    assert scramble("demo") == bytes(b ^ 0x11 for b in b"demo")
    # '1' ^ 0x11 is a blank: the value must be quoted or the reader would strip it.
    assert scramble("Demo-Mail-1").startswith(b'"') and scramble("Demo-Mail-1").endswith(b' "')
    for text in ("Пароль 1", "1abc1", "", "x" * 300):
        assert unscramble(scramble(text)) == text[:255]


def test_set_keys_keeps_other_sections():
    data = "[settings]\r\nServerURL=old\r\nLogin=admin\r\n\r\n[Emails]\r\nШаблон=6162630D0A\r\n".encode("cp1251")
    out = set_keys(data, "settings", {"serverurl": b"127.0.0.1:1", "CACertFile": b"/tmp/ca.pem"})
    text = out.decode("cp1251")
    assert "serverurl=127.0.0.1:1\r\n" in text and "old" not in text
    assert text.index("CACertFile=/tmp/ca.pem") < text.index("[Emails]")
    assert "Шаблон=6162630D0A\r\n" in text and "\n" not in text.replace("\r\n", "")


def test_checked_in_settings_file():
    with open(os.path.join(SIM, "demo", "home", "TelvarixReportSend.ini"), "rb") as f:
        data = f.read()
    assert b"\n" not in data.replace(b"\r\n", b"") and data.endswith(b"\r\n")
    text = data.decode("cp1251")
    with open(os.path.join(SIM, "fixtures", "demo.json"), encoding="utf-8") as f:
        fixture = json.load(f)
    presets = {"%s/%s" % (r["name"], p["Name"]) for r in fixture["reports"] for p in r.get("presets", [])}
    reports = [line.split("=", 1)[1] for line in text.split("\r\n[Reports]\r\n")[1].split("\r\n\r\n")[0].split("\r\n")]
    assert len(reports) == 2
    for value in reports:
        entries = bytes.fromhex(value).decode("cp1251").split("\r\n")[:-1]
        assert entries and set(entries) <= presets
        assert hex_list(entries).decode() == value


def test_demo_script_starts_and_stops_the_simulator():
    with tempfile.TemporaryDirectory() as tmp:
        probe = os.path.join(tmp, "probe.sh")
        # The probe stands in for the program: it leaves a lock, a log and a report as the program would.
        with open(probe, "w") as f:
            f.write('#!/bin/bash\ncp "$TELVARIX_HOME/TelvarixReportSend.ini" "%s/seen.ini"\n'
                    'cp "$TELVARIX_HOME/../sim/ready.json" "%s/ready.json"\n'
                    'touch "$TELVARIX_HOME/TelvarixReportSend.ini.lock" "$TELVARIX_HOME/TelvarixReportSend.log"\n'
                    'mkdir -p "$TELVARIX_HOME/Reports" && touch "$TELVARIX_HOME/Reports/report.pdf"\n'
                    'echo "$TELVARIX_HOME" > "%s/home.txt"\nexit 7\n' % (tmp, tmp, tmp))
        os.chmod(probe, 0o755)
        done = subprocess.run(["bash", os.path.join(SIM, "demo.sh"), probe], capture_output=True, text=True,
                              timeout=60)
        assert done.returncode == 7, done.stderr
        with open(os.path.join(tmp, "seen.ini"), "rb") as f:
            text = f.read().decode("cp1251")
        home = open(os.path.join(tmp, "home.txt")).read().strip()
        scratch = os.path.dirname(home)
        assert scratch.startswith(tempfile.gettempdir())
        ready = json.load(open(os.path.join(tmp, "ready.json")))
        try:
            # Key material and the settings copy are gone; the proof of the run stays and is named.
            left = sorted(os.listdir(home)) + ["sim/" + name for name in sorted(os.listdir(os.path.join(scratch, "sim")))]
            assert "TelvarixReportSend.log" in left and "Reports" in left and "sim/mail" in left
            assert os.path.exists(os.path.join(home, "Reports", "report.pdf"))
            for gone in ("TelvarixReportSend.ini", "TelvarixReportSend.ini.lock", "sim/server.key", "sim/ready.json",
                         "sim/stdout.txt"):
                assert gone not in left, left
            assert not any(name.endswith(".key") for name in left), left
            assert "demo: reports in %s/Reports\n" % home in done.stdout
            assert "demo: mail in %s/sim/mail\n" % scratch in done.stdout
        finally:
            shutil.rmtree(scratch)
        assert "ServerURL=%s\r\n" % ready["acs_address"] in text
        assert "SMTPPort=%d\r\n" % ready["smtp_tls_port"] in text
        assert "CACertFile=%s\r\n" % ready["ca_cert"] in text
        # The simulator is gone once the program has exited.
        try:
            os.kill(ready["pid"], 0)
            alive = True
        except ProcessLookupError:
            alive = False
        assert not alive
        with open(os.path.join(SIM, "demo", "home", "TelvarixReportSend.ini"), "rb") as f:
            assert b"ServerURL=127.0.0.1\r\n" in f.read()
