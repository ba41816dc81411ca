/*
 * Parses just enough of an X.509 certificate's DER encoding to get its validity dates, issuer and
 * subject names, public key and subjectAltName entries, and turns host strings into address bytes
 * to compare with those entries. take reads one tag-length-value element and moves a view past it.
 * fromDer walks the TBSCertificate fields in order with take and hands the [3] extensions to
 * readExtensions, which passes only subjectAltName values to readNames. Any malformed part returns
 * nullopt, so a bad certificate yields nothing rather than a partial one. fromPem base64-decodes
 * the first PEM block into fromDer, and addressBytes gives the 4 or 16 bytes that namesAddress
 * matches.
 */
#include "soap/ServerCertificate.h"

#include <QTimeZone>

namespace soap {
namespace {

// One DER element: its tag, its content and the whole encoding.
struct Element
{
    quint8 tag = 0;
    // Both views point into the buffer given to take, so an Element must not outlive it; whole
    // also covers the tag and length bytes, which is what issuer and subject keep.
    QByteArrayView content;
    QByteArrayView whole;
};

// Tag bytes as they appear on the wire, with class and constructed bits included: 0xa0 and 0xa3
// are the context-specific [0] version and [3] extensions, and 0x82 and 0x87 are the GeneralName
// forms [2] and [7].
constexpr quint8 Sequence = 0x30;
constexpr quint8 UtcTime = 0x17;
constexpr quint8 GeneralizedTime = 0x18;
constexpr quint8 Boolean = 0x01;
constexpr quint8 OctetString = 0x04;
constexpr quint8 ObjectId = 0x06;
constexpr quint8 ExplicitVersion = 0xa0;
constexpr quint8 ExplicitExtensions = 0xa3;
constexpr quint8 DnsNameTag = 0x82;
constexpr quint8 IpAddressTag = 0x87;
// 2.5.29.17, subjectAltName
constexpr char SubjectAltNameOid[] = "\x55\x1d\x11";

// Reads the element at the front of `in` and moves past it.
std::optional<Element> take(QByteArrayView& in)
{
    // A tag byte and at least one length byte are needed.
    if (in.size() < 2)
        return std::nullopt;
    const quint8 tag = quint8(in[0]);
    if ((tag & 0x1f) == 0x1f)
        return std::nullopt; // long-form tags: none of the fields read here has one
    qsizetype pos = 2;
    // Short form: a first length byte below 0x80 is the length itself, so 0x05 means five content
    // bytes.
    qsizetype length = quint8(in[1]);
    // Long form: the low seven bits count the big-endian length bytes that follow. For example,
    // 0x82 0x01 0x2c gives 300, with content starting at pos 4.
    if (length >= 0x80) {
        const int octets = int(length & 0x7f);
        // A count of zero would be the indefinite length, which DER has no use for. The cap of
        // four keeps the length within 32 bits.
        if (octets == 0 || octets > 4 || in.size() < 2 + octets)
            return std::nullopt;
        length = 0;
        for (int i = 0; i < octets; ++i)
            length = (length << 8) | quint8(in[pos++]);
    }
    // Comparing against the bytes left, instead of adding pos and length, keeps a huge declared
    // length from overflowing. `in` is only advanced after every check has passed.
    if (length > in.size() - pos)
        return std::nullopt;
    Element e{tag, in.sliced(pos, length), in.first(pos + length)};
    in = in.sliced(pos + length);
    return e;
}

std::optional<Element> take(QByteArrayView& in, quint8 tag)
{
    // On a tag mismatch the element has still been consumed from `in`, so callers treat nullopt as
    // the end of parsing.
    std::optional<Element> e = take(in);
    if (!e || e->tag != tag)
        return std::nullopt;
    return e;
}

// Read as date and time apart: a wall-clock time that a local zone skips must not move.
QDateTime readTime(const Element& e)
{
    // Only times ending in Z (UTC) are read; a local offset makes the date invalid and so refuses
    // the certificate.
    const QString text = QString::fromLatin1(e.content);
    if (!text.endsWith(u'Z'))
        return {};
    QDate date;
    QTime time;
    // The lengths fix the forms: YYMMDDHHMMSSZ (13 characters) or YYYYMMDDHHMMSSZ (15 characters).
    // Fractional seconds fail the length check.
    if (e.tag == UtcTime && text.size() == 13) {
        date = QDate::fromString(text.first(6), QStringLiteral("yyMMdd"));
        // Two-digit years: 50 and above are 19xx, below are 20xx.
        if (date.isValid() && date.year() < 1950)
            date = date.addYears(100);
        time = QTime::fromString(text.sliced(6, 6), QStringLiteral("HHmmss"));
    } else if (e.tag == GeneralizedTime && text.size() == 15) {
        date = QDate::fromString(text.first(8), QStringLiteral("yyyyMMdd"));
        time = QTime::fromString(text.sliced(8, 6), QStringLiteral("HHmmss"));
    }
    if (!date.isValid() || !time.isValid())
        return {};
    // The date and time are given together with an explicit UTC zone, so no local-zone conversion
    // takes place.
    return QDateTime(date, time, QTimeZone::utc());
}

bool readNames(QByteArrayView value, ServerCertificate& out)
{
    // value is the content of the extension's OCTET STRING, which holds the GeneralNames SEQUENCE.
    std::optional<Element> names = take(value, Sequence);
    if (!names)
        return false;
    QByteArrayView rest = names->content;
    while (!rest.isEmpty()) {
        const std::optional<Element> name = take(rest);
        if (!name)
            return false;
        // Other name forms, such as email or URI, are skipped, as are iPAddress entries whose
        // length is neither 4 nor 16.
        if (name->tag == IpAddressTag && (name->content.size() == 4 || name->content.size() == 16))
            out.addresses << name->content.toByteArray();
        else if (name->tag == DnsNameTag)
            out.dnsNames << QString::fromLatin1(name->content);
    }
    return true;
}

// `in` is the content of the [3] wrapper, which holds the Extensions SEQUENCE.
bool readExtensions(QByteArrayView in, ServerCertificate& out)
{
    std::optional<Element> list = take(in, Sequence);
    if (!list)
        return false;
    QByteArrayView rest = list->content;
    while (!rest.isEmpty()) {
        std::optional<Element> extension = take(rest, Sequence);
        if (!extension)
            return false;
        QByteArrayView fields = extension->content;
        const std::optional<Element> oid = take(fields, ObjectId);
        if (!oid)
            return false;
        // The critical BOOLEAN is optional, so it is skipped only when the next tag is one.
        if (!fields.isEmpty() && quint8(fields[0]) == Boolean && !take(fields))
            return false;
        const std::optional<Element> value = take(fields, OctetString);
        if (!value)
            return false;
        // The OID is compared by its raw content bytes. Each subjectAltName extension present
        // appends its names.
        if (oid->content == QByteArrayView(SubjectAltNameOid) && !readNames(value->content, out))
            return false;
    }
    return true;
}

std::optional<quint8> hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return quint8(c.unicode() - u'0');
    if (c >= u'a' && c <= u'f')
        return quint8(c.unicode() - u'a' + 10);
    if (c >= u'A' && c <= u'F')
        return quint8(c.unicode() - u'A' + 10);
    return std::nullopt;
}

std::optional<QByteArray> ipv4Bytes(QStringView host)
{
    const QList<QStringView> parts = host.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    QByteArray out;
    for (QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        int value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        out += char(value);
    }
    return out;
}

// Groups of up to four hex digits; the last may be an IPv4 address.
std::optional<QByteArray> ipv6Groups(QStringView text, bool lastMayBeIpv4)
{
    // An empty side of "::" gives no bytes. For example, "::1" has an empty head.
    QByteArray out;
    if (text.isEmpty())
        return out;
    const QList<QStringView> groups = text.split(u':');
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QStringView g = groups[i];
        // Only the last group may be a dotted IPv4 address, and only when the caller allows it. It
        // then stands for two groups (4 bytes).
        if (lastMayBeIpv4 && i == groups.size() - 1 && g.contains(u'.')) {
            const std::optional<QByteArray> v4 = ipv4Bytes(g);
            if (!v4)
                return std::nullopt;
            out += *v4;
            continue;
        }
        if (g.isEmpty() || g.size() > 4)
            return std::nullopt;
        int value = 0;
        for (QChar c : g) {
            const std::optional<quint8> d = hexDigit(c);
            if (!d)
                return std::nullopt;
            value = value * 16 + *d;
        }
        // Each group becomes two big-endian bytes, so "db8" gives 0x0d 0xb8.
        out += char(value >> 8);
        out += char(value & 0xff);
    }
    return out;
}

