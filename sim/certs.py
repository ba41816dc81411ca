"""Throwaway certificate authority and server certificate, made fresh at every start.

As an internal authority makes them: a root (RSA or EC) and a server certificate naming the host's
DNS names and its addresses as iPAddress entries. Also run on its own to make test certificates:

    /usr/bin/python3 sim/certs.py DIR [--key rsa|ec] [--names localhost,127.0.0.1] [--days N]
"""

import argparse
import datetime
import ipaddress
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

KEY_KINDS = ("ec", "rsa")
DEFAULT_NAMES = ("localhost", "127.0.0.1")


def _name(common_name):
    return x509.Name([
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Telvarix simulator"),
        x509.NameAttribute(NameOID.COMMON_NAME, common_name),
    ])


def _write(path, data, private=False):
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600 if private else 0o644)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def _new_key(kind):
    if kind == "rsa":
        return rsa.generate_private_key(public_exponent=65537, key_size=2048)
    return ec.generate_private_key(ec.SECP256R1())


def _alt_name(text):
    if text.startswith("dns:"):
        return x509.DNSName(text[4:])  # an address written as a DNS name, as no authority should
    try:
        return x509.IPAddress(ipaddress.ip_address(text))
    except ValueError:
        return x509.DNSName(text)


def parse_names(text):
    names = [n.strip() for n in text.split(",") if n.strip()]
    if not names:
        raise ValueError("at least one name is needed")
    return names


def make_certificates(workdir, days=365, key="ec", names=DEFAULT_NAMES):
    """Writes ca.pem, server.pem and server.key into workdir; returns their paths. The server
    certificate is valid for days more days; 0 or less makes one that expired that long ago. key is
    the kind of both keys (the root's and the server's); names are the server's DNS names and
    addresses, each address an iPAddress entry only."""
    if key not in KEY_KINDS:
        raise ValueError("unknown key kind %r" % key)
    now = datetime.datetime.now(datetime.timezone.utc)
    # Backdated a little so a client clock slightly behind still accepts it.
    not_before = now - datetime.timedelta(hours=1)
    not_after = now + datetime.timedelta(days=30)
    server_not_after = now + datetime.timedelta(days=days) if days > 0 else now - datetime.timedelta(days=1 - days)
    server_not_before = min(not_before, server_not_after - datetime.timedelta(days=1))
    not_after = max(not_after, server_not_after)

    ca_key = _new_key(key)
    ca_name = _name("Telvarix simulator throwaway CA")
    ca_cert = (
        x509.CertificateBuilder()
        .subject_name(ca_name)
        .issuer_name(ca_name)
        .public_key(ca_key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(not_before)
        .not_valid_after(not_after)
        .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
        .add_extension(
            x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                          data_encipherment=False, key_agreement=False, key_cert_sign=True,
                          crl_sign=True, encipher_only=False, decipher_only=False),
            critical=True)
        .add_extension(x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key()), critical=False)
        .sign(ca_key, hashes.SHA256())
    )

    server_key = _new_key(key)
    cert = (
        x509.CertificateBuilder()
        .subject_name(_name(names[0].removeprefix("dns:")))
        .issuer_name(ca_name)
        .public_key(server_key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(server_not_before)
        .not_valid_after(server_not_after)
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .add_extension(x509.SubjectAlternativeName([_alt_name(n) for n in names]), critical=False)
        .add_extension(
            x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=key == "rsa",
                          data_encipherment=False, key_agreement=key == "ec", key_cert_sign=False,
                          crl_sign=False, encipher_only=False, decipher_only=False),
            critical=True)
        .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
        .sign(ca_key, hashes.SHA256())
    )

    paths = {
        "ca": os.path.join(workdir, "ca.pem"),
        "cert": os.path.join(workdir, "server.pem"),
        "key": os.path.join(workdir, "server.key"),
    }
    _write(paths["ca"], ca_cert.public_bytes(serialization.Encoding.PEM))
    _write(paths["cert"], cert.public_bytes(serialization.Encoding.PEM)
           + ca_cert.public_bytes(serialization.Encoding.PEM))
    _write(paths["key"], server_key.private_bytes(serialization.Encoding.PEM,
                                                  serialization.PrivateFormat.PKCS8,
                                                  serialization.NoEncryption()), private=True)
    return paths


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="Writes ca.pem, server.pem (with the root) and server.key into DIR.")
    parser.add_argument("dir")
    parser.add_argument("--key", choices=KEY_KINDS, default="ec")
    parser.add_argument("--names", type=parse_names, default=list(DEFAULT_NAMES),
                        help="the server's DNS names and addresses, comma separated (the first is its common name; "
                             "dns:ADDRESS puts an address in as a DNS name)")
    parser.add_argument("--days", type=int, default=365, help="0 or less: expired that many days ago")
    options = parser.parse_args()
    os.makedirs(options.dir, exist_ok=True)
    for path in make_certificates(options.dir, options.days, options.key, options.names).values():
        print(path)
