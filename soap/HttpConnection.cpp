/*
 * Sends one SOAP request per call through libcurl and turns the result into an Answer or a thrown
 * soap error. HttpConnection keeps a Shared object (one easy handle plus its share pool). It is
 * built on the first call and dropped by release() when the address, credentials or CA file
 * change, or when a transfer does not end cleanly. Each call puts a Transfer on its stack, and its
 * static callbacks send the body either to a ResponseReader (status 200) or to a capped error
 * buffer. They also record WWW-Authenticate challenges and watch for stalls. After the transfer,
 * libcurl codes, the HTTP status, faults in non-200 bodies and authentication challenges are
 * mapped to TransportError kinds or soap::Fault.
 */
#include "soap/HttpConnection.h"

#include <chrono>
#include <optional>

#include <QUrl>

#include "soap/CurlTransfer.h"
#include "soap/Errors.h"

namespace soap {
namespace {

using Clock = std::chrono::steady_clock;

// Bodies of answers that are not SOAP answers are kept only this far, for the message.
constexpr qsizetype ErrorBodyLimit = 1024 * 1024;

// Keeps connections and TLS sessions between the calls of one connection object, so an NTLM logon
// (which authenticates the TCP connection) is not repeated for every request.
class Share
{
public:
    // Connections, TLS sessions and DNS results are put in the pool, so a handle set to it can
    // reuse them; a failed init is reported as out of memory.
    Share()
        : m_share(curl_share_init())
    {
        if (!m_share)
            throw std::bad_alloc();
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~Share() { curl_share_cleanup(m_share); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    CURLSH* get() const { return m_share; }

private:
    CURLSH* m_share;
};

// Everything one transfer's callbacks touch.
struct Transfer
{
    // The handle being performed, read by the callbacks for the response code and the pre-transfer
    // time.
    CURL* easy = nullptr;
    // Holds an exception a callback threw, since it must not cross libcurl; run() is given the
    // value libcurl gets instead, and perform() calls rethrowIfFailed() after the transfer.
    curl::CallbackError callbackError;
    const StreamedElement* streamed = nullptr;
    // Created only for a 200 response at its first body byte, and reset when a new response
    // starts.
    std::optional<ResponseReader> reader;
    long status = 0;
    bool decided = false; // whether this response's body is read, decided at its first byte
    // True while the current response is a 200 and its body goes to reader; otherwise the body
    // goes to otherBody.
    bool soapBody = false;
    // Body of a non-200 response, capped at ErrorBodyLimit bytes, parsed later for a fault and
    // quoted in the error message.
    QByteArray otherBody;
    QList<QByteArray> challenges; // WWW-Authenticate of the last response
    // Request size in bytes, which onProgress uses to tell sending from waiting.
    qint64 uploadSize = 0;
    // Stall limits in milliseconds; zero or less turns that watch off.
    int sendMs = 0;
    int receiveMs = 0;
    // No-progress watch: the last (sent, received) pair and when it changed.
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    // The -1 starting pair never equals real counts, so the first progress call after pre-transfer
    // always sets this.
    Clock::time_point lastProgress;
    // Set when onProgress aborts, so throwForCode can tell a stall from other aborts;
    // timedOutSending records which limit ran out.
    bool timedOut = false;
    bool timedOutSending = false;

    // Decides once per response, at its first body byte, where the body goes. For status 200 each
    // chunk is fed to a fresh ResponseReader, and an exception from feed() reaches callbackError
    // through writeCallback. Other bodies are kept up to ErrorBodyLimit: with 1,048,000 bytes
    // kept, a 1,000-byte chunk adds only 576. It returns size even for dropped bytes, so libcurl
    // carries on.
    size_t onBody(const char* data, size_t size)
    {
        if (!decided) {
            decided = true;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            soapBody = status == 200;
            if (soapBody)
                reader.emplace(streamed);
        }
        if (soapBody) {
            reader->feed(QByteArrayView(data, qsizetype(size)));
        } else if (otherBody.size() < ErrorBodyLimit) {
            otherBody.append(data, qsizetype(std::min<size_t>(size, size_t(ErrorBodyLimit - otherBody.size()))));
        }
        return size;
    }

    // A status line starts each response, 401 authentication rounds included, so all per-response
    // state is cleared there. Only WWW-Authenticate values are kept; the name is matched without
    // case and the text after the first colon is trimmed, e.g. "Basic realm=\"x\"".
    void onHeader(QByteArrayView line)
    {
        if (line.startsWith("HTTP/")) {
            // A new response (after an authentication round): whatever body came before is not the answer.
            challenges.clear();
            decided = false;
            soapBody = false;
            reader.reset();
            otherBody.clear();
            return;
        }
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, such as the empty line that ends the headers, are ignored.
        if (colon < 0)
            return;
        if (line.first(colon).trimmed().compare("WWW-Authenticate", Qt::CaseInsensitive) == 0)
            challenges.append(line.sliced(colon + 1).trimmed().toByteArray());
    }

    // libcurl calls this on every step of the multi loop, also while no byte moves.
    int onProgress(curl_off_t down, curl_off_t up)
    {
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer == 0)
            return 0; // still connecting: the connect time-out is libcurl's own
        const Clock::time_point now = Clock::now();
        // Any change in either count restarts the stall clock.
        if (down != lastDown || up != lastUp) {
            lastDown = down;
            lastUp = up;
            lastProgress = now;
            return 0;
        }
        // Sending means part of the request is still unsent and nothing has come back: with up
        // 4,000 of 10,000 and down 0 sendMs applies; with up 10,000 receiveMs does.
        const bool sending = up < uploadSize && down == 0;
        const int limit = sending ? sendMs : receiveMs;
        // A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which throwForCode
        // turns into Timeout because timedOut is set.
        if (limit > 0 && now - lastProgress >= std::chrono::milliseconds(limit)) {
            timedOut = true;
            timedOutSending = sending;
            return 1;
        }
        return 0;
    }

    // Trampolines registered with libcurl; user is the Transfer set as WRITEDATA, HEADERDATA or
    // XFERINFODATA for this call.
    static size_t writeCallback(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        // A return other than size*count makes libcurl fail the transfer, so 0 on an exception
        // stops it.
        return t->callbackError.run([&] { return t->onBody(data, size * count); }, size_t(0));
    }
    static size_t headerCallback(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        return t->callbackError.run(
            [&] {
                // Trimming drops the CRLF that libcurl leaves on each header line.
                t->onHeader(QByteArrayView(data, qsizetype(n)).trimmed());
                return n;
            },
            size_t(0));
    }
    static int progressCallback(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
    {
        auto* t = static_cast<Transfer*>(user);
        // If onProgress throws, 1 aborts the transfer.
        return t->callbackError.run([&] { return t->onProgress(down, up); }, 1);
    }
};

// True when any challenge's scheme, the text before its first space (or the whole value), equals
// scheme without regard to case; "basic realm=\"x\"" offers Basic.
bool offers(const QList<QByteArray>& challenges, QByteArrayView scheme)
{
    for (const QByteArray& c : challenges) {
        const QByteArrayView name = QByteArrayView(c).first(c.indexOf(' ') < 0 ? c.size() : c.indexOf(' '));
        if (name.compare(scheme, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Codes reported as Kind::Tls; only CURLE_SSL_CONNECT_ERROR with a reset-like text also counts as
// the server being unavailable.
bool isTlsError(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

// A handshake the server broke off (it is starting or stopping), as OpenSSL words it.
bool handshakeReset(const QString& why)
{
    return why.contains(QStringLiteral("reset"), Qt::CaseInsensitive) ||
           why.contains(QStringLiteral("SSL_ERROR_SYSCALL"), Qt::CaseInsensitive) ||
           why.contains(QStringLiteral("unexpected eof"), Qt::CaseInsensitive);
}

// Always throws a TransportError whose message names the URL and libcurl's detail.
// serverUnavailable is set only for a refused connection, time-outs, an empty or broken exchange
// and reset handshakes; it is not set for name lookup, a bad address or other TLS failures. An
// abort by callback is a Timeout only when onProgress set timedOut; otherwise it falls through to
// the general Other error.
[[noreturn]] void throwForCode(CURLcode code, const char* detail, const QString& url, const Transfer& t)
{
    // The error buffer's text is used when libcurl filled it, else the code's standard text;
    // detail must not be null.
    const QString why = QString::fromUtf8(*detail ? detail : curl_easy_strerror(code));
    const QString where = QStringLiteral(" (") + url + QStringLiteral("): ") + why;
    using Kind = TransportError::Kind;
    constexpr bool Unavailable = true;
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        throw TransportError(Kind::Connect, QStringLiteral("Не удалось соединиться с сервером") + where, 0, Unavailable);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw TransportError(Kind::Connect, QStringLiteral("Не удалось соединиться с сервером") + where);
    case CURLE_OPERATION_TIMEDOUT:
        throw TransportError(Kind::Timeout, QStringLiteral("Истекло время ожидания соединения с сервером") + where, 0,
                             Unavailable);
    case CURLE_ABORTED_BY_CALLBACK:
        if (t.timedOut)
            throw TransportError(Kind::Timeout,
                                 t.timedOutSending ? QStringLiteral("Истекло время отправки запроса серверу (") + url + u')'
                                                   : QStringLiteral("Истекло время ожидания ответа сервера (") + url + u')',
                                 0, Unavailable);
        break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        throw TransportError(Kind::Connect, QStringLiteral("Неверный адрес сервера") + where);
    case CURLE_GOT_NOTHING:
        throw TransportError(Kind::Other, QStringLiteral("Сервер закрыл соединение, не ответив") + where, 0, Unavailable);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        throw TransportError(Kind::Other, QStringLiteral("Ошибка обмена с сервером") + where, 0, Unavailable);
    default:
        break;
    }
    if (isTlsError(code))
        throw TransportError(Kind::Tls, QStringLiteral("Ошибка защищённого соединения (TLS) с сервером") + where, 0,
                             code == CURLE_SSL_CONNECT_ERROR && handshakeReset(why));
    throw TransportError(Kind::Other, QStringLiteral("Ошибка обмена с сервером") + where);
}

// The first 300 bytes of the body as UTF-8 with whitespace collapsed, prefixed with ": "; empty
// when nothing remains.
QString bodySnippet(const QByteArray& body)
{
    QString text = QString::fromUtf8(body.left(300)).simplified();
    return text.isEmpty() ? QString() : QStringLiteral(": ") + text;
}

} // namespace

// The connection's one easy handle and the pool it draws connections from, kept from the first call
// until an address, logon or CA change or release(): the handle remembers which authentication
// scheme the server took, so only its first request draws a challenge.
struct HttpConnection::Shared
{
    Share share; // declared first: the handle must be cleaned up before the pool it uses
    curl::Easy easy;
    // libcurl writes a failure's detail here; it is cleared before each transfer so an old message
    // is not reported.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray url;
    QByteArray caFile;
    QByteArray user;
    QByteArray password;
};

HttpConnection::HttpConnection() = default;

HttpConnection::~HttpConnection() = default;

void HttpConnection::setUrl(const QString& url)
{
    // Only a real change of address drops the handle and pool; setting the same value keeps them.
    if (url != m_url)
        release();
    m_url = url;
}

void HttpConnection::setCredentials(const QString& user, const QString& password)
{
    // A changed user or password drops the handle, whose connection may already be logged on as
    // the old user.
    if (user != m_user || password != m_password)
        release();
    m_user = user;
    m_password = password;
}

void HttpConnection::setCaCertFile(const QString& path)
{
    if (path != m_caCertFile)
        release();
    m_caCertFile = path;
}

// The next call builds a new handle, reconnects and, with credentials, logs on again.
void HttpConnection::release()
{
    m_shared.reset();
}

Answer HttpConnection::call(const QString& soapAction, const OutElement& body)
{
    return perform(soapAction, body, nullptr);
}

Answer HttpConnection::call(const QString& soapAction, const OutElement& body, const StreamedElement& streamed)
{
    return perform(soapAction, body, &streamed);
}

Answer HttpConnection::perform(const QString& soapAction, const OutElement& body, const StreamedElement* streamed)
{
    // Queued headers are taken on every call, even one that then throws, so each set goes out with
    // at most one request.
    const std::vector<OutElement> headers = std::exchange(m_queuedHeaders, {});
    const QByteArray request = writeEnvelope(headers, body);
    // Only a strictly parsed http or https URL with a host passes; anything else throws Connect
    // before any handle is made.
    const QUrl url(m_url, QUrl::StrictMode);
    const bool https = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    if (!url.isValid() || url.host().isEmpty() || (!https && url.scheme().compare(u"http", Qt::CaseInsensitive) != 0))
        throw TransportError(TransportError::Kind::Connect, QStringLiteral("Неверный адрес сервера: ") + m_url);

    // Options that stay fixed between calls are set once here, per-call options below.
    if (!m_shared) {
        auto shared = std::make_unique<Shared>();
        shared->url = url.toEncoded();
        shared->caFile = m_caCertFile.toLocal8Bit();
        shared->user = m_user.toUtf8();
        shared->password = m_password.toUtf8();
        CURL* e = shared->easy.get();
        curl_easy_setopt(e, CURLOPT_SHARE, shared->share.get());
        curl_easy_setopt(e, CURLOPT_URL, shared->url.constData());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals for its time-outs.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, shared->errorBuffer);
        curl_easy_setopt(e, CURLOPT_USERAGENT, "TelvarixReportSend");
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // Large reads: a render answer is hundreds of megabytes.
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024);
        curl::setTrust(e, shared->caFile.constData());
        if (https) {
            // Matched before the first request, so no logon goes to a server the address check refuses.
            if (const std::optional<curl::Handshake> refused =
                    curl::checkAddressFirst(e, url.host(), url.port(443), shared->caFile.constData(), m_connectMs)) {
                // A cancel during the address check is reported as Cancelled. Any other refusal
                // goes through throwForCode with an empty Transfer, so it is never taken as a
                // stall. m_shared stays empty, so the next call starts over.
                if (refused->code == CURLE_ABORTED_BY_CALLBACK)
                    throw TransportError(TransportError::Kind::Cancelled,
                                         QStringLiteral("Обмен с сервером прерван (") + m_url + u')');
                throwForCode(refused->code, refused->why.toUtf8().constData(), m_url, Transfer{});
            }
        }
        // With no user name no authentication is set up, and a 401 ends the call.
        if (!m_user.isEmpty()) {
            curl_easy_setopt(e, CURLOPT_USERNAME, shared->user.constData());
            curl_easy_setopt(e, CURLOPT_PASSWORD, shared->password.constData());
            // Over plain http a Basic password would travel readable; there only NTLM is offered.
            curl_easy_setopt(e, CURLOPT_HTTPAUTH, https ? (CURLAUTH_NTLM | CURLAUTH_BASIC) : CURLAUTH_NTLM);
        }
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
        // Stored only after setup has fully succeeded.
        m_shared = std::move(shared);
    }
    CURL* e = m_shared->easy.get();
    // Per-call state on the stack; CallScope clears every handle option pointing at it before it
    // goes away.
    Transfer t;
    t.easy = e;
    t.streamed = streamed;
    t.uploadSize = request.size();
    t.sendMs = m_sendMs;
    t.receiveMs = m_receiveMs;
    m_shared->errorBuffer[0] = '\0';

    curl::Slist httpHeaders;
    httpHeaders.append("Content-Type: text/xml; charset=utf-8");
    httpHeaders.append(QByteArray("SOAPAction: \"" + soapAction.toUtf8() + '"').constData());
    // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting before
    // a large POST body.
    httpHeaders.append("Expect:");

    // What points into this call's frame is unhooked when it ends; a transfer that did not finish
    // cleanly costs the handle, so no half-read response or aborted state reaches the next call.
    struct CallScope
    {
        HttpConnection& owner;
        CURL* e;
        bool clean = false;
        // Runs on every exit, return or throw; an unclean exit releases the handle and pool, so
        // the next call opens fresh connections.
        ~CallScope()
        {
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);
            curl_easy_setopt(e, CURLOPT_HEADERDATA, nullptr);
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, nullptr);
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 1L);
            if (!clean)
                owner.release();
        }
    } scope{*this, e};

