#pragma once

// Internal to the libraries that speak over libcurl (soap, mail): include only from .cpp files.

#include <exception>
#include <optional>
#include <utility>

#include <curl/curl.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include "soap/ServerCertificate.h"
#include "soap/SystemTrust.h"

namespace soap::curl {

// Move-only owner of an easy handle.
class Easy
{
public:
    Easy();
    ~Easy();
    Easy(Easy&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    Easy& operator=(Easy&& other) noexcept;
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
    CURL* get() const { return m_handle; }

private:
    CURL* m_handle = nullptr;
};

// Move-only owner of a header or recipient list.
class Slist
{
public:
    Slist() = default;
    ~Slist();
    Slist(Slist&& other) noexcept
        : m_list(std::exchange(other.m_list, nullptr))
    {
    }
    Slist& operator=(Slist&& other) noexcept;
    Slist(const Slist&) = delete;
    Slist& operator=(const Slist&) = delete;
    void append(const char* line);
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

// An exception may not cross libcurl's C frames: a callback runs its body through run(), which
// stores the error and tells libcurl to stop; the caller rethrows once the transfer has returned.
class CallbackError
{
public:
    template <typename F, typename R> R run(F&& body, R failValue) noexcept
    {
        try {
            return body();
        } catch (...) {
            if (!m_error)
                m_error = std::current_exception();
            return failValue;
        }
    }
    bool failed() const { return static_cast<bool>(m_error); }
    void rethrowIfFailed()
    {
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
    }

private:
    std::exception_ptr m_error;
};

struct TransferResult
{
    CURLcode code = CURLE_OK;
    bool cancelled = false; // the window asked to stop; code is CURLE_ABORTED_BY_CALLBACK
};

// Drives one transfer on the multi interface, waking at least every 100 ms to let the window handle
// its events (soap::transferHooks()) and to notice a cancel request, which removes the transfer.
TransferResult perform(CURL* easy);

// Adds the system's trust store (libcurl's own default bundle and folder; Windows: its native store)
// and, when caFile is not empty, that PEM file besides it. Requires TLS 1.2 or newer.
void setTrust(CURL* easy, const char* caFile);

// Whether the program matches this host against the certificate's iPAddress names itself: a host given
// as an address, on Windows, where libcurl 7.88's Schannel check compares DNS names only.
bool checksAddressItself(const QString& host);

// What a TLS handshake with a server showed.
struct Handshake
{
    CURLcode code = CURLE_OK;
    QString why;                    // libcurl's words, or the address check's
    bool reached = false;           // the TCP connection was made
    QList<ServerCertificate> chain; // as the server sent it, its own first
};

// Connects and completes the TLS handshake only. verify: with the trust of setTrust and the host
// check a transfer gets (the address check included); otherwise nothing is checked, to read the chain.
Handshake handshake(const QString& host, int port, const char* caFile, int connectMs, bool verify);

// For a host the program checks itself (checksAddressItself): the handshake first, then the transfer
// takes only the key of the certificate it matched, with libcurl's name check off (the chain stays
// libcurl's to check), so nothing is sent to a server the match refused. Gives the failed handshake;
// nothing when the transfer may go ahead (also for every other host). Call after setTrust().
std::optional<Handshake> checkAddressFirst(CURL* easy, const QString& host, int port, const char* caFile, int connectMs);

// A whole file, for the trust bundles; nothing when it cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path);

} // namespace soap::curl
