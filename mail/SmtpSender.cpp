#include "mail/SmtpSender.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include <curl/curl.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "mail/MailHeaders.h"
#include "mail/SmtpReplyLog.h"
#include "soap/CurlTransfer.h"
#include "soap/TransferHooks.h"

namespace mail {
namespace {

using Reason = SendError::Reason;

class Mime
{
public:
    explicit Mime(CURL* easy)
        : m_mime(curl_mime_init(easy))
    {
        if (!m_mime)
            throw std::bad_alloc();
    }
    ~Mime() { curl_mime_free(m_mime); }
    Mime(const Mime&) = delete;
    Mime& operator=(const Mime&) = delete;
    curl_mime* get() const { return m_mime; }

    curl_mimepart* addPart()
    {
        curl_mimepart* part = curl_mime_addpart(m_mime);
        if (!part)
            throw std::bad_alloc();
        return part;
    }

private:
    curl_mime* m_mime;
};

// One attachment, read from disk and base64-encoded piece by piece while libcurl sends the letter.
// libcurl's own encoder hands over a few hundred bytes per step, and the send loop then pays a
// poll and an event pass for each; here whole lines are encoded straight into libcurl's upload
// buffer, from large blocks read from the file.
class Base64Source
{
public:
    // Encoded lines of 76 characters, each ended by CRLF.
    static constexpr qint64 kLineBytes = 57;
    static constexpr qint64 kEncodedLine = 78;
    static constexpr qint64 kBlockLines = 8192;

    bool open(const QString& path)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        m_rawSize = m_file.size();
        return true;
    }
    QString fileName() const { return m_file.fileName(); }
    QString errorString() const { return m_file.errorString(); }
    bool failed() const { return m_failed; }
    curl_off_t encodedSize() const
    {
        return static_cast<curl_off_t>(4 * ((m_rawSize + 2) / 3) + 2 * ((m_rawSize + kLineBytes - 1) / kLineBytes));
    }

    static size_t read(char* buffer, size_t size, size_t count, void* arg) noexcept
    {
        auto* self = static_cast<Base64Source*>(arg);
        try {
            return self->fill(buffer, size * count);
        } catch (...) {
            // Out of memory: nothing may cross libcurl's frames, the letter is given up instead.
            self->m_failed = true;
            return CURL_READFUNC_ABORT;
        }
    }
    static int seek(void* arg, curl_off_t offset, int origin)
    {
        auto* self = static_cast<Base64Source*>(arg);
        if (origin != SEEK_SET || offset != 0)
            return CURL_SEEKFUNC_CANTSEEK;
        self->m_lineUsed = self->m_lineSize = 0;
        self->m_rawPos = self->m_rawEnd = 0;
        self->m_rawRead = 0;
        return self->m_file.seek(0) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    }

private:
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The two characters of every 12 bits: half the lookups of one table per character.
    static constexpr std::array<char, 8192> Pairs = [] {
        std::array<char, 8192> t{};
        for (int i = 0; i < 4096; ++i) {
            t[2 * i] = Alphabet[i >> 6];
            t[2 * i + 1] = Alphabet[i & 63];
        }
        return t;
    }();

    // Four characters for each three bytes; a short group is padded.
    static char* encode(const unsigned char* in, qsizetype n, char* out)
    {
        for (; n >= 3; n -= 3, in += 3, out += 4) {
            const unsigned v = unsigned(in[0]) << 16 | unsigned(in[1]) << 8 | in[2];
            std::memcpy(out, &Pairs[2 * (v >> 12)], 2);
            std::memcpy(out + 2, &Pairs[2 * (v & 0xFFF)], 2);
        }
        if (n > 0) {
            const unsigned v = unsigned(in[0]) << 16 | (n > 1 ? unsigned(in[1]) << 8 : 0u);
            out[0] = Alphabet[v >> 18];
            out[1] = Alphabet[(v >> 12) & 63];
            out[2] = n > 1 ? Alphabet[(v >> 6) & 63] : '=';
            out[3] = '=';
            out += 4;
        }
        return out;
    }
    static char* encodeLine(const unsigned char* in, qsizetype n, char* out)
    {
        out = encode(in, n, out);
        *out++ = '\r';
        *out++ = '\n';
        return out;
    }