std::optional<QByteArray> ipv6Bytes(QStringView host)
{
    // Brackets, as they appear around addresses in URLs, are stripped first.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.sliced(1, host.size() - 2);
    // Without a colon the host is not IPv6. Zone suffixes such as "%eth0" are refused.
    if (!host.contains(u':') || host.contains(u'%'))
        return std::nullopt;
    const qsizetype gap = host.indexOf(u"::");
    // Without "::" the groups must fill all 16 bytes, either as eight groups or as six groups plus
    // an IPv4 tail.
    if (gap < 0) {
        std::optional<QByteArray> all = ipv6Groups(host, true);
        return all && all->size() == 16 ? all : std::nullopt;
    }
    // More than one "::" is refused.
    if (host.indexOf(u"::", gap + 1) >= 0)
        return std::nullopt;
    const std::optional<QByteArray> head = ipv6Groups(host.first(gap), false);
    const std::optional<QByteArray> tail = ipv6Groups(host.sliced(gap + 2), true);
    // The gap must stand for at least one zero group. For "fe80::1", head and tail give 2 bytes
    // each, and 12 zero bytes fill the middle.
    if (!head || !tail || head->size() + tail->size() > 14)
        return std::nullopt;
    return *head + QByteArray(16 - head->size() - tail->size(), '\0') + *tail;
}

