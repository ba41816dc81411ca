#include "soap/CurlTransfer.h"

#include <optional>

#include <QByteArray>
#include <QFile>

#include "soap/SystemTrust.h"

namespace soap::curl {
namespace {

struct DefaultTrust
{
    QByteArray caFile;
    QByteArray caPath;
};

std::optional<SystemTrust>& trustOverride()
{
    static std::optional<SystemTrust> trust;
    return trust;
}

// libcurl's built-in store, read from a fresh handle: on a handle in use the same query gives what
// was set on it.
DefaultTrust defaultTrust()
{
    if (const std::optional<SystemTrust>& o = trustOverride())
        return {QFile::encodeName(o->caFile), QFile::encodeName(o->caPath)};
    static const DefaultTrust builtIn = [] {
        const Easy probe;
        DefaultTrust t;
        char* file = nullptr;
        char* path = nullptr;
        if (curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &file) == CURLE_OK && file)
            t.caFile = file;
        if (curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &path) == CURLE_OK && path)
            t.caPath = path;
        return t;
    }();
    return builtIn;
}

} // namespace

void setTrust(CURL* easy, const char* caFile)
{
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    const bool extra = caFile && *caFile;
    const DefaultTrust system = defaultTrust();
    curl_easy_setopt(easy, CURLOPT_CAINFO, system.caFile.isEmpty() ? nullptr : system.caFile.constData());
    curl_easy_setopt(easy, CURLOPT_CAPATH, system.caPath.isEmpty() ? nullptr : system.caPath.constData());
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, nullptr); // a handle may be used again
    if (!extra)
        return;
    // libcurl takes one CA file, and CURLOPT_CAINFO would replace the system's bundle. Where the
    // system has a folder of authorities, that folder keeps them beside the file; a system with only a
    // bundle gets it and the file as one bundle in memory.
    if (system.caPath.isEmpty() && !system.caFile.isEmpty()) {
        const std::optional<QByteArray> bundle = readWholeFile(QFile::decodeName(system.caFile));
        const std::optional<QByteArray> own = readWholeFile(QFile::decodeName(caFile));
        if (bundle && own) {
            const QByteArray combined = *bundle + '\n' + *own;
            curl_blob blob{const_cast<char*>(combined.constData()), size_t(combined.size()), CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
            return;
        }
    }
    // A file that cannot be read is set as it is, so libcurl reports it.
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
}

} // namespace soap::curl

namespace soap {

void overrideSystemTrust(std::optional<SystemTrust> trust)
{
    curl::trustOverride() = std::move(trust);
}

} // namespace soap
