#include "soap/CurlTransfer.h"

#include <optional>

#include <windows.h>

#include <wincrypt.h>

#include <QByteArray>
#include <QFile>

#include "soap/SystemTrust.h"

// Schannel checks a certificate against the Windows store alone, or, once a CA file is set, against
// that file alone. Trusting the store and the file together takes both as one bundle: the store's
// authorities written out as PEM, then the file.
namespace soap::curl {
namespace {

std::optional<SystemTrust>& trustOverride()
{
    static std::optional<SystemTrust> trust;
    return trust;
}

QByteArray pemOf(const CERT_CONTEXT* cert)
{
    DWORD size = 0;
    if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER, nullptr, &size))
        return {};
    QByteArray pem(qsizetype(size), Qt::Uninitialized);
    if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER, pem.data(), &size))
        return {};
    pem.truncate(qsizetype(size));
    return pem;
}

// The machine's and the user's trusted root authorities.
QByteArray storeAuthorities()
{
    QByteArray out;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr)
        return out;
    for (const CERT_CONTEXT* cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
         cert = CertEnumCertificatesInStore(store, cert))
        out += pemOf(cert);
    CertCloseStore(store, 0);
    return out;
}

} // namespace

void setTrust(CURL* easy, const char* caFile)
{
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // Revocation is checked where the authority publishes it; a private one that publishes nothing
    // would otherwise fail every connection.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, nullptr); // a handle may be used again
    const bool extra = caFile && *caFile;
    const std::optional<SystemTrust>& scratch = trustOverride();
    if (!extra && !scratch)
        return; // Schannel's own check against the store
    QByteArray bundle;
    if (scratch) {
        if (const std::optional<QByteArray> own = readWholeFile(scratch->caFile))
            bundle = *own;
    } else {
        bundle = storeAuthorities();
    }
    if (extra) {
        const std::optional<QByteArray> own = readWholeFile(QFile::decodeName(caFile));
        if (!own) {
            // A file that cannot be read is set as it is, so libcurl reports it.
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
            return;
        }
        bundle += '\n' + *own;
    }
    curl_blob blob{bundle.data(), size_t(bundle.size()), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
}

} // namespace soap::curl

namespace soap {

void overrideSystemTrust(std::optional<SystemTrust> trust)
{
    curl::trustOverride() = std::move(trust);
}

} // namespace soap