// Four bytes print as dotted decimal; otherwise the bytes print as colon-separated hex groups with
// no zero compression, so the bytes of ::1 give "0:0:0:0:0:0:0:1".
QString addressText(const QByteArray& bytes)
{
    QStringList parts;
    if (bytes.size() == 4) {
        for (char c : bytes)
            parts << QString::number(quint8(c));
        return parts.join(u'.');
    }
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        parts << QString::number((quint8(bytes[i]) << 8) | quint8(bytes[i + 1]), 16);
    return parts.join(u':');
}

} // namespace

std::optional<ServerCertificate> ServerCertificate::fromDer(QByteArrayView der)
{
    // Only the tbsCertificate inside the outer SEQUENCE is read; the signature fields after it are
    // left alone.
    std::optional<Element> certificate = take(der, Sequence);
    if (!certificate)
        return std::nullopt;
    QByteArrayView outer = certificate->content;
    std::optional<Element> tbs = take(outer, Sequence);
    if (!tbs)
        return std::nullopt;
    QByteArrayView fields = tbs->content;
    // The [0] version is present only in v2 and v3 certificates, so it is skipped only when its
    // tag comes first.
    if (!fields.isEmpty() && quint8(fields[0]) == ExplicitVersion && !take(fields))
        return std::nullopt;
    // serial, signature algorithm
    for (int i = 0; i < 2; ++i)
        if (!take(fields))
            return std::nullopt;
    const std::optional<Element> issuer = take(fields, Sequence);
    if (!issuer)
        return std::nullopt;
    std::optional<Element> validity = take(fields, Sequence);
    if (!validity)
        return std::nullopt;
    QByteArrayView times = validity->content;
    // Either time tag is accepted here; readTime returns an invalid time for any other tag, which
    // refuses the certificate.
    const std::optional<Element> from = take(times);
    const std::optional<Element> until = take(times);
    if (!from || !until)
        return std::nullopt;
    ServerCertificate out;
    out.notBefore = readTime(*from);
    out.notAfter = readTime(*until);
    if (!out.notBefore.isValid() || !out.notAfter.isValid())
        return std::nullopt;
    const std::optional<Element> subject = take(fields, Sequence);
    if (!subject)
        return std::nullopt;
    out.issuer = issuer->whole.toByteArray();
    out.subject = subject->whole.toByteArray();
    const std::optional<Element> key = take(fields, Sequence);
    if (!key)
        return std::nullopt;
    out.publicKeyInfo = key->whole.toByteArray();
    // The remaining fields may be the issuer and subject unique IDs and the [3] extensions; only
    // the extensions are read.
    while (!fields.isEmpty()) {
        const std::optional<Element> optional = take(fields);
        if (!optional)
            return std::nullopt;
        if (optional->tag == ExplicitExtensions && !readExtensions(optional->content, out))
            return std::nullopt;
    }
    return out;
}