    size_t fill(char* buffer, size_t capacity)
    {
        char* out = buffer;
        char* const end = buffer + capacity;
        while (out < end) {
            if (m_lineUsed < m_lineSize) { // the rest of a line that did not fit last time
                const qsizetype n = std::min<qsizetype>(end - out, m_lineSize - m_lineUsed);
                std::memcpy(out, m_line + m_lineUsed, size_t(n));
                out += n;
                m_lineUsed += n;
                continue;
            }
            if (m_rawEnd - m_rawPos < kLineBytes && m_rawRead < m_rawSize && !refill())
                return CURL_READFUNC_ABORT;
            const qsizetype available = m_rawEnd - m_rawPos;
            if (available == 0)
                break; // the whole file is out
            const auto* raw = reinterpret_cast<const unsigned char*>(m_raw.get()) + m_rawPos;
            const qsizetype lines = std::min<qsizetype>(available / kLineBytes, (end - out) / kEncodedLine);
            if (lines > 0) {
                for (qsizetype i = 0; i < lines; ++i, raw += kLineBytes)
                    out = encodeLine(raw, kLineBytes, out);
                m_rawPos += lines * kLineBytes;
                continue;
            }
            // A line that does not fit in what is left of the buffer, or the file's last, shorter one.
            const qsizetype n = std::min<qsizetype>(kLineBytes, available);
            m_lineSize = encodeLine(raw, n, m_line) - m_line;
            m_lineUsed = 0;
            m_rawPos += n;
        }
        return size_t(out - buffer);
    }

    // Keeps the unread bytes (less than a line) and reads the next block behind them.
    bool refill()
    {
        if (!m_raw)
            m_raw = std::make_unique<char[]>(kLineBytes * kBlockLines);
        const qsizetype left = m_rawEnd - m_rawPos;
        std::memmove(m_raw.get(), m_raw.get() + m_rawPos, size_t(left));
        m_rawPos = 0;
        m_rawEnd = left;
        // The size told to libcurl holds even if the file grows meanwhile.
        const qint64 want = std::min<qint64>(kLineBytes * kBlockLines - left, m_rawSize - m_rawRead);
        // A short read in the middle would put padding inside the data: read until the block is full.
        for (qint64 done = 0; done < want;) {
            const qint64 got = m_file.read(m_raw.get() + m_rawEnd, want - done);
            if (got <= 0) {
                m_failed = true; // unreadable, or shorter than when the letter was built
                return false;
            }
            done += got;
            m_rawRead += got;
            m_rawEnd += got;
        }
        return true;
    }

    QFile m_file;
    qint64 m_rawSize = 0;
    qint64 m_rawRead = 0;
    std::unique_ptr<char[]> m_raw; // a block of the file
    qsizetype m_rawPos = 0;
    qsizetype m_rawEnd = 0;
    char m_line[kEncodedLine] = {};
    qsizetype m_lineSize = 0;
    qsizetype m_lineUsed = 0;
    bool m_failed = false;
};

// After the letter libcurl waits for the server's verdict, and before closing for its answer to
// QUIT, in blocking calls of its own that run only this callback (about once a second). So the
// window's events and a close are served from here as well, and a server that has stopped
// answering is given up here when libcurl's own time-out does not cover the wait (QUIT).
class ProgressHook
{
public:
    explicit ProgressHook(int stallSeconds)
        : m_stallLimitMs(stallSeconds * 1000LL + 1500)
    {
        m_sinceChange.start();
    }

