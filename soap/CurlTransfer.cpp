#include "soap/CurlTransfer.h"

#include <new>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QFile>

#include "soap/TransferHooks.h"

namespace soap::curl {
namespace {

// libcurl's global state is set up once, before the first handle.
void globalInit()
{
    static const bool done = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
        return true;
    }();
    (void)done;
}

class Multi
{
public:
    Multi()
        : m_handle(curl_multi_init())
    {
        if (!m_handle)
            throw std::bad_alloc();
    }
    ~Multi() { curl_multi_cleanup(m_handle); }
    Multi(const Multi&) = delete;
    Multi& operator=(const Multi&) = delete;
    CURLM* get() const { return m_handle; }

private:
    CURLM* m_handle;
};

// Keeps the easy handle attached only while the transfer runs.
class Attachment
{
public:
    Attachment(CURLM* multi, CURL* easy)
        : m_multi(multi)
        , m_easy(easy)
    {
        if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK)
            throw std::runtime_error("libcurl refused the transfer");
    }
    ~Attachment() { curl_multi_remove_handle(m_multi, m_easy); }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

private:
    CURLM* m_multi;
    CURL* m_easy;
};

int abortTransfer(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return 1;
}

} // namespace

Easy::Easy()
{
    globalInit();
    m_handle = curl_easy_init();
    if (!m_handle)
        throw std::bad_alloc();
}

Easy::~Easy()
{
    if (m_handle)
        curl_easy_cleanup(m_handle);
}

Easy& Easy::operator=(Easy&& other) noexcept
{
    if (this != &other) {
        if (m_handle)
            curl_easy_cleanup(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

Slist::~Slist()
{
    curl_slist_free_all(m_list);
}

Slist& Slist::operator=(Slist&& other) noexcept
{
    if (this != &other) {
        curl_slist_free_all(m_list);
        m_list = std::exchange(other.m_list, nullptr);
    }
    return *this;
}

void Slist::append(const char* line)
{
    curl_slist* grown = curl_slist_append(m_list, line);
    if (!grown)
        throw std::bad_alloc();
    m_list = grown;
}

TransferResult perform(CURL* easy)
{
    const TransferHooks& hooks = transferHooks();
    Multi multi;
    Attachment attached(multi.get(), easy);
    bool cancelling = false;
    int pollsSinceCancel = 0;
    for (;;) {
        if (!cancelling && hooks.cancelRequested && hooks.cancelRequested()) {
            // libcurl itself must fail the transfer: removing a live one runs the protocol's normal
            // end, which for SMTP sends the end-of-data mark (the server delivers a cut-off letter)
            // and then blocks until the server answers. The progress callback aborts at the next step.
            cancelling = true;
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &abortTransfer);
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        }
        if (cancelling && ++pollsSinceCancel > 20)
            return {CURLE_ABORTED_BY_CALLBACK, true}; // never seen; the handle is removed regardless
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK)
            throw std::runtime_error(std::string("libcurl: ") + curl_multi_strerror(mc));
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                if (cancelling && msg->data.result != CURLE_OK)
                    return {CURLE_ABORTED_BY_CALLBACK, true};
                return {msg->data.result, false};
            }
        }
        if (running == 0) {
            if (cancelling)
                return {CURLE_ABORTED_BY_CALLBACK, true}; // gone after our abort, with or without its message
            throw std::runtime_error("libcurl: the transfer ended without a result");
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr) != CURLM_OK)
            throw std::runtime_error("libcurl: waiting for the network failed");
        if (hooks.processEvents)
            hooks.processEvents();
    }
}

std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace soap::curl
