/*
 * Probes single addresses with a CurlScout and checks what it learns from the answer: length,
 * range support, page type, need for credentials and the file name to use.
 * runScoutAndGetErrorUsingAuth runs the probe to its end and returns a null Error on success; the
 * getters are read after that. The test servers shape the answer by path, and some paths carry the
 * very header to send back. Two things are shared by the whole process, the pool of kept
 * connections and the certificate authority file, so the tests that touch them put them back in
 * order.
 */
#include "engine/CurlScout.h"

#include "common/ErrorDomains.h"
#include "engine/CurlMulti.h"
#include "engine/MultiHandlePool.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TestServers.h"

#include <QRegularExpression>
#include <QUuid>
#include <gtest/gtest.h>
#include <vector>

using namespace plovik;
using test::TestServers;

namespace {

class CurlScoutTest : public testing::Test {
protected:
    // Repeated for each test, because the authority file is a static setting that one of the tests
    // replaces for a while.
    void SetUp() override { test::trustTestServers(); }

    // The path may carry a query as well, since base and path are joined as text before they are
    // parsed.
    static QUrl http(const QString& path) { return QUrl(TestServers::value("HTTP_BASE") + path); }
};

} // namespace

TEST_F(CurlScoutTest, AnswerWithABodyGivesHeadersLengthAndName) {
    CurlScout scout(http(QStringLiteral("/files/1MiB-plus-7.bin")));
    const Error error = scout.runScoutAndGetErrorUsingAuth(nullptr, {});
    EXPECT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
    // 1048576 + 7 = 1048583 bytes, a length that is no multiple of a block, so rounding would
    // show.
    EXPECT_EQ(scout.contentLength(), 1024 * 1024 + 7);
    EXPECT_TRUE(scout.supportsMultipartDownloads());
    EXPECT_FALSE(scout.isHTMLPage());
    EXPECT_FALSE(scout.requiresAuthentication());
    // Header values are looked up by the name in lower case, however the server wrote it.
    EXPECT_EQ(scout.headerData().value(QStringLiteral("accept-ranges")), QStringLiteral("bytes"));
    EXPECT_EQ(scout.suggestedFilename(), QStringLiteral("1MiB-plus-7.bin"));
}

// The probe's handle does not gather blocks: its delegate sees the body's first block on its own
// (libcurl hands over at most 16 KiB at a time), and refusing it ends the transfer there instead
// of after a receive buffer of 256 KiB has been filled and copied.
// Probes that read their answers whole, one after the other, go over one connection where the
// server keeps it open; where it closes every connection, each probe opens its own and still
// succeeds.
TEST_F(CurlScoutTest, WholeAnswersLeaveTheirConnectionToTheNextProbe) {
    struct Case {
        const char* location;
        int connections;
    };
    for (const Case c : {Case{"/files/", 1}, Case{"/closing/", 3}}) {
        SCOPED_TRACE(c.location);
        // Starts from an empty pool, so that the connections counted below are those of these
        // three probes.
        MultiHandlePool::shared().closeAll();
        // Made anew for each location; otherwise the second pass would find the three requests of
        // the first as well.
        const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (int probe = 0; probe < 3; ++probe) {
            CurlScout scout(http(QLatin1String(c.location) + QStringLiteral("100KiB.bin?") + tag));
            // The limit of 256 KiB lies above the 100 KiB of the file, so the body is read to its
            // end. An HTTP/1.1 connection can serve another request only once the answer before
            // has been read completely.
            scout.setWholeBodyLimit(256 * 1024);
            const Error error = scout.runScoutAndGetErrorUsingAuth(nullptr, {});
            ASSERT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
            EXPECT_EQ(scout.wholeBody().size(), 100 * 1024);
        }
        QList<test::LoggedRequest> requests;
        // The server writes its log after the answer, so the entries are waited for; the count is
        // asserted separately.
        test::spinUntil([&] { return (requests = test::RequestLog::nginx(tag)).size() >= 3; });
        ASSERT_EQ(requests.size(), 3);
        EXPECT_EQ(test::connectionCount(requests), c.connections);
    }
    // Leaves no kept connection behind for other tests and checks that closeAll really empties the
    // pool.
    MultiHandlePool::shared().closeAll();
    EXPECT_EQ(MultiHandlePool::shared().keptCount(), 0u);
}

