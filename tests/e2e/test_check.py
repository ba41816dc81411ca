"""The pre-flight check of the real program: "/check" on the demo settings against the simulator, read only,
no display, one line per check on standard output and the exit status."""
import os
import shutil
import subprocess

from conftest import SOURCE_DIR
from demo_settings import hex_list, set_keys
from testing import Simulator

DEMO_HOME = SOURCE_DIR / "sim" / "demo" / "home"
FIXTURE = SOURCE_DIR / "sim" / "fixtures" / "demo.json"
STATES = ("ОК", "ПРЕДУПРЕЖДЕНИЕ", "ОШИБКА")


def demo_home(home, sim, entries=None):
    """The demo program folder, pointed at the running simulator; entries replace those of "Эвакуация"."""
    shutil.copytree(DEMO_HOME, home.path, dirs_exist_ok=True)
    ini = home.path / "TelvarixReportSend.ini"
    ready = home.path.parent / "ready.json"
    ready.write_text(open(os.path.join(sim.workdir, "ready.json"), encoding="utf-8").read(), encoding="utf-8")
    subprocess.run(["/usr/bin/python3", str(SOURCE_DIR / "sim" / "demo_settings.py"), str(ini), str(ready)], check=True)
    ready.unlink()
    if entries is not None:
        ini.write_bytes(set_keys(ini.read_bytes(), "Reports", {"Эвакуация": hex_list(entries)}))
    return ini


def snapshot(folder):
    return sorted((str(p.relative_to(folder)), p.read_bytes() if p.is_file() else None) for p in folder.rglob("*"))


def run_check(home, *args):
    # No display at all: the check must not need one.
    env = {"DISPLAY": None, "WAYLAND_DISPLAY": None, "QT_QPA_PLATFORM": None,
           "XDG_CONFIG_HOME": str(home.path.parent / "xdg")}
    result = home.run("/check", *args, env=env)
    lines = result.stdout.decode("utf-8").splitlines()
    return result, lines


def assert_read_only(sim, home, before):
    assert snapshot(home.path) == before
    assert sim.journal("rs2005", "Render2") == []
    assert sim.journal("rs2005", "LoadReport2") == []
    assert sim.journal("smtp", "DATA") == []
    assert os.listdir(sim["mail_dir"]) == []


def test_check_passes_on_the_demo_settings(home):
    # The simulator's default certificates: the demo's first check shows no expiry warning.
    with Simulator(["--fixture", str(FIXTURE), "--smtp-auth", "reports@demo.telvarix.example:Demo-Mail-1"]) as sim:
        demo_home(home, sim)
        before = snapshot(home.path)
        result, lines = run_check(home)
        assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()
        for line in lines[:-1]:
            state, _, rest = line.partition("\t")
            assert state in STATES and ": " in rest, line
        assert not any(line.startswith("ОШИБКА") for line in lines)
        assert "ОК\tВход на сервер TLX: принят, версия БД 3.5.12" in lines
        assert any(line.startswith("ОК\tSMTP: получатель buh@demo.telvarix.example") for line in lines)
        assert lines[-1].startswith("Итог: проверок %d" % (len(lines) - 1)), lines[-1]
        assert lines[-1].endswith("ошибок 0")
        # No log file, no report, no letter, no change of settings, nothing left behind.
        assert_read_only(sim, home, before)


def test_check_exits_11_and_names_a_planted_fault(home):
    with Simulator(["--fixture", str(FIXTURE), "--smtp-auth", "reports@demo.telvarix.example:Demo-Mail-1"]) as sim:
        demo_home(home, sim, entries=["Эвакуационный отчет/Внутри", "Эвакуационный отчет/Переименован"])
        before = snapshot(home.path)
        # One template and the shared parts, the name cut like "/a /Name".
        result, lines = run_check(home, "/ Эвакуация")
        assert result.returncode == 11, result.stdout.decode() + result.stderr.decode()
        fault = [line for line in lines if line.startswith("ОШИБКА\t")]
        assert fault == ["ОШИБКА\tШаблон «Эвакуация»: отчет Эвакуационный отчет/Переименован: на сервере TLX нет шаблона "
                         "отчета «Переименован» — Выберите шаблон отчета заново: его переименовали или удалили на сервере "
                         "TLX."], lines
        assert not any("Ежемесячные отчеты" in line for line in lines)
        assert lines[-1].endswith("ошибок 1")
        assert_read_only(sim, home, before)


def test_check_in_a_fresh_home_writes_nothing(home, tmp_path):
    # A new account: no settings, no unit folder, no caches; the check must leave it as it found it.
    account = tmp_path / "account"
    account.mkdir()
    env = {"HOME": str(account), "DISPLAY": None, "WAYLAND_DISPLAY": None, "QT_QPA_PLATFORM": None,
           "DBUS_SESSION_BUS_ADDRESS": None}
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
        env[name] = None
    before = snapshot(tmp_path)
    result = home.run("/check", env=env)
    lines = result.stdout.decode("utf-8").splitlines()
    assert result.returncode == 11, result.stdout.decode() + result.stderr.decode()
    assert lines[-1].startswith("Итог: "), lines
    assert snapshot(tmp_path) == before
