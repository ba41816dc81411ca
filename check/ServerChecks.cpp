/*
 * Checks the access-control server and the reporting server it hands out, reading only. checkTls
 * makes the same handshake a night's transfer makes and grades reachability, trust and expiry.
 * checkServers runs checkTls on a side thread through aside, then logs on through
 * reports::Connection with a QuietConnectView that keeps what Connect would show. It then probes
 * the reporting service with an empty POST that carries no logon, to learn the schemes it offers,
 * and lists the reports of the folder. Each template entry "report/preset" is matched against that
 * list and the presets the access-control server returns. Every result goes to the view as it is
 * made and into the returned list in the same order; a failure or cancel before the template
 * entries ends the run.
 */
#include "check/ServerChecks.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <QHash>
#include <QUrl>

#include "acs/LNetworkService.h"
#include "reports/Causes.h"
#include "reports/Connection.h"
#include "reports/ReportNames.h"
#include "soap/CurlTransfer.h"
#include "soap/Errors.h"
#include "soap/ServerCertificate.h"

namespace check {
namespace {

// Advice for a certificate that fails verification, given by checkTls after the expiry check.
const QString CaFileAdvice = QStringLiteral("Укажите файл центра сертификации сервера в настройке CACertFile.");

// Builds a CheckResult in field order; advice defaults to empty for findings with no known remedy.
CheckResult make(State state, const QString& what, const QString& finding, const QString& advice = {})
{
    return {state, what, finding, advice};
}

// Runs work on a thread of its own and lets the window's events run until it is done.
template <typename F> void aside(CheckView& view, F&& work)
{
    // Written by the worker thread and polled by this one without a lock, hence atomic.
    std::atomic<bool> done = false;
    // The reference captures of work and done stay valid because this function joins the thread
    // before it returns.
    std::thread t([&] {
        work();
        done = true;
    });
    // Polls every 10 ms and lets the view run its events so the window stays responsive; a cancel
    // request does not end this wait, and the work always runs to its end.
    while (!done) {
        view.letEventsRun();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    t.join();
}

// What Connect shows, kept instead of shown.
class QuietConnectView : public reports::ConnectView
{
public:
    // Keeps the check's view only to forward letEventsRun, so the waits inside Connect still let
    // the window run.
    explicit QuietConnectView(CheckView& view)
        : m_view(view)
    {
    }
    void setDbVersionText(const QString& text) override { dbVersion = text; }
    void setReportsVersionText(const QString& text) override { reportsVersion = text; }
    void showInfo(const QString& text) override { box = text; }
    // A failure keeps both its message and its cause; checkServers shows the cause and falls back
    // to the message only when the cause is empty.
    void showFailure(const QString& text, const QString& why) override
    {
        box = text;
        cause = why;
    }
    void letEventsRun() override { m_view.letEventsRun(); }

    // Filled while Connect runs and read by checkServers after it returns.
    QString dbVersion;
    QString reportsVersion;
    QString box;
    QString cause;

private:
    CheckView& m_view;
};

// libcurl header callback: user is the QList<QByteArray> set as CURLOPT_HEADERDATA. Each header
// line is stored trimmed, and returning size*count tells libcurl every byte was taken; any other
// count would abort the transfer.
size_t collectHeader(char* data, size_t size, size_t count, void* user)
{
    auto* lines = static_cast<QList<QByteArray>*>(user);
    lines->append(QByteArray(data, qsizetype(size * count)).trimmed());
    return size * count;
}

// The body is not needed, but it must be consumed in full, or libcurl treats the write as failed.
size_t discardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// answered: the transfer ended with CURLE_OK; status: the HTTP code; schemes: the distinct first
// words of the WWW-Authenticate headers in order of arrival; error: why no answer came.
struct HttpProbe
{
    bool answered = false;
    long status = 0;
    QStringList schemes;
    QString error;
};

// One GET without a logon: does the address answer, and which logons does it offer.
HttpProbe probeHttp(const QString& url, const QString& caFile, int timeoutMs)
{
    HttpProbe probe;
    soap::curl::Easy easy;
    CURL* h = easy.get();
    const QByteArray u = url.toUtf8();
    const QByteArray ca = caFile.toLocal8Bit();
    QList<QByteArray> headers;
    curl_easy_setopt(h, CURLOPT_URL, u.constData());
    // Only http and https may be used, so an address with any other scheme fails instead of being
    // fetched.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // An empty POST without a logon: the server's authentication answers before any SOAP is read.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
    // The header list has to stay alive until perform, as libcurl keeps the pointer given to
    // CURLOPT_HTTPHEADER instead of copying the list.
    soap::curl::Slist contentType;
    contentType.append("Content-Type: text/xml; charset=utf-8");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, contentType.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discardBody);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    // An empty caFile passes null instead of an empty path.
    soap::curl::setTrust(h, caFile.isEmpty() ? nullptr : ca.constData());
    const QUrl parsed(url);
    // For https the address and its certificate are tried first, with port 443 when the URL names
    // none. A refusal becomes the error, and no request is sent.
    if (parsed.scheme().compare(u"https", Qt::CaseInsensitive) == 0) {
        if (const std::optional<soap::curl::Handshake> refused = soap::curl::checkAddressFirst(
                h, parsed.host(), parsed.port(443), caFile.isEmpty() ? nullptr : ca.constData(), timeoutMs)) {
            probe.error = refused->why;
            return probe;
        }
    }
    const soap::curl::TransferResult r = soap::curl::perform(h);
    // A transport failure leaves answered false, and libcurl's text for the code becomes the
    // error.
    if (r.code != CURLE_OK) {
        probe.error = QString::fromUtf8(curl_easy_strerror(r.code));
        return probe;
    }
    probe.answered = true;
    // Any HTTP status counts as an answer, a 401 included; status stays 0 if libcurl reports no
    // response code.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &probe.status);
    for (const QByteArray& line : std::as_const(headers)) {
        // Header names are compared case-insensitively. 17 is the length of the name with its
        // colon, so "WWW-Authenticate: NTLM" gives "NTLM" and "Negotiate abc" gives "Negotiate",
        // cut at the first blank.
        if (line.toLower().startsWith("www-authenticate:")) {
            const QByteArray value = line.mid(17).trimmed();
            const QString scheme = QString::fromLatin1(value.left(value.indexOf(' ') < 0 ? value.size() : value.indexOf(' ')));
            // A scheme seen in several headers is listed once, in order of first appearance.
            if (!scheme.isEmpty() && !probe.schemes.contains(scheme))
                probe.schemes << scheme;
        }
    }
    return probe;
}

} // namespace

// Returns one error result when the host is not reached; otherwise the reachable result and then
// exactly one certificate result.
QList<CheckResult> checkTls(const QString& serverWhat, const QString& host, int port, const QString& caFile, const QDateTime& now,
                            int timeoutMs)
{
    QList<CheckResult> out;
    const QString certWhat = QStringLiteral("Сертификат: ") + serverWhat;
    const QByteArray ca = caFile.toLocal8Bit();
    const char* extra = caFile.isEmpty() ? nullptr : ca.constData();
    // The handshake a night's transfer makes, with its very trust and host check.
    const soap::curl::Handshake night = soap::curl::handshake(host, port, extra, timeoutMs, true);
    // No connection at all: a single error, and no certificate verdict.
    if (!night.reached) {
        out << make(State::Error, serverWhat, QStringLiteral("%1:%2 недоступен: %3").arg(host).arg(port).arg(night.why),
                    QStringLiteral("Проверьте адрес сервера и что сервер запущен."));
        return out;
    }
    out << make(State::Ok, serverWhat, QStringLiteral("%1:%2 доступен").arg(host).arg(port));
    QList<soap::ServerCertificate> chain = night.chain;
    if (night.code != CURLE_OK) {
        // Refused: the chain is read once more without any check, only for its dates.
        const soap::curl::Handshake seen = soap::curl::handshake(host, port, nullptr, timeoutMs, false);
        if (seen.code != CURLE_OK) {
            out << make(State::Error, certWhat, QStringLiteral("TLS не установлен: ") + night.why);
            return out;
        }
        chain = seen.chain;
    }
    // The chain is only as valid as its earliest notAfter. For example, a leaf valid for 200 more
    // days over an intermediate valid for 40 gives 40.
    QDateTime expiry;
    for (const soap::ServerCertificate& c : std::as_const(chain))
        if (!expiry.isValid() || c.notAfter < expiry)
            expiry = c.notAfter;
    // An empty chain leaves expiry invalid, which makes until empty and skips the expiry test.
    const QString until = expiry.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
    // Expiry is tested before trust, so an expired certificate that also fails verification gets
    // the advice to replace it, not the CA-file advice.
    if (expiry.isValid() && expiry < now) {
        out << make(State::Error, certWhat, QStringLiteral("срок действия истек %1").arg(until),
                    QStringLiteral("Замените сертификат сервера."));
        return out;
    }
    if (night.code != CURLE_OK) {
        out << make(State::Error, certWhat, QStringLiteral("не доверенный: ") + night.why, CaFileAdvice);
        return out;
    }
    // Whole days, truncated: 29 days and 23 hours left gives 29, a warning. An unknown expiry
    // counts as 365 days and lands in the Ok branch.
    const qint64 daysLeft = expiry.isValid() ? now.secsTo(expiry) / 86400 : 365;
    if (daysLeft < 30)
        out << make(State::Warning, certWhat,
                    QStringLiteral("доверенный, но истекает %1 (через %2 дн.)").arg(until).arg(daysLeft),
                    QStringLiteral("Замените сертификат сервера до этой даты."));
    else
        out << make(State::Ok, certWhat, QStringLiteral("доверенный, действует до %1").arg(until));
    return out;
}

QList<CheckResult> checkServers(const ServerInput& input, const QList<TemplateUnderCheck>& templates, CheckView& view)
{
    QList<CheckResult> out;
    // Each result goes both into the returned list and to the view at once, so the window shows
    // progress as it comes.
    const auto add = [&](const CheckResult& r) {
        out << r;
        view.addResult(r);
    };
    const QString acsWhat = QStringLiteral("Сервер TLX");
    // serviceAddress turns the typed host[:port] into the service URL; a URL with no port is
    // checked on 443.
    const QUrl acsUrl(acs::serviceAddress(input.address.trimmed()));
    QList<CheckResult> tls;
    // The blocking handshakes run on a side thread while this thread keeps the window's events
    // running.
    aside(view, [&] { tls = checkTls(acsWhat, acsUrl.host(), acsUrl.port(443), input.caCertFile, input.now, input.timeoutMs); });
    for (const CheckResult& r : std::as_const(tls))
        add(r);
    // Over a refused certificate every call fails the same way: saying so once is enough.
    if (anyFailed(tls) || view.cancelRequested())
        return out;

    reports::Connection link;
    QuietConnectView quiet(view);
    const reports::ConnectInput connectInput{input.address, input.login, input.password, input.serviceNamespace,
                                             input.caCertFile};
    // Connect runs on this thread with the quiet view. It returns whether the whole connection
    // succeeded, while lastResult tells the stage it stopped at.
    const bool connected = link.Connect(connectInput, quiet);
    const reports::ConnectResult stage = link.lastResult();
    if (stage == reports::ConnectResult::Cancelled)
        return out;
    const QString logonWhat = QStringLiteral("Вход на сервер TLX");
    if (stage == reports::ConnectResult::AccessControlFailed) {
        // A refused logon is recognised only from the cause text, and only then is the
        // login-and-password advice added.
        const bool refused = quiet.cause.contains(QStringLiteral("FailedAuthentication")) ||
                             quiet.cause.contains(QStringLiteral("логин"), Qt::CaseInsensitive);
        add(make(State::Error, logonWhat, quiet.cause.isEmpty() ? quiet.box : quiet.cause,
                 refused ? QStringLiteral("Проверьте логин и пароль TLX в настройках.") : QString()));
        return out;
    }
    // The version word is lowered in place, in the kept text, so it reads mid-sentence after the
    // comma.
    add(make(State::Ok, logonWhat,
             QStringLiteral("принят, ") + quiet.dbVersion.replace(QStringLiteral("Версия"), QStringLiteral("версия"))));

    const QString rsWhat = QStringLiteral("Сервер отчетов");
    // The reporting server's address comes from the logon, so it can only be probed after access
    // control has accepted.
    const QString rsService = link.ReportingServerUrl + QStringLiteral("/ReportService2010.asmx");
    HttpProbe http;
    aside(view, [&] { http = probeHttp(rsService, input.caCertFile, input.timeoutMs); });
    if (!http.answered) {
        add(make(State::Error, rsWhat, QStringLiteral("адрес %1 не отвечает: %2").arg(link.ReportingServerUrl, http.error),
                 QStringLiteral("Исправьте адрес сервера отчетов в настройках сервера TLX.")));
        return out;
    }
    add(make(State::Ok, rsWhat, QStringLiteral("адрес %1 отвечает").arg(link.ReportingServerUrl)));
    const QString offered = http.schemes.isEmpty()
                                ? QStringLiteral("вход не требуется")
                                : QStringLiteral("сервер предлагает ") + http.schemes.join(QStringLiteral(", "));
    const QString rsLogonWhat = QStringLiteral("Вход на сервер отчетов");
    // Connect failed after access control, so the failure belongs to the reporting server's logon.
    // For example, schemes of exactly {Negotiate} get the advice to enable NTLM or Basic; any
    // other list, an empty one included, gets the credentials advice.
    if (!connected) {
        const bool negotiateOnly = http.schemes == QStringList{QStringLiteral("Negotiate")};
        add(make(State::Error, rsLogonWhat, offered + QStringLiteral("; ") + quiet.cause,
                 negotiateOnly ? QStringLiteral("Включите на сервере отчетов проверку подлинности NTLM или Basic.")
                               : QStringLiteral("Проверьте логин и пароль сервера отчетов в настройках сервера TLX.")));
        return out;
    }
    add(make(
        State::Ok, rsLogonWhat,
        QStringLiteral("принят (%1)").arg(offered) +
            (quiet.reportsVersion.isEmpty()
                 ? QString()
                 : QStringLiteral(", ") + quiet.reportsVersion.replace(QStringLiteral("Версия"), QStringLiteral("версия")))));

    const QString folderWhat = QStringLiteral("Папка /Telvarix");
    QList<reports::CatalogItem> items;
    try {
        // Asks for the items of type Report under the folder; the loop below keeps only items
        // whose TypeName is Report.
        const reports::SearchCondition byType{QStringLiteral("In"), {QStringLiteral("Report")}, QStringLiteral("Type")};
        items = link.reportingService->FindItems(QStringLiteral("/Telvarix"), QStringLiteral("Or"), {}, {byType});
        view.letEventsRun();
    } catch (const std::exception& e) {
        // causeOf turns the thrown exception into the readable finding; with no folder listing the
        // template entries cannot be judged, so the run ends.
        add(make(State::Error, folderWhat, reports::causeOf(e),
                 QStringLiteral("Проверьте, что отчеты Telvarix развернуты на сервере отчетов.")));
        return out;
    }
    QStringList reportNames;
    for (const reports::CatalogItem& item : std::as_const(items))
        if (item.TypeName == u"Report")
            reportNames << item.Name;
    add(make(State::Ok, folderWhat, QStringLiteral("отчетов %1").arg(reportNames.size())));

    // The presets of each report, asked once however many entries name it.
    QHash<QString, QStringList> presetsOf;
    // Reports whose preset list failed, with the cause, so a failing report is also asked only
    // once.
    QHash<QString, QString> presetError;
    for (const TemplateUnderCheck& t : templates) {
        for (const QString& entry : t.stored.reports) {
            if (view.cancelRequested())
                return out;
            const QString what = QStringLiteral("Шаблон «%1»: отчет %2").arg(t.name, entry);
            // The entry splits at its first slash: "A/B/C" gives report "A" and preset "B/C".
            const qsizetype slash = entry.indexOf(u'/');
            if (slash < 0) {
                add(make(State::Error, what, QStringLiteral("в строке нет \"/\" между отчетом и шаблоном отчета"),
                         QStringLiteral("Удалите строку и добавьте отчет заново из списка.")));
                continue;
            }
            const QString report = entry.left(slash);
            const QString preset = entry.mid(slash + 1);
            QString listed;
            // An exact name wins over a case-insensitive match, and the first case-insensitive
            // match is kept only until an exact one shows up. For example, the list {"sales",
            // "Sales"} and report "Sales" give "Sales".
            for (const QString& name : std::as_const(reportNames))
                if (name == report || (listed.isEmpty() && name.compare(report, Qt::CaseInsensitive) == 0))
                    listed = name;
            if (listed.isEmpty()) {
                add(make(State::Error, what, QStringLiteral("отчета «%1» нет в /Telvarix").arg(report),
                         QStringLiteral("Удалите строку или разверните отчет на сервере отчетов.")));
                continue;
            }
            // The report differs only in case from the one on the server, and is an error of its
            // own.
            if (listed != report) {
                add(make(State::Error, what,
                         QStringLiteral("имя отличается регистром букв от «%1»: отчет выполнится без параметров").arg(listed),
                         QStringLiteral("Удалите строку и добавьте отчет заново из списка отчетов.")));
                continue;
            }
            // A report with no parameter builder is an error even when it exists on the server.
            if (reports::builderFor(report) == reports::BuilderKind::None) {
                add(make(State::Error, what, QStringLiteral("для отчета «%1» программа не умеет задавать параметры").arg(report),
                         QStringLiteral("Удалите строку из шаблона.")));
                continue;
            }
            // The server is asked only for the first entry that names this report; later entries
            // reuse the stored list or the stored error.
            if (!presetsOf.contains(report) && !presetError.contains(report)) {
                try {
                    QStringList names;
                    // The presets are the names the access-control server lists under the folder
                    // path plus the report.
                    for (const acs::ReportSlimInfo& info : link.networkService->GetReports(QStringLiteral("/Telvarix/") + report))
                        names << info.Name;
                    presetsOf.insert(report, names);
                } catch (const std::exception& e) {
                    presetError.insert(report, reports::causeOf(e));
                }
                view.letEventsRun();
            }
            if (presetError.contains(report)) {
                add(make(State::Error, what, QStringLiteral("шаблоны отчета не прочитаны: ") + presetError.value(report)));
                continue;
            }
            // Preset names are compared exactly, case included.
            if (!presetsOf.value(report).contains(preset)) {
                add(make(State::Error, what, QStringLiteral("на сервере TLX нет шаблона отчета «%1»").arg(preset),
                         QStringLiteral("Выберите шаблон отчета заново: его переименовали или удалили на сервере TLX.")));
                continue;
            }
            add(make(State::Ok, what, QStringLiteral("отчет и шаблон отчета на месте")));
        }
    }
    // Called only after the whole template loop; none of the early returns above reach it.
    link.Disconect();
    return out;
}

} // namespace check