// First shows the refusal on a bare handle, where the delegate can record each call, then checks
// that a scout sets its own handle up in the same way.
TEST_F(CurlScoutTest, FirstBlockOfTheBodyReachesARefusingDelegateAlone) {
    struct Refuser : CurlEasyDelegate {
        std::vector<qint64> blocks;
        // Returning -1 refuses the block. libcurl then ends the transfer with CURLE_WRITE_ERROR,
        // so a second call must not follow.
        qint64 writeData(QByteArrayView block, qint64) override {
            blocks.push_back(block.size());
            return -1;
        }
    } refuser;
    auto handle = CurlEasy::create(http(QStringLiteral("/files/8MiB.bin")), nullptr, &refuser);
    handle->setGathersBlocks(false);
    CurlMulti({handle}).downloadAndBlock();
    EXPECT_EQ(handle->errorCode(), CURLE_WRITE_ERROR);
    ASSERT_EQ(refuser.blocks.size(), 1u);
    EXPECT_GT(refuser.blocks[0], 0);
    EXPECT_LE(refuser.blocks[0], CURL_MAX_WRITE_SIZE);
    // A refused block does not count as taken, so the offset stays where it was.
    EXPECT_EQ(handle->currentOffset(), 0);

    CurlScout scout(http(QStringLiteral("/files/8MiB.bin")));
    // To the scout, ending the body early is no failure: the error is null, and the length of 8
    // MiB is known without reading the body.
    EXPECT_TRUE(scout.runScoutAndGetErrorUsingAuth(nullptr, {}).isNull());
    EXPECT_FALSE(scout.handle()->gathersBlocks());
    EXPECT_EQ(scout.contentLength(), 8 * 1024 * 1024);
}

TEST_F(CurlScoutTest, HttpsIsVerifiedAgainstTheTrustedAuthority) {
    CurlScout trusted(QUrl(TestServers::value("HTTPS_BASE") + QStringLiteral("/files/100KiB.bin")));
    EXPECT_TRUE(trusted.runScoutAndGetErrorUsingAuth(nullptr, {}).isNull());
    EXPECT_EQ(trusted.contentLength(), 100 * 1024);

    // A file that exists but holds checksums instead of certificates, so nothing in it can vouch
    // for the server.
    CurlEasy::setCertificateAuthorityFile(TestServers::value("FILES_DIR") + QStringLiteral("/SHA256SUMS"));
    CurlScout untrusted(QUrl(TestServers::value("HTTPS_BASE") + QStringLiteral("/files/100KiB.bin")));
    const Error error = untrusted.runScoutAndGetErrorUsingAuth(nullptr, {});
    // Put back right after the probe, since the setting would otherwise make later HTTPS transfers
    // fail.
    test::trustTestServers();
    EXPECT_EQ(error.domain(), ErrorDomain::curlEasy());
    // Which code comes depends on whether the TLS library rejects the file while loading it or
    // only misses the authority when it verifies the server.
    EXPECT_TRUE(error.code() == CURLE_PEER_FAILED_VERIFICATION || error.code() == CURLE_SSL_CACERT_BADFILE)
        << error.code();
}

TEST_F(CurlScoutTest, NotFoundIsAnHttpError) {
    CurlScout scout(http(QStringLiteral("/files/missing.bin")));
    const Error error = scout.runScoutAndGetErrorUsingAuth(nullptr, {});
    // The transfer itself succeeded, so the error comes from the HTTP domain with the status as
    // its code, not from libcurl's own codes.
    EXPECT_TRUE(error.is(ErrorDomain::curlHttp(), 404));
    EXPECT_EQ(error.description(), QStringLiteral("HTTP Status 404 (not found)"));
    EXPECT_FALSE(scout.requiresAuthentication());
}

TEST_F(CurlScoutTest, UnauthorizedAsksForCredentialsAndTheRightOnesPass) {
    const QUrl url = http(QStringLiteral("/auth/100KiB.bin"));
    CurlScout refused(url);
    EXPECT_TRUE(refused.runScoutAndGetErrorUsingAuth(nullptr, {}).is(ErrorDomain::curlHttp(), 401));
    // The status 401 both fails the probe and raises this flag, which a 404 does not. The same
    // address passes below once a token is given.
    EXPECT_TRUE(refused.requiresAuthentication());

    CurlScout accepted(url);
    auto token = PKAuthToken::create(QStringLiteral("http://127.0.0.1"), TestServers::value("AUTH_USER"),
                                     TestServers::value("AUTH_PASSWORD"));
    EXPECT_TRUE(accepted.runScoutAndGetErrorUsingAuth(token, {}).isNull());
    EXPECT_EQ(accepted.contentLength(), 100 * 1024);
}

TEST_F(CurlScoutTest, HtmlPageIsRecognisedAndNamedByItsType) {
    CurlScout scout(http(QStringLiteral("/html/download")));
    EXPECT_TRUE(scout.runScoutAndGetErrorUsingAuth(nullptr, {}).isNull());
    EXPECT_TRUE(scout.isHTMLPage());
    EXPECT_EQ(scout.recommendedExtension(), QStringLiteral("html"));
    // The path ends in a name without an extension, so "download" is completed with the extension
    // that the content type recommends.
    EXPECT_EQ(scout.suggestedFilename(), QStringLiteral("download.html"));
}

