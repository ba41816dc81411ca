"""The Windows packages of scripts/package-windows under wine, with nothing of the build machine on the
program's paths: the installer installs silently into a fresh prefix, registers the program and its
uninstaller, and the installed program runs a night whose files land in %LOCALAPPDATA%; the silent
uninstaller removes the program and leaves the user's files. The portable zip runs the same night with
its files beside it. The package check fails a package that lacks a DLL its program loads."""
import contextlib
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ["TELVARIX_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

from conftest import Home  # noqa: E402
from test_mailing import ENTRIES, RECIPIENTS, TEMPLATE, expected_name, mailing_settings, report_files  # noqa: E402
from testing import Simulator  # noqa: E402

PACKAGES = os.environ.get("TELVARIX_WIN_PACKAGES")
if not PACKAGES:
    pytest.skip("TELVARIX_WIN_PACKAGES is not set: scripts/test-windows runs these after scripts/package-windows",
                allow_module_level=True)
SETUP = next(Path(PACKAGES).glob("TelvarixReportSend-*-win64.exe"))
ZIP = next(Path(PACKAGES).glob("TelvarixReportSend-*-win64.zip"))
WINE_RUN = str(SOURCE_DIR / "scripts" / "wine-run")
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TelvarixReportSend"
MARKER = "TelvarixReportSend.installed"
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def wine(prefix, *args, timeout=180):
    """A program in the prefix as a customer's Windows would start it: TELVARIX_HOME unset, and only
    what the package carries on its paths."""
    env = dict(os.environ)
    env.pop("TELVARIX_HOME", None)
    env.update(WINEPREFIX=str(prefix), TELVARIX_WINE_PACKAGED="1", LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8")
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    return subprocess.run([WINE_RUN, *map(str, args)], env=env, capture_output=True, timeout=timeout)


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file()) if folder.exists() else []


def local_appdata(prefix):
    users = [p for p in (prefix / "drive_c" / "users").iterdir() if p.name != "Public"]
    assert len(users) == 1, users
    return users[0] / "AppData" / "Local"


@contextlib.contextmanager
def night(home):
    """The simulator for an automatic run of the mailing template, its settings in home; one letter."""
    with Simulator() as sim:
        home.write_settings(mailing_settings(sim, ENTRIES, "0", "pdf"))
        yield sim
        assert len(sim.mails()) == 1


def assert_night_written(home):
    assert sorted(report_files(home)) == sorted(expected_name(e, "pdf") for e in ENTRIES)
    assert "Отчеты успешно отправленны получателям: " + ", ".join(RECIPIENTS) in home.log_lines()
    assert (home.path / "TelvarixReportSend.history.jsonl").exists()


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    path = tmp_path_factory.mktemp("wineprefix")
    started = wine(path, "cmd.exe", "/c", "ver")  # makes the prefix: its users' folders
    assert started.returncode == 0, started.stderr.decode(errors="replace")
    yield path
    subprocess.run(["/usr/lib/wine/wineserver64", "-k"], env={**os.environ, "WINEPREFIX": str(path)},
                   capture_output=True)


@pytest.fixture(scope="module")
def installed(prefix):
    result = wine(prefix, SETUP, "/S")
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return prefix / "drive_c" / "Program Files" / "Telvarix" / "TelvarixReportSend"


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory):
    """The zip as a user unpacks it: one folder, the portable program's."""
    root = tmp_path_factory.mktemp("zip")
    with zipfile.ZipFile(ZIP) as archive:
        archive.extractall(root)
    (folder,) = root.iterdir()
    return folder


