/*
 * Turns the saved progress of a download bundle into an indented JSON report. The bundle's record
 * supplies the path of the progress file, whose decoded handles become one range entry each and
 * add up to the total. A missing, empty or undecodable progress file gives no report.
 */
#include "cli/BundleInspector.h"

#include "common/Log.h"
#include "engine/BundleFiles.h"
#include "engine/CURLRemoteFile.h"
#include "engine/ProgressFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace plovik {

namespace {

// Rounds to two decimals by scaling to hundredths of a percent first: 1 of 3 gives 3333.33,
// rounded to 3333, so 33.33. A whole of zero or less gives 0 instead of a division by zero.
double percentOf(qint64 part, qint64 whole) {
    if (whole <= 0)
        return 0;
    return std::round(static_cast<double>(part) * 10000.0 / static_cast<double>(whole)) / 100.0;
}

// An empty address becomes JSON null; any other goes through the log's masking before it enters
// the report.
QJsonValue urlValue(const QUrl& url) {
    if (url.isEmpty())
        return QJsonValue::Null;
    return log::maskedURL(url);
}

} // namespace

std::optional<QByteArray> BundleInspector::inspect(const QUrl& bundle, Error* error) {
    const auto record = CURLRemoteFile::createWithBundleFile(bundle);
    const QFileInfo progressPath(record->progressFilePath().toLocalFile());
    QByteArray bytes;
    Error readError;
    if (!BundleFiles::readFile(progressPath.path(), QFile::encodeName(progressPath.fileName()).constData(),
                               bytes, &readError)) {
        setError(error, Error::posix(ENOENT, QStringLiteral("%1 has no progress file (%2)")
                                                 .arg(bundle.toLocalFile(), readError.description())));
        return std::nullopt;
    }
    // An empty file reads without error, so it is told apart here, before decoding, to give a
    // message of its own.
    if (bytes.isEmpty()) {
        setError(error, Error::posix(ENOENT, QStringLiteral("%1 holds no saved progress yet: its progress "
                                                            "file is empty, and the address is not known")
                                                 .arg(bundle.toLocalFile())));
        return std::nullopt;
    }
    ProgressFile progress;
    if (!ProgressFile::decode(bytes, progress, error))
        return std::nullopt;

    QJsonArray ranges;
    qint64 received = 0;
    for (const CurlEasyPtr& handle : progress.easyHandles) {
        // An upper bound of 0 means the range runs to the end of the file. With a file size of
        // 1000, a lower bound of 600 and an offset of 700, 100 of 400 bytes are done: 25 percent.
        // The report still shows the stored 0.
        const qint64 upper = handle->upperBound() == 0 ? progress.fileSize : handle->upperBound();
        const qint64 done = handle->currentOffset() - handle->lowerBound();
        received += done;
        ranges.append(QJsonObject{
            {QStringLiteral("lowerBound"), handle->lowerBound()},
            {QStringLiteral("upperBound"), handle->upperBound()},
            {QStringLiteral("offset"), handle->currentOffset()},
            {QStringLiteral("percent"), percentOf(done, upper - handle->lowerBound())},
        });
    }
    const QJsonObject document{
        {QStringLiteral("URL"), urlValue(progress.URL)},
        {QStringLiteral("fileSize"), progress.fileSize},
        {QStringLiteral("referer"), urlValue(progress.HTTPReferer)},
        {QStringLiteral("ranges"), ranges},
        {QStringLiteral("total"),
         QJsonObject{{QStringLiteral("bytes"), received},
                     {QStringLiteral("percent"), percentOf(received, progress.fileSize)}}},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

} // namespace plovik