// The path ends in 100KiB.bin, but the name in the header takes precedence over it.
TEST_F(CurlScoutTest, ContentDispositionNameWins) {
    CurlScout scout(http(QStringLiteral("/disposition/100KiB.bin")));
    EXPECT_TRUE(scout.runScoutAndGetErrorUsingAuth(nullptr, {}).isNull());
    EXPECT_EQ(scout.contentDispositionFileName(), QStringLiteral("renamed-100KiB.bin"));
    EXPECT_EQ(scout.suggestedFilename(), QStringLiteral("renamed-100KiB.bin"));

    // Spaces inside the name stay; leading dots go.
    CurlScout spaced(
        QUrl(TestServers::value("FAULT_BASE") + QStringLiteral("/disposition/..My%20File.zip/100KiB.bin")));
    EXPECT_TRUE(spaced.runScoutAndGetErrorUsingAuth(nullptr, {}).isNull());
    EXPECT_EQ(spaced.suggestedFilename(), QStringLiteral("My File.zip"));
}

TEST_F(CurlScoutTest, UrlEndingInASlashIsNamedAfterTheWholeAddress) {
    const QUrl url = http(QStringLiteral("/html/"));
    CurlScout scout(url);
    EXPECT_TRUE(scout.runScoutAndGetErrorUsingAuth(nullptr, {}).isNull());
    QString expected = url.toString();
    expected.replace(QLatin1Char('.'), QLatin1Char('_')).replace(QLatin1Char(':'), QLatin1Char('_'));
    expected.replace(QLatin1Char('/'), QLatin1Char('_'));
    EXPECT_EQ(scout.suggestedFilename(), expected + QStringLiteral(".html"));
}

TEST_F(CurlScoutTest, ServerWithoutRangesIsNotMultipart) {
    CurlScout scout(http(QStringLiteral("/noranges/100KiB.bin")));
    // Missing range support is no error; the length is still reported, only splitting the file is
    // ruled out.
    EXPECT_TRUE(scout.runScoutAndGetErrorUsingAuth(nullptr, {}).isNull());
    EXPECT_FALSE(scout.supportsMultipartDownloads());
    EXPECT_EQ(scout.contentLength(), 100 * 1024);
}

TEST_F(CurlScoutTest, FtpLoginAndRefusal) {
    QUrl url(TestServers::value("FTP_BASE") + QStringLiteral("/100KiB.bin"));
    CurlScout refused(url);
    auto wrong = PKAuthToken::create(QStringLiteral("ftp://127.0.0.1"), TestServers::value("FTP_USER"),
                                     QStringLiteral("wrong"));
    const Error error = refused.runScoutAndGetErrorUsingAuth(wrong, {});
    // FTP has no status 401. A refused login arrives as a libcurl code, and the scout has to
    // derive the need for credentials from that as well.
    EXPECT_TRUE(error.is(ErrorDomain::curlEasy(), CURLE_LOGIN_DENIED)) << error.code();
    EXPECT_TRUE(refused.requiresAuthentication());

    CurlScout accepted(url);
    auto right = PKAuthToken::create(QStringLiteral("ftp://127.0.0.1"), TestServers::value("FTP_USER"),
                                     TestServers::value("FTP_PASSWORD"));
    EXPECT_TRUE(accepted.runScoutAndGetErrorUsingAuth(right, {}).isNull());
    EXPECT_TRUE(accepted.supportsMultipartDownloads()) << "ftp needs no header for ranges";
    EXPECT_EQ(accepted.contentLength(), 100 * 1024);
    EXPECT_EQ(accepted.suggestedFilename(), QStringLiteral("100KiB.bin"));
}

