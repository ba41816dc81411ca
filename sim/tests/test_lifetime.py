"""The simulator's certificate as an internal authority issues it, and the ways a simulator whose starter
cannot signal it (a test under wine) still ends."""
import ipaddress
import json
import socket
import subprocess
import time

import pytest
from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import ec, rsa

from testing import PYTHON, SIMULATOR


def start(workdir, *args):
    process = subprocess.Popen([PYTHON, SIMULATOR, "--workdir", str(workdir), *args], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not (workdir / "ready.json").exists():
        assert process.poll() is None and time.monotonic() < deadline, "the simulator did not start"
        time.sleep(0.05)
    return process


@pytest.mark.parametrize("args,key_type,dns,addresses", [
    ([], ec.EllipticCurvePublicKey, ["localhost"], ["127.0.0.1"]),
    (["--cert-key", "rsa", "--cert-names", "localhost,127.0.0.2,::1"], rsa.RSAPublicKey, ["localhost"],
     ["127.0.0.2", "::1"]),
    (["--cert-names", "dns:127.0.0.1"], ec.EllipticCurvePublicKey, ["127.0.0.1"], []),
], ids=["default", "rsa-two-addresses", "address-as-dns-name"])
def test_certificate_names_addresses_as_ip_entries(tmp_path, args, key_type, dns, addresses):
    process = start(tmp_path, "--lifetime", "60", *args)
    try:
        pem = (tmp_path / "server.pem").read_bytes()
        end = b"-----END CERTIFICATE-----\n"
        chain = [x509.load_pem_x509_certificate(part + end) for part in pem.split(end) if part.strip()]
        root = x509.load_pem_x509_certificate((tmp_path / "ca.pem").read_bytes())
    finally:
        process.terminate()
        process.wait(10)
    names = chain[0].extensions.get_extension_for_class(x509.SubjectAlternativeName).value
    assert names.get_values_for_type(x509.DNSName) == dns
    assert names.get_values_for_type(x509.IPAddress) == [ipaddress.ip_address(a) for a in addresses]
    assert isinstance(chain[0].public_key(), key_type) and isinstance(root.public_key(), key_type)
    assert chain[0].issuer == root.subject and chain[1] == root


def test_stops_and_clears_its_folder_when_the_lifeline_closes(tmp_path):
    workdir = tmp_path / "sim"
    process = start(workdir, "--lifeline")
    port = json.loads((workdir / "ready.json").read_text("utf-8"))["lifeline_port"]
    with socket.create_connection(("127.0.0.1", port)):
        time.sleep(1)
        assert process.poll() is None
    assert process.wait(10) == 0
    assert not workdir.exists()


def test_the_lifetime_bounds_a_simulator_nobody_stops(tmp_path):
    began = time.monotonic()
    process = start(tmp_path, "--lifeline", "--lifetime", "4")
    assert process.wait(15) == 0
    assert time.monotonic() - began >= 4
