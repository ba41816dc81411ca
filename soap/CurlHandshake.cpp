/*
 * Opens a TLS connection without sending a request, to learn whether a server answers at host and
 * port and which certificate chain it shows. For an IP address where checksAddressItself holds,
 * libcurl's host check is switched off and the address is matched here against the server's own
 * certificate. checkAddressFirst runs that check before a transfer and pins the checked public key
 * on the transfer's handle, whose host check it also switches off. overrideAddressCheck sets, for
 * the whole process, the answer that replaces the platform default.
 */
#include "soap/CurlTransfer.h"

#include <algorithm>
#include <optional>

#include <QCryptographicHash>

#include "soap/ServerCertificate.h"
#include "soap/SystemTrust.h"

namespace soap::curl {
namespace {

// nullopt: the platform default decides.
std::optional<bool>& addressCheckOverride()
{
    static std::optional<bool> itself;
    return itself;
}

// These codes are raised by the TLS exchange itself, so a server did answer.
bool isTlsFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

// For each certificate libcurl lists "name:value" lines; only the first "Cert:" line is read as
// PEM, and a certificate that does not parse is left out.
QList<ServerCertificate> chainOf(CURL* easy)
{
    QList<ServerCertificate> chain;
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || !info)
        return chain;
    for (int i = 0; i < info->num_of_certs; ++i) {
        for (const curl_slist* field = info->certinfo[i]; field; field = field->next) {
            const QByteArrayView line(field->data);
            if (!line.startsWith("Cert:"))
                continue;
            if (const std::optional<ServerCertificate> c = ServerCertificate::fromPem(line.sliced(5)))
                chain << *c;
            break;
        }
    }
    return chain;
}

} // namespace

bool checksAddressItself(const QString& host)
{
    // Only an address that addressBytes reads is checked here; a host name is always left to
    // libcurl.
    if (!addressBytes(host))
        return false;
    if (const std::optional<bool> o = addressCheckOverride())
        return *o;
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

Handshake handshake(const QString& host, int port, const char* caFile, int connectMs, bool verify)
{
    const bool ipv6 = host.contains(u':') && !host.startsWith(u'[');
    const QByteArray url = "https://" + (ipv6 ? '[' + host.toUtf8() + ']' : host.toUtf8()) + ':' + QByteArray::number(port) + '/';
    Easy easy;
    CURL* e = easy.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    // Needed so that chainOf can find the certificates.
    curl_easy_setopt(e, CURLOPT_CERTINFO, 1L);
    // A negative time is passed as 0.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(connectMs, 0)));
    const bool ownCheck = verify && checksAddressItself(host);
    if (verify) {
        setTrust(e, caFile);
        if (ownCheck)
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    } else {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    Handshake out;
    const TransferResult r = perform(e);
    out.code = r.code;
    // Uses libcurl's own detail when it wrote one, else the code's generic text.
    out.why = QString::fromUtf8(*errorBuffer ? errorBuffer : curl_easy_strerror(r.code));
    // libcurl counts the connection as made only once TLS is up: a TLS failure means the server answered.
    curl_off_t connectUs = 0;
    out.reached =
        (curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connectUs) == CURLE_OK && connectUs > 0) || isTlsFailure(r.code);
    if (r.code != CURLE_OK)
        return out;
    out.why.clear();
    out.chain = chainOf(e);
    if (ownCheck) {
        const std::optional<QByteArray> address = addressBytes(host);
        const ServerCertificate* own = serverOwn(out.chain);
        // A chain without the server's own certificate fails too, since the address could not be
        // checked.
        if (!own || !own->namesAddress(*address)) {
            out.code = CURLE_PEER_FAILED_VERIFICATION;
            out.why =
                !own ? QStringLiteral("сертификат сервера не прочитан, адрес %1 не проверен").arg(host)
                     : QStringLiteral("сертификат сервера выдан не для адреса %1 (в нём: %2)").arg(host, own->describeNames());
        }
    }
    return out;
}

std::optional<Handshake> checkAddressFirst(CURL* easy, const QString& host, int port, const char* caFile, int connectMs)
{
    if (!checksAddressItself(host))
        return std::nullopt;
    Handshake checked = handshake(host, port, caFile, connectMs, true);
    if (checked.code != CURLE_OK)
        return checked;
    const ServerCertificate* own = serverOwn(checked.chain);
    // own is set here: with ownCheck on, handshake fails when it finds none.
    const QByteArray pin = "sha256//" + QCryptographicHash::hash(own->publicKeyInfo, QCryptographicHash::Sha256).toBase64();
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, pin.constData()); // libcurl copies the text
    // Returns nullopt both when no check applies and when the check passed; the caller then runs
    // its transfer.
    return std::nullopt;
}

} // namespace soap::curl

namespace soap {

void overrideAddressCheck(std::optional<bool> itself)
{
    curl::addressCheckOverride() = itself;
}

} // namespace soap
