// libcurl and libzip are loaded when first called, not at start; what a missing library or entry point says.
#include <stdexcept>

#include <curl/curl.h>
#include <dlfcn.h>
#include <zip.h>

#include <QtTest>

#include "soap/OnDemandLibrary.h"

namespace {

// Tests that libcurl and libzip are mapped into the process only when one of their functions is
// first called, and that soap::OnDemandLibrary throws std::runtime_error with a readable message
// for a missing library or entry point. loaded() asks dlopen with RTLD_NOLOAD, which returns a
// handle only for a library already mapped and never maps one, then drops the reference that call
// added. loadedOnFirstCall needs no curl or zip call to have happened earlier in the process.
bool loaded(const char* soname)
{
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle); // only the reference NOLOAD took
    return handle != nullptr;
}

} // namespace

class TestOnDemandLibrary : public QObject
{
    Q_OBJECT

private slots:
    void loadedOnFirstCall();
    void resolvesAnEntryPoint();
    void failures_data();
    void failures();
};

void TestOnDemandLibrary::loadedOnFirstCall()
{
    // Both must still be absent here; a library mapped at start would fail this check.
    QVERIFY(!loaded(TELVARIX_CURL_LIBRARY));
    QVERIFY(!loaded(TELVARIX_ZIP_LIBRARY));

    CURL* easy = curl_easy_init();
    QVERIFY(easy);
    // A variadic entry point hands its one argument on by the option's type.
    QCOMPARE(curl_easy_setopt(easy, CURLOPT_URL, "https://127.0.0.1:1/"), CURLE_OK);
    QCOMPARE(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 1500L), CURLE_OK);
    // One shifted left by 40 needs more than 32 bits, so this checks that a 64-bit option value
    // reaches libcurl whole.
    QCOMPARE(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(1) << 40), CURLE_OK);
    char* url = nullptr;
    // Reading the URL back shows the setopt calls reached the same handle.
    QCOMPARE(curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url), CURLE_OK);
    QCOMPARE(QByteArray(url), QByteArray("https://127.0.0.1:1/"));
    curl_easy_cleanup(easy);
    QVERIFY(loaded(TELVARIX_CURL_LIBRARY));
    // Using curl must not drag libzip in; each library is loaded on its own.
    QVERIFY(!loaded(TELVARIX_ZIP_LIBRARY));

    int error = 0;
    // A missing path fails with ZIP_ER_NOENT, which is enough to make libzip load without any
    // file.
    QVERIFY(!zip_open("/nonexistent/telvarix.zip", 0, &error));
    QCOMPARE(error, ZIP_ER_NOENT);
    QVERIFY(loaded(TELVARIX_ZIP_LIBRARY));
}

void TestOnDemandLibrary::resolvesAnEntryPoint()
{
    const soap::OnDemandLibrary libc("libc.so.6");
    const auto length = libc.entryPoint<size_t (*)(const char*)>("strlen");
    // Six Cyrillic letters of two UTF-8 bytes each give 12.
    QCOMPARE(length("четыре"), size_t(12));
}

void TestOnDemandLibrary::failures_data()
{
    QTest::addColumn<QByteArray>("soname");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no library") << QByteArray("libtelvarix-missing.so.1") << QByteArray()
                                << QStringLiteral("libtelvarix-missing.so.1 could not be loaded: ");
    QTest::newRow("no entry point") << QByteArray("libc.so.6") << QByteArray("telvarix_no_such_entry")
                                    << QStringLiteral("libc.so.6 has no telvarix_no_such_entry");
}

void TestOnDemandLibrary::failures()
{
    QFETCH(QByteArray, soname);
    QFETCH(QByteArray, entry);
    QFETCH(QString, expected);
    try {
        const soap::OnDemandLibrary library(soname.constData());
        // Rows with an empty entry expect the constructor itself to throw, so the library is
        // opened when constructed.
        if (!entry.isEmpty())
            library.entryPoint<void (*)()>(entry.constData());
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        // Only a prefix is compared because the text after the colon is not fixed here; e.what()
        // is shown when it differs.
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(expected), e.what());
    }
}

QTEST_GUILESS_MAIN(TestOnDemandLibrary)
#include "tst_OnDemandLibrary.moc"