TEST_F(CurlScoutTest, OnlyTheFourProtocolsAreUsedAlsoOnRedirects) {
    // libcurl can read file addresses itself, so this fails only because the allowed protocols are
    // restricted.
    CurlScout local(QUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_TRUE(local.runScoutAndGetErrorUsingAuth(nullptr, {})
                    .is(ErrorDomain::curlEasy(), CURLE_UNSUPPORTED_PROTOCOL));

    // The first request is plain HTTP and permitted; the refusal must come from checking the
    // redirect's target too.
    CurlScout redirected(QUrl(TestServers::value("FAULT_BASE") + QStringLiteral("/redirect-file")));
    const Error error = redirected.runScoutAndGetErrorUsingAuth(nullptr, {});
    EXPECT_TRUE(error.is(ErrorDomain::curlEasy(), CURLE_UNSUPPORTED_PROTOCOL)) << error.code();

    // The counterpart: a redirect to a permitted protocol is followed, so the failure above is not
    // a refusal of redirects as such.
    CurlScout followed(QUrl(TestServers::value("FAULT_BASE") + QStringLiteral("/redirect/100KiB.bin")));
    EXPECT_TRUE(followed.runScoutAndGetErrorUsingAuth(nullptr, {}).isNull());
    EXPECT_EQ(followed.suggestedFilename(), QStringLiteral("100KiB.bin"));
}

// Values keep their inner spaces and every colon after the first: a quoted name with a blank, a
// name with a colon (made safe only as a file name), the absolute Location of a redirect and the
// Date header all arrive whole.
TEST_F(CurlScoutTest, HeaderValuesKeepTheirSpacesAndColons) {
    const QString base = TestServers::value("FAULT_BASE");
    CurlScout quoted(
        QUrl(base + QStringLiteral("/disposition-raw/attachment;%20filename=%22a%20b.zip%22/100KiB.bin")));
    EXPECT_TRUE(quoted.runScoutAndGetErrorUsingAuth(nullptr, {}).isNull());
    // The %20 and %22 in the address reach the header as a blank and quotes. The stored value
    // keeps the quotes, and only the suggested name drops them.
    EXPECT_EQ(quoted.headerData().value(QStringLiteral("content-disposition")),
              QStringLiteral("attachment; filename=\"a b.zip\""));
    EXPECT_EQ(quoted.suggestedFilename(), QStringLiteral("a b.zip"));
    EXPECT_EQ(quoted.headerData().value(QStringLiteral("content-type")),
              QStringLiteral("application/octet-stream"));
    // The time alone contains two colons, so splitting at every colon would lose the minutes and
    // seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\w{3}, \\d\\d \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT$"))
                    .match(quoted.headerData().value(QStringLiteral("date")))
                    .hasMatch())
        << quoted.headerData().value(QStringLiteral("date")).toStdString();

    CurlScout colons(
        QUrl(base + QStringLiteral("/disposition-raw/attachment;%20filename=x:y.zip/100KiB.bin")));
    EXPECT_TRUE(colons.runScoutAndGetErrorUsingAuth(nullptr, {}).isNull());
    EXPECT_EQ(colons.headerData().value(QStringLiteral("content-disposition")),
              QStringLiteral("attachment; filename=x:y.zip"));
    // The colon is replaced only here; the header value checked just before still has it.
    EXPECT_EQ(colons.suggestedFilename(), QStringLiteral("x_y.zip"));

    const QUrl faultBase(base);
    CurlScout redirected(QUrl(base + QStringLiteral("/redirect-host/127.0.0.1/100KiB.bin")));
    EXPECT_TRUE(redirected.runScoutAndGetErrorUsingAuth(nullptr, {}).isNull());
    // The redirect has been followed by now, yet the Location of the first answer is still found
    // among the headers. Its port is taken from the base address, as the test server's port is not
    // fixed in this test.
    EXPECT_EQ(redirected.headerData().value(QStringLiteral("location")),
              QStringLiteral("http://127.0.0.1:%1/files/100KiB.bin").arg(faultBase.port()));
}

// filename* (UTF-8, percent-encoded) wins over filename; an unquoted filename ends at ";"; a NUL
// in a name is replaced like the other unsafe characters.
TEST_F(CurlScoutTest, DispositionNamesFollowRfc6266) {
    const QString base = TestServers::value("FAULT_BASE");
    // The names are encoded twice: the server undoes one layer of the path and sends the other on
    // in the header. So a%2520b travels as a%20b and ends as "a b", and nul%2500x as nul%00x,
    // whose NUL becomes an underscore. The charset label counts in either case, and with KOI8-R
    // the plain filename is used instead.
    const QList<std::pair<QString, QString>> cases{
        {"attachment;%20filename=%22plain.bin%22;%20filename*=UTF-8''%25C3%25A9t%25C3%25A9.bin",
         QStringLiteral("\u00e9t\u00e9.bin")},
        {"attachment;%20filename*=utf-8''a%2520b.bin", QStringLiteral("a b.bin")},
        {"attachment;%20filename=token.bin;%20size=3", QStringLiteral("token.bin")},
        {"attachment;%20filename*=UTF-8''nul%2500x.bin", QStringLiteral("nul_x.bin")},
        {"attachment;%20filename*=KOI8-R''x.bin;%20filename=fallback.bin", QStringLiteral("fallback.bin")},
    };
    for (const auto& [disposition, expected] : cases) {
        CurlScout scout(
            QUrl(base + QStringLiteral("/disposition-raw/") + disposition + QStringLiteral("/100KiB.bin")));
        // The disposition is added to the message because the loop goes on after a failed EXPECT,
        // and the line alone would not tell which case it was.
        EXPECT_TRUE(scout.runScoutAndGetErrorUsingAuth(nullptr, {}).isNull()) << disposition.toStdString();
        EXPECT_EQ(scout.suggestedFilename(), expected) << disposition.toStdString();
    }
}