std::optional<ServerCertificate> ServerCertificate::fromPem(QByteArrayView pem)
{
    static constexpr QByteArrayView Begin = "-----BEGIN CERTIFICATE-----";
    static constexpr QByteArrayView End = "-----END CERTIFICATE-----";
    // Only the first BEGIN/END pair is used, and any text before it is ignored.
    const qsizetype begin = pem.indexOf(Begin);
    if (begin < 0)
        return std::nullopt;
    const qsizetype body = begin + Begin.size();
    const qsizetype end = pem.indexOf(End, body);
    if (end < 0)
        return std::nullopt;
    QByteArray base64 = pem.sliced(body, end - body).toByteArray();
    base64.replace('\r', "").replace('\n', "").replace(' ', "");
    // Decoding aborts on any character that is not base64, so damaged text gives nothing rather
    // than partial bytes.
    const QByteArray::FromBase64Result der = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!der)
        return std::nullopt;
    return fromDer(*der);
}

// The comparison is on raw bytes, so the address must have the same length as the entry: a 16-byte
// IPv4-mapped address does not match a 4-byte entry.
bool ServerCertificate::namesAddress(QByteArrayView address) const
{
    for (const QByteArray& a : addresses)
        if (a == address)
            return true;
    return false;
}

// IP entries are listed first and DNS names after, each in certificate order.
QString ServerCertificate::describeNames() const
{
    QStringList parts;
    for (const QByteArray& a : addresses)
        parts << QStringLiteral("IP ") + addressText(a);
    for (const QString& n : dnsNames)
        parts << QStringLiteral("DNS ") + n;
    return parts.join(QStringLiteral(", "));
}

// Quadratic over the chain. A self-signed root is not counted as issuing itself. For example, in
// [root, leaf, intermediate] the root issued the intermediate and is passed over, so the leaf is
// returned. If every certificate issued another, the first one is returned.
const ServerCertificate* serverOwn(const QList<ServerCertificate>& chain)
{
    for (const ServerCertificate& candidate : chain) {
        bool issuedAnother = false;
        for (const ServerCertificate& other : chain)
            issuedAnother = issuedAnother || (&other != &candidate && other.issuer == candidate.subject);
        if (!issuedAnother)
            return &candidate;
    }
    return chain.isEmpty() ? nullptr : &chain.first();
}

// IPv4 is tried first; a host name such as "example.com" fits neither form and gives nothing.
std::optional<QByteArray> addressBytes(const QString& host)
{
    if (std::optional<QByteArray> v4 = ipv4Bytes(host))
        return v4;
    return ipv6Bytes(host);
}

} // namespace soap