    static int call(void* arg, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
    {
        auto* self = static_cast<ProgressHook*>(arg);
        return self->m_error.run([&] { return self->step(dlNow + ulNow + dlTotal + ulTotal); }, 1);
    }
    bool cancelled() const { return m_cancelled; }
    void rethrowIfFailed() { m_error.rethrowIfFailed(); }

private:
    int step(curl_off_t progress)
    {
        const soap::TransferHooks& hooks = soap::transferHooks();
        if (hooks.cancelRequested && hooks.cancelRequested()) {
            m_cancelled = true;
            return 1;
        }
        if (progress != m_progress) {
            m_progress = progress;
            m_sinceChange.start();
        } else if (m_sinceChange.elapsed() > m_stallLimitMs) {
            return 1;
        }
        // The send loop runs the events between its own steps; this covers the blocking waits.
        if (hooks.processEvents && (!m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= 100)) {
            hooks.processEvents();
            m_sinceEvents.start();
        }
        return 0;
    }

    soap::curl::CallbackError m_error;
    QElapsedTimer m_sinceEvents;
    QElapsedTimer m_sinceChange;
    curl_off_t m_progress = -1;
    qint64 m_stallLimitMs;
    bool m_cancelled = false;
};

// Feeds libcurl's view of the dialogue to the reply log; nothing may throw through libcurl.
class ReplyLog : public SmtpReplyLog
{
public:
    static int call(CURL*, curl_infotype type, char* data, size_t size, void* arg)
    {
        auto* self = static_cast<ReplyLog*>(arg);
        return self->m_error.run(
            [&] {
                const QByteArrayView bytes(data, qsizetype(size));
                if (type == CURLINFO_HEADER_OUT)
                    self->sent(bytes);
                else if (type == CURLINFO_HEADER_IN)
                    self->received(bytes);
                return 0;
            },
            0);
    }
    void rethrowIfFailed() { m_error.rethrowIfFailed(); }

private:
    soap::curl::CallbackError m_error;
};

void require(CURLcode code)
{
    if (code == CURLE_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (code != CURLE_OK)
        throw SendError(Reason::Settings, std::string("libcurl: ") + curl_easy_strerror(code));
}

template <typename T> void setOption(CURL* easy, CURLoption option, T value)
{
    require(curl_easy_setopt(easy, option, value));
}

// TLS as the settings say: their CA file besides the system's store, and STARTTLS never falling back
// to plain text.
void setTls(CURL* h, TlsMode tls, const QByteArray& caFile)
{
    if (tls != TlsMode::None)
        soap::curl::setTrust(h, caFile.constData());
    if (tls == TlsMode::StartTls)
        setOption(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
}

// The stall limit and cancelling through the progress callback, the server's replies through the
// debug callback.
void watchTransfer(CURL* h, ProgressHook& progress, ReplyLog& replies)
{
    setOption(h, CURLOPT_XFERINFOFUNCTION, &ProgressHook::call);
    setOption(h, CURLOPT_XFERINFODATA, &progress);
    setOption(h, CURLOPT_NOPROGRESS, 0L);
    setOption(h, CURLOPT_DEBUGFUNCTION, &ReplyLog::call);
    setOption(h, CURLOPT_DEBUGDATA, &replies);
    setOption(h, CURLOPT_VERBOSE, 1L);
}

// Runs a prepared handle under the stall watch with its replies logged; a stall, a callback's
// failure and a cancel throw.
soap::curl::TransferResult performWatched(CURL* h, const SmtpSettings& settings, ReplyLog& replies)
{
    ProgressHook progress(settings.stallTimeoutSeconds);
    watchTransfer(h, progress, replies);
    const soap::curl::TransferResult result = soap::curl::perform(h);
    progress.rethrowIfFailed();
    replies.rethrowIfFailed();
    if (result.cancelled || progress.cancelled())
        throw SendError(Reason::Cancelled, "sending was cancelled");
    return result;
}

Reason reasonFor(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return Reason::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return Reason::Timeout;
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        return Reason::Auth;
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return Reason::Tls;
    case CURLE_READ_ERROR:
        return Reason::Attachment;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Reason::Settings;
    default:
        return Reason::Server;
    }
}

void checkAddress(const QString& address)
{
    bool ok = !address.isEmpty();
    for (QChar c : address)
        if (c.isSpace() || c == u'<' || c == u'>' || c == u'"')
            ok = false;
    if (!ok)
        throw SendError(Reason::Settings, "not an e-mail address: " + address.toStdString());
}

QByteArray urlFor(const SmtpSettings& settings, TlsMode mode)
{
    const QString host = settings.host.trimmed();
    if (host.isEmpty())
        throw SendError(Reason::Settings, "no SMTP server given");
    for (QChar c : host)
        if (c.isSpace() || QStringView(u"/?#@\\[]").contains(c))
            throw SendError(Reason::Settings, "not a host name: " + host.toStdString());
    if (settings.port < 1 || settings.port > 65535)
        throw SendError(Reason::Settings, "port out of range");
    // A colon can only belong to an IPv6 address.
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    const QString scheme = mode == TlsMode::Implicit ? QStringLiteral("smtps") : QStringLiteral("smtp");
    return (scheme + QStringLiteral("://") + shownHost + u':' + QString::number(settings.port)).toUtf8();
}

QByteArray messageId(const Address& sender)
{
    QString domain = sender.address.mid(sender.address.lastIndexOf(u'@') + 1);
    bool usable = sender.address.contains(u'@') && !domain.isEmpty();
    for (QChar c : domain)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-')
            usable = false;
    if (!usable)
        domain = QStringLiteral("localhost");
    return "<" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' + domain.toLatin1() + '>';
}

} // namespace

TlsMode tlsModeFor(const SmtpSettings& settings)
{
    if (const std::optional<TlsMode> fixed = fixedTlsMode(settings))
        return *fixed;
    return detectedTlsMode(settings);
}

namespace {

// What both the letter and its size bound are made of.
struct Envelope
{
    Address sender;
    QList<Address> recipients;
    QList<QByteArray> headers; // top-level header lines, without CRLF
};

Envelope envelopeFor(const SmtpSettings& settings, const QString& sendTo, const QString& subject, const LetterForm& form)
{
    Envelope e;
    const QList<Address> senders = parseAddressList(settings.login.trimmed());
    if (senders.isEmpty())
        throw SendError(Reason::Settings, "no sender address");
    e.sender = senders.first();
    checkAddress(e.sender.address);
    e.recipients = parseAddressList(sendTo);
    if (e.recipients.isEmpty())
        throw SendError(Reason::Settings, "no recipient");
    QList<QByteArray> toField;
    for (const Address& r : std::as_const(e.recipients)) {
        checkAddress(r.address);
        toField.append(encodeMailbox(r));
    }
    const QString effectiveSubject = subjectAsSent(settings, form, subject);
    e.headers.append("Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1());
    e.headers.append("Message-ID: " + messageId(e.sender));
    e.headers.append("From: " + encodeMailbox(e.sender));
    e.headers.append("Reply-To: " + encodeMailbox(e.sender));
    // An empty group (RFC 5322, 3.4) names nobody, so blind copies show no address at all.
    e.headers.append("To: " + (form.blindCopies ? QByteArray("undisclosed-recipients:;") : toField.join(",\r\n ")));
    e.headers.append("Subject: " + encodeText(effectiveSubject));
    return e;
}

// The attachment part's own header lines, without CRLF.
QList<QByteArray> partHeaderLines(const QString& fileName)
{
    return {contentTypeHeader(fileName), contentDispositionHeader(fileName), "Content-Transfer-Encoding: base64"};
}

// Time-outs, progress and event hooks shared by the letter and the size question.
void setCommonOptions(CURL* h, const SmtpSettings& settings, const QByteArray& url, char* errorText)
{
    setOption(h, CURLOPT_ERRORBUFFER, errorText);
    setOption(h, CURLOPT_URL, url.constData());
    setOption(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    setOption(h, CURLOPT_NOSIGNAL, 1L);
    setOption(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeoutMs));
    setOption(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(settings.stallTimeoutSeconds));
    setOption(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setOption(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stallTimeoutSeconds));
}

} // namespace

QString send(const SmtpSettings& settings, const QString& sendTo, const QString& subject, const QStringList& attachments,
             const QString& body, const LetterForm& form)
{
    return deliver(settings, sendTo, subject, attachments, body, form).reply;
}

Delivery deliver(const SmtpSettings& settings, const QString& sendTo, const QString& subject, const QStringList& attachments,
                 const QString& body, const LetterForm& form)
{
    const TlsMode tls = tlsModeFor(settings);
    const QByteArray url = urlFor(settings, tls);
    const QString login = settings.login.trimmed();
    const Envelope envelope = envelopeFor(settings, sendTo, subject, form);
    const Address& sender = envelope.sender;
    const QList<Address>& recipients = envelope.recipients;

    soap::curl::Slist envelopeTo;
    for (const Address& r : recipients)
        envelopeTo.append(("<" + r.address.toUtf8() + ">").constData());
    soap::curl::Slist headers;
    for (const QByteArray& line : envelope.headers)
        headers.append(line.constData());

    // Sources and part headers outlive the MIME tree that points at them.
    std::vector<std::unique_ptr<Base64Source>> sources;
    std::vector<soap::curl::Slist> partHeaders;
    soap::curl::Easy easy;
    Mime mime(easy.get());
    if (!body.isEmpty()) {
        const QByteArray text = body.toUtf8();
        curl_mimepart* part = mime.addPart();
        require(curl_mime_data(part, text.constData(), static_cast<size_t>(text.size())));
        require(curl_mime_type(part, "text/plain; charset=UTF-8"));
        require(curl_mime_encoder(part, "quoted-printable"));
    }
    for (const QString& path : attachments) {
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            continue; // a report that is gone is left out without a word
        auto source = std::make_unique<Base64Source>();
        if (!source->open(path))
            throw SendError(Reason::Attachment, "cannot read " + path.toStdString() + ": " + source->errorString().toStdString());
        curl_mimepart* part = mime.addPart();
        require(curl_mime_data_cb(part, source->encodedSize(), &Base64Source::read, &Base64Source::seek, nullptr, source.get()));
        soap::curl::Slist& partHeader = partHeaders.emplace_back();
        for (const QByteArray& line : partHeaderLines(info.fileName()))
            partHeader.append(line.constData());
        require(curl_mime_headers(part, partHeader.get(), 0));
        sources.push_back(std::move(source));
    }
    if (sources.empty() && body.isEmpty()) {
        // A multipart letter needs at least one part: the empty body.
        curl_mimepart* part = mime.addPart();
        require(curl_mime_data(part, "", 0));
        require(curl_mime_type(part, "text/plain; charset=UTF-8"));
    }

    CURL* h = easy.get();
    char errorText[CURL_ERROR_SIZE] = {};
    setCommonOptions(h, settings, url, errorText);
    const QByteArray mailFrom = "<" + sender.address.toUtf8() + ">";
    setOption(h, CURLOPT_MAIL_FROM, mailFrom.constData());
    setOption(h, CURLOPT_MAIL_RCPT, envelopeTo.get());
    // One refused address must not cut off the others; libcurl still fails when all are refused.
    setOption(h, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
    setOption(h, CURLOPT_HTTPHEADER, headers.get());
    setOption(h, CURLOPT_MIMEPOST, mime.get());
    setOption(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    const QByteArray caFile = QFile::encodeName(settings.caCertFile);
    setTls(h, tls, caFile);
    const QByteArray user = login.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    if (!settings.noAuth) {
        setOption(h, CURLOPT_USERNAME, user.constData());
        setOption(h, CURLOPT_PASSWORD, password.constData());
    }

    ProgressHook progress(settings.stallTimeoutSeconds);
    // The connection is closed with this handle, so its callback also serves the wait for QUIT.
    setOption(h, CURLOPT_FORBID_REUSE, 1L);
    ReplyLog replies;
    watchTransfer(h, progress, replies);

    const soap::curl::TransferResult result = soap::curl::perform(h);
    progress.rethrowIfFailed();
    replies.rethrowIfFailed();
    for (const auto& source : sources)
        if (source->failed())
            throw SendError(Reason::Attachment, "reading " + source->fileName().toStdString() + " failed", QString(),
                            replies.dataAnswered());
    if (result.cancelled || progress.cancelled())
        throw SendError(Reason::Cancelled, "sending was cancelled", QString(), replies.dataAnswered());
    Delivery delivery;
    const auto& answered = replies.recipientReplies();
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        const QString reply = i < answered.size() ? answered.at(i).second : QString();
        if (reply.startsWith(u'2'))
            delivery.accepted.append(recipients.at(i).address);
        else if (!reply.isEmpty() || result.code == CURLE_OK)
            delivery.refused.append({recipients.at(i).address, reply});
    }
    if (result.code != CURLE_OK) {
        std::string message = curl_easy_strerror(result.code);
        if (errorText[0])
            message += std::string(": ") + errorText;
        // Our own stall limit shows as an abort by the callback.
        SendError error(result.code == CURLE_ABORTED_BY_CALLBACK ? Reason::Timeout : reasonFor(result.code), message,
                        replies.last(), replies.dataAnswered());
        // Every refused address is kept, also when no address was left for the letter.
        error.setRefused(std::move(delivery.refused));
        throw error;
    }
    delivery.reply = replies.last();
    return delivery;
}

qint64 announcedSize(QByteArrayView ehloReply)
{
    for (QByteArrayView line : QByteArray(ehloReply.data(), ehloReply.size()).split('\n')) {
        line = line.trimmed();
        // "250-SIZE 4000000" or "250 SIZE 4000000"; the keyword is case-insensitive.
        if (line.size() < 8 || (line.at(3) != '-' && line.at(3) != ' '))
            continue;
        const QByteArrayView keyword = line.sliced(4).trimmed();
        if (keyword.size() < 4 || qstrnicmp(keyword.data(), "SIZE", 4) != 0)
            continue;
        const QByteArrayView rest = keyword.sliced(4);
        if (!rest.isEmpty() && rest.front() != ' ' && rest.front() != '\t')
            continue; // another keyword that starts with SIZE
        bool ok = false;
        const qint64 limit = rest.trimmed().toLongLong(&ok);
        return ok && limit > 0 ? limit : 0;
    }
    return 0;
}

namespace {
// The server's goodbye is in the reply log already; libcurl would print it otherwise.
size_t ignoreReply(char*, size_t size, size_t count, void*)
{
    return size * count;
}
} // namespace

qint64 serverSizeLimit(const SmtpSettings& settings)
{
    const TlsMode tls = tlsModeFor(settings);
    const QByteArray url = urlFor(settings, tls);
    soap::curl::Easy easy;
    CURL* h = easy.get();
    char errorText[CURL_ERROR_SIZE] = {};
    setCommonOptions(h, settings, url, errorText);
    // Greeting, EHLO (and STARTTLS with its second EHLO), then QUIT as the one command: no login, no
    // letter. (A connect-only handle would close the connection without a word.)
    setOption(h, CURLOPT_CUSTOMREQUEST, "QUIT");
    setOption(h, CURLOPT_WRITEFUNCTION, &ignoreReply);
    setOption(h, CURLOPT_FORBID_REUSE, 1L);
    const QByteArray caFile = QFile::encodeName(settings.caCertFile);
    setTls(h, tls, caFile);
    ReplyLog replies;
    const soap::curl::TransferResult result = performWatched(h, settings, replies);
    if (result.code != CURLE_OK) {
        std::string message = curl_easy_strerror(result.code);
        if (errorText[0])
            message += std::string(": ") + errorText;
        throw SendError(result.code == CURLE_ABORTED_BY_CALLBACK ? Reason::Timeout : reasonFor(result.code), message,
                        replies.last());
    }
    return announcedSize(replies.ehloReply());
}

namespace {
// libcurl's boundary is shorter than the 70 characters MIME allows; the bound takes 70.
constexpr qint64 BoundaryLine = 2 + 70 + 2;
// The part headers libcurl may add of its own, with room to spare.
constexpr qint64 PartExtra = 128;

qint64 partBound(qint64 headerBytes, qint64 content)
{
    return BoundaryLine + PartExtra + headerBytes + 2 + content + 2;
}
} // namespace

qint64 attachmentSizeBound(const QString& fileName, qint64 bytes)
{
    qint64 headerBytes = 0;
    for (const QByteArray& line : partHeaderLines(fileName))
        headerBytes += line.size() + 2;
    const qint64 encoded = 4 * ((bytes + 2) / 3) + 2 * ((bytes + Base64Source::kLineBytes - 1) / Base64Source::kLineBytes);
    return partBound(headerBytes, encoded);
}

qint64 letterOverheadBound(const SmtpSettings& settings, const QString& sendTo, const QString& subject, const QString& body,
                           const LetterForm& form)
{
    // Headers libcurl adds (Content-Type with the boundary, MIME-Version), and room for a Date one
    // character longer than today's.
    qint64 size = 256 + 70 + 2;
    for (const QByteArray& line : envelopeFor(settings, sendTo, subject, form).headers)
        size += line.size() + 2;
    // Quoted-printable: at most three characters a byte, plus a soft break each 73. A letter
    // with neither body nor attachment has an empty text part.
    const qint64 n = body.toUtf8().size();
    size += partBound(96, 3 * n + 3 * (3 * n / 73 + 1));
    return size + BoundaryLine + 2; // the closing boundary
}

qint64 letterSizeBound(const SmtpSettings& settings, const QString& sendTo, const QString& subject,
                       const QStringList& attachments, const QString& body, const LetterForm& form)
{
    qint64 size = letterOverheadBound(settings, sendTo, subject, body, form);
    for (const QString& path : attachments) {
        const QFileInfo info(path);
        if (info.exists() && info.isFile())
            size += attachmentSizeBound(info.fileName(), info.size());
    }
    return size;
}

QString causeOf(const SendError& error)
{
    QString kind;
    switch (error.reason()) {
    case Reason::Settings:
        kind = QStringLiteral("Неверные параметры отправки почты");
        break;
    case Reason::Attachment:
        kind = QStringLiteral("Не удалось прочитать вложение");
        break;
    case Reason::Connect:
        kind = QStringLiteral("Не удалось соединиться с SMTP-сервером");
        break;
    case Reason::Tls:
        kind = QStringLiteral("Ошибка защищённого соединения (TLS) с SMTP-сервером");
        break;
    case Reason::Auth:
        kind = QStringLiteral("SMTP-сервер отказал во входе: неверное имя пользователя или пароль");
        break;
    case Reason::Server:
        kind = QStringLiteral("SMTP-сервер отклонил письмо");
        break;
    case Reason::Timeout:
        kind = QStringLiteral("Истекло время ожидания SMTP-сервера");
        break;
    case Reason::Cancelled:
        kind = QStringLiteral("Отправка прервана");
        break;
    }
    // Not a refusal: the server may have the letter.
    if (error.unconfirmed()) {
        const QString unconfirmed = QStringLiteral("Доставка не подтверждена: SMTP-сервер принял текст письма, но не ответил. "
                                                   "Прежде чем отправлять письмо повторно, проверьте по журналу SMTP-сервера, "
                                                   "не доставлено ли оно");
        kind = error.reason() == Reason::Timeout ? kind + QStringLiteral(". ") + unconfirmed : unconfirmed;
    }
    QString cause = kind + QStringLiteral(" (") + QString::fromUtf8(error.what()) + u')';
    if (!error.serverReply().isEmpty())
        cause += QStringLiteral("; ответ сервера: ") + error.serverReply();
    return cause;
}

bool refusedForSize(const SendOutcome& letter)
{
    if (letter.sent || !letter.reply.startsWith(u'5'))
        return false;
    return letter.reply.startsWith(u"552") || letter.reply.contains(u" 5.3.4");
}

QString failureLine(const QString& sendTo)
{
    return QStringLiteral("Ошибка отправки Email на адреса ") + sendTo;
}

SendOutcome sendEmail(const SmtpSettings& settings, const QString& sendTo, const QString& subject, const QStringList& attachments,
                      const std::function<void(const QString&)>& logLine, const QString& body, const LetterForm& form)
{
    SendOutcome outcome;
    try {
        Delivery delivery = deliver(settings, sendTo, subject, attachments, body, form);
        outcome.reply = delivery.reply;
        outcome.accepted = std::move(delivery.accepted);
        outcome.refused = std::move(delivery.refused);
        outcome.sent = true;
        return outcome;
    } catch (const SendError& e) {
        outcome.refused = e.refused();
        outcome.reason = e.reason();
        outcome.reply = e.serverReply();
        outcome.cause = causeOf(e);
        outcome.dataAnswered = e.dataAnswered();
        outcome.unconfirmed = e.unconfirmed();
    } catch (const std::exception& e) {
        outcome.cause = QString::fromUtf8(e.what());
    }
    logLine(failureLine(sendTo));
    return outcome;
}

std::optional<TlsMode> fixedTlsMode(const SmtpSettings& settings)
{
    if (!settings.ssl)
        return TlsMode::None;
    if (settings.port == settings.startTlsPort)
        return TlsMode::StartTls;
    if (settings.port == ImplicitTlsPort)
        return TlsMode::Implicit;
    return std::nullopt;
}

namespace {

// One connection up to the server's EHLO and no further; the libcurl code it ended with.
CURLcode connectOnly(const SmtpSettings& settings, TlsMode mode)
{
    soap::curl::Easy easy;
    CURL* h = easy.get();
    char errorText[CURL_ERROR_SIZE] = {};
    setCommonOptions(h, settings, urlFor(settings, mode), errorText);
    setOption(h, CURLOPT_CONNECT_ONLY, 1L);
    setTls(h, mode, QFile::encodeName(settings.caCertFile));
    ReplyLog replies;
    return performWatched(h, settings, replies).code;
}

} // namespace

TlsMode detectedTlsMode(const SmtpSettings& settings)
{
    // A TLS server waits for the client's hello; a plain one greets first, and the handshake takes
    // that greeting for a broken record at once. Any other failure is the letter's to report.
    if (connectOnly(settings, TlsMode::Implicit) != CURLE_SSL_CONNECT_ERROR)
        return TlsMode::Implicit;
    return connectOnly(settings, TlsMode::None) == CURLE_OK ? TlsMode::StartTls : TlsMode::Implicit;
}

QString subjectAsSent(const SmtpSettings& settings, const LetterForm& form, const QString& subject)
{
    return !form.ownSubject && settings.manualSubject && !settings.manualSubjectText.isEmpty() ? settings.manualSubjectText
                                                                                               : subject;
}

} // namespace mail