def test_silent_install_registers_the_program_with_its_version(installed, prefix, unpacked):
    assert (installed / MARKER).is_file()
    # The same program as the zip's; the installer adds only its marker and its uninstaller.
    assert [f for f in files_under(installed) if f not in (MARKER, "Uninstall.exe")] == files_under(unpacked)
    assert (prefix / "drive_c" / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
            "TelvarixReportSend.lnk").is_file()

    key = wine(prefix, "reg", "query", UNINSTALL_KEY)
    assert key.returncode == 0, key.stderr.decode(errors="replace")
    values = {}
    for line in key.stdout.decode(errors="replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2]
    program = r"C:\Program Files\Telvarix\TelvarixReportSend\TelvarixReportSend.exe"
    assert values["DisplayVersion"] == "14.5" and values["DisplayName"] == "TelvarixReportSend"
    assert values["DisplayIcon"] == program + ",0"
    assert values["UninstallString"] == r'"C:\Program Files\Telvarix\TelvarixReportSend\Uninstall.exe"'

    version = wine(prefix, installed / "TelvarixReportSend.exe", "--version")
    assert version.returncode == 0, version.stderr.decode(errors="replace")
    assert version.stdout.decode("utf-8").strip() == "TelvarixReportSend 14.5"


def test_installed_night_lands_in_local_appdata_and_outlives_the_uninstaller(installed, prefix):
    data = Home(local_appdata(prefix) / "Telvarix" / "TelvarixReportSend")
    data.path.mkdir(parents=True, exist_ok=True)
    program_files = files_under(installed)
    with night(data):
        result = wine(prefix, installed / "TelvarixReportSend.exe", "/a", "/" + TEMPLATE)
        assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert_night_written(data)
    assert files_under(installed) == program_files, "the installed program wrote beside itself"
    kept = files_under(data.path)

    result = wine(prefix, installed / "Uninstall.exe", "/S")
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    # The uninstaller runs on from a copy of itself in %TEMP%, so its own exit says nothing yet.
    deadline = time.monotonic() + 120
    while installed.exists() and time.monotonic() < deadline:
        time.sleep(1)
    assert not installed.exists(), files_under(installed)
    assert not installed.parent.exists(), "the empty vendor folder stayed"
    assert not list((prefix / "drive_c" / "ProgramData").rglob("TelvarixReportSend.lnk"))
    assert wine(prefix, "reg", "query", UNINSTALL_KEY).returncode != 0
    assert files_under(data.path) == kept


def test_portable_zip_runs_a_night_beside_itself(unpacked, prefix, tmp_path):
    folder = tmp_path / "portable"
    shutil.copytree(unpacked, folder)
    home = Home(folder)
    local = local_appdata(prefix) / "Telvarix"
    before = files_under(local)
    with night(home):
        result = wine(prefix, folder / "TelvarixReportSend.exe", "/a", "/" + TEMPLATE)
        assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert_night_written(home)
    assert files_under(local) == before


def resource_types(pe):
    """The types of resource a PE file holds, from objdump's listing of its resource directory."""
    text = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(pe)], capture_output=True, text=True,
                          env={**os.environ, "LC_ALL": "C"}, check=True).stdout
    table = text.split("The .rsrc Resource Directory section:", 1)[1]
    # The type table is the first level: its entries are the only ones indented by three blanks.
    return {int(m, 16) for m in re.findall(r"^[0-9a-f]{3}   Entry: ID: (0x[0-9a-f]+)", table, re.M)}


@pytest.mark.parametrize("pe", [SETUP, Path("TelvarixReportSend.exe")], ids=["installer", "program"])
def test_installer_and_program_show_their_icon_and_version_in_explorer(pe, unpacked):
    path = pe if pe.is_absolute() else unpacked / pe
    assert {RT_ICON, RT_GROUP_ICON, RT_VERSION} <= resource_types(path)
    raw = path.read_bytes()
    for key in ("FileVersion", "ProductVersion"):
        # A version string: its key, padding, its value.
        at = raw.find((key + "\0").encode("utf-16-le"))
        assert at >= 0, key
        assert raw[at:at + 64].decode("utf-16-le", "replace").replace("\0", " ").split()[1] == "14.5", key


def check_package(folder):
    return subprocess.run(["cmake", "-DFOLDER=%s" % folder, "-DOBJDUMP=%s" % shutil.which("x86_64-w64-mingw32-objdump"),
                           "-DSYSTEM_LIBS=/usr/x86_64-w64-mingw32/lib", "-P",
                           str(SOURCE_DIR / "packaging" / "windows" / "CheckPackage.cmake")],
                          capture_output=True, text=True)


def drop(name):
    return lambda folder: (folder / name).unlink()


def add_stray(folder):
    shutil.copy(folder / "zlib1.dll", folder / "zlib-old.dll")


@pytest.mark.parametrize("change,named", [
    (drop("libzip.dll"), "libzip.dll is loaded but not in the package"),  # the program's own import
    (drop("zlib1.dll"), "zlib1.dll is loaded but not in the package"),  # only through Qt, libcurl, libzip
    (drop("libwinpthread-1.dll"), "libwinpthread-1.dll is loaded but not in the package"),  # the MinGW runtime
    (drop("Qt6Network.dll"), "Qt6Network.dll is loaded but not in the package"),
    (drop("plugins/tls/qschannelbackend.dll"), "missing plugins/tls/qschannelbackend.dll"),
    (drop("translations/qtbase_ru.qm"), "missing translations/qtbase_ru.qm"),
    (add_stray, "zlib-old.dll is in the package but nothing loads it"),
], ids=["program-import", "indirect-import", "runtime", "plugin-import", "plugin", "translation", "stray"])
def test_package_check_fails_a_package_missing_what_the_program_loads(unpacked, tmp_path, change, named):
    copy = tmp_path / "package"
    shutil.copytree(unpacked, copy)
    intact = check_package(copy)
    assert intact.returncode == 0, intact.stderr
    change(copy)
    broken = check_package(copy)
    assert broken.returncode != 0
    # Windows compares DLL names ignoring case, and so does the check.
    assert named.lower() in broken.stderr.lower(), broken.stderr