    // libcurl does not copy POSTFIELDS; request lives in this frame until the transfer is over.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.constData());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, httpHeaders.get());
    // A negative connect time-out is passed as 0, which libcurl takes as its default.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(m_connectMs, 0)));
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    // Set each time: a cancel swaps in its own callback.
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::progressCallback);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    const curl::TransferResult result = curl::perform(e);
    // A cancel is reported before any callback exception or libcurl code.
    if (result.cancelled)
        throw TransportError(TransportError::Kind::Cancelled, QStringLiteral("Обмен с сервером прерван (") + m_url + u')');
    // An exception from a callback, such as a parse error from the reader or one thrown by the
    // sink, comes out here before the libcurl code is looked at.
    t.callbackError.rethrowIfFailed();
    if (result.code != CURLE_OK)
        throwForCode(result.code, m_shared->errorBuffer, m_url, t);
    // From here on libcurl finished the exchange, so even a thrown HTTP error keeps the handle.
    scope.clean = true;

    // The status of the final response; with authentication, earlier 401 responses may have come
    // before it.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &t.status);
    const int status = int(t.status);
    // The body was parsed as it arrived; finish() only closes the document and gives its root.
    if (t.soapBody && status == 200) {
        Answer answer{t.reader->finish(), status};
        answer.wrapper(); // a fault is thrown here, a missing body element too
        return answer;
    }
    // A 200 with no body never made a reader.
    if (status == 200)
        throw TransportError(TransportError::Kind::InvalidResponse, QStringLiteral("Сервер вернул пустой ответ (") + m_url + u')',
                             status);
    // A SOAP fault travels with status 500 (WCF also uses 400 and others).
    if (!t.otherBody.isEmpty()) {
        std::optional<Node> envelope;
        try {
            envelope = parseDocument(t.otherBody);
        } catch (const TransportError&) {
            // not XML: reported by status below
        }
        // A non-200 body that parses as an envelope with a Fault is thrown as soap::Fault by
        // answerWrapper; anything else falls through to the status checks.
        if (envelope && envelope->is(EnvelopeNs, u"Envelope") && isFault(*envelope))
            answerWrapper(*envelope, status);
    }
    // Over http the handle offers only NTLM, so a server that offers Basic alone gets no password.
    if (status == 401 && !m_user.isEmpty() && !https && offers(t.challenges, "Basic") && !offers(t.challenges, "NTLM"))
        throw TransportError(TransportError::Kind::Authentication,
                             QStringLiteral("Сервер отчетов требует Basic-аутентификацию по незащищённому HTTP; пароль "
                                            "открытым текстом не отправляется. Укажите адрес https:// (") +
                                 m_url + u')',
                             status);
    // Kerberos needs a domain logon this program does not make: nothing was sent, so the password is not
    // what is wrong.
    if (status == 401 && offers(t.challenges, "Negotiate") && !offers(t.challenges, "NTLM") && !offers(t.challenges, "Basic"))
        throw TransportError(TransportError::Kind::Authentication,
                             QStringLiteral("Сервер отчетов предлагает только проверку подлинности Negotiate (Kerberos), "
                                            "которую эта программа не использует; включите на нём NTLM или Basic (") +
                                 m_url + u')',
                             status);
    // Any other 401, including one with no user name set, is reported as a wrong user name or
    // password.
    if (status == 401)
        throw TransportError(
            TransportError::Kind::HttpStatus,
            QStringLiteral("Сервер отказал в доступе: неверное имя пользователя или пароль (HTTP 401, ") + m_url + u')', status);
    // Any other status, e.g. 503, becomes HttpStatus with up to 300 bytes of the body in the
    // message.
    throw TransportError(TransportError::Kind::HttpStatus,
                         QStringLiteral("Сервер ответил HTTP %1 (%2)").arg(status).arg(m_url) + bodySnippet(t.otherBody), status);
}

// Applies only positive values and leaves zero or less as they were; always returns false.
bool SetRioTimeOut(HttpConnection& Rio, int ConnectTimeout, int SendTimeout, int ReceiveTimeout, int PostSize)
{
    (void)PostSize;
    if (ConnectTimeout > 0)
        Rio.setConnectTimeout(ConnectTimeout);
    if (SendTimeout > 0)
        Rio.setSendTimeout(SendTimeout);
    if (ReceiveTimeout > 0)
        Rio.setReceiveTimeout(ReceiveTimeout);
    return false;
}

// wrapper() throws for a fault or a missing body element; then the element must be operation +
// "Response" in ns, e.g. "Render" expects "RenderResponse".
const Node& Answer::responseWrapper(QStringView ns, const QString& operation) const
{
    const Node& w = wrapper();
    const QString expected = operation + QStringLiteral("Response");
    if (!w.is(ns, expected))
        throw TransportError(TransportError::Kind::InvalidResponse,
                             QStringLiteral("Сервер ответил элементом %1 {%2} вместо %3 {%4}").arg(w.name, w.ns, expected, ns));
    return w;
}

} // namespace soap
