/*
 * Checks the password scrambling: encode and Decode are applied to texts of various lengths and
 * scripts, and the key's effect is checked byte by byte over all 256 ANSI values.
 */
#include <QTest>

#include "settings/CodePage.h"
#include "settings/Scramble.h"

class TestScramble : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void keyChangesOnlyTheLowBits();
};

// back is the result of a round trip: text is cut to 255 ANSI bytes, and characters outside the
// code page become question marks, with a character beyond the BMP giving a single mark.
void TestScramble::roundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("back"); // Decode(encode(plain))

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("latin") << QStringLiteral("Secret-42!") << QStringLiteral("Secret-42!");
    QTest::newRow("cyrillic") << QStringLiteral("ПарольЁё") << QStringLiteral("ПарольЁё");
    QTest::newRow("300 characters keep 255") << QString(300, u'a') << QString(255, u'a');
    // Each ж is one ANSI byte, so 256 of them keep 255.
    QTest::newRow("255 cyrillic bytes") << QString(256, u'ж') << QString(255, u'ж');
    QTest::newRow("outside the code page") << QStringLiteral("p中w") << QStringLiteral("p?w");
    QTest::newRow("beyond the BMP") << QStringLiteral("a\U0001F600b") << QStringLiteral("a?b");
}

void TestScramble::roundTrip()
{
    QFETCH(QString, plain);
    QFETCH(QString, back);
    const QString scrambled = settings::encode(plain);
    QCOMPARE(settings::Decode(scrambled), back);
    // Decoding first and encoding after gives the same result, since both are one bytewise
    // operation.
    QCOMPARE(settings::encode(settings::Decode(plain)), back);
    // The same operation both ways, so a hand-written plain value is taken as scrambled.
    QCOMPARE(settings::Decode(plain), scrambled);
    // Scrambling maps one byte to one byte, so the ANSI length is unchanged.
    QCOMPARE(settings::toAnsi(scrambled).size(), settings::toAnsi(back).size());
    // A key from 1 to 31 changes every byte, so a non-empty text never scrambles to itself.
    if (!plain.isEmpty())
        QVERIFY(scrambled != back);
}

void TestScramble::keyChangesOnlyTheLowBits()
{
    // A key in 1..31 flips only the low five bits of each byte.
    static_assert(settings::ScrambleKey >= 1 && settings::ScrambleKey <= 31);
    QCOMPARE(settings::encode(QStringLiteral("abc")), QStringLiteral("psr"));
    // Every byte stays in its group of 32: Cyrillic letters stay letters of the same case.
    const QString upper = QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    const QString lower = upper.toLower();
    for (const QChar c : settings::encode(upper))
        QVERIFY(upper.contains(c));
    for (const QChar c : settings::encode(lower))
        QVERIFY(lower.contains(c));
    // Every byte value goes from ANSI through encode and back to ANSI. It must come out as one
    // byte equal to b XOR the key, with its top three bits unchanged.
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const QByteArray out = settings::toAnsi(settings::encode(settings::fromAnsi(QByteArrayView(&byte, 1))));
        QCOMPARE(out.size(), 1);
        QCOMPARE(static_cast<unsigned char>(out[0]) & 0xE0, b & 0xE0);
        QCOMPARE(static_cast<unsigned char>(out[0]), static_cast<unsigned char>(b ^ settings::ScrambleKey));
    }
}

QTEST_GUILESS_MAIN(TestScramble)
#include "tst_Scramble.moc"
