#pragma once

#include "engine/CurlEasy.h"
#include "engine/CurlMulti.h"
#include "engine/DataFile.h"
#include "engine/ExpectedDigest.h"
#include "engine/HeldAnswer.h"
#include "engine/HeldBodyBudget.h"
#include "engine/ProgressFile.h"
#include "engine/RangeProgressWatch.h"
#include "engine/RemoteFile.h"
#include "platform/ArchiveValue.h"

#include <QByteArray>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace plovik {

class CurlScout;

// The download record for FTP, SFTP, HTTP and HTTPS addresses: probes the server, splits the file
// into byte ranges fetched over parallel connections, writes every block at its offset into one
// data file and keeps its progress in a ".pkdownload" bundle beside the target.
class CURLRemoteFile : public RemoteFile, public CurlEasyDelegate {
    Q_OBJECT
public:
    ~CURLRemoteFile() override;

    static std::shared_ptr<CURLRemoteFile> create(const QUrl& url, quint64 partitions, const QUrl& directory);
    // Rebuilds a record from a ".pkdownload" bundle; a record in RF_FAILED when its progress
    // file is missing or unreadable.
    static std::shared_ptr<CURLRemoteFile> createWithBundleFile(const QUrl& bundle);

    std::shared_ptr<RemoteFile> copy() const override;

    // The record's own archive in a saved queue: an object of class "CURLRemoteFile" with the
    // one key "bundlePath". Reading it back opens that bundle; without the key there is no record.
    ArchiveValue archive() const;
    static std::shared_ptr<CURLRemoteFile> createWithArchive(const ArchiveValue& archived);

    QUrl referer() const;
    void setReferer(const QUrl& referer);
    PKAuthTokenPtr authToken() const;
    std::vector<CurlEasyPtr> easyHandles() const;
    void setEasyHandles(std::vector<CurlEasyPtr> handles);
    quint64 requestedPartitions() const { return requestedPartitions_.load(); }
    void setRequestedPartitions(quint64 partitions);
    quint64 partitionCount() const;
    QUrl basePath() const;
    QByteArray bundleBookmark() const;
    QByteArray finalFileBookmark() const;

    qint64 totalBytesDownloaded() const override;
    bool supportsRecovery() const override { return true; }
    bool supportsRenaming() const override { return true; }

    // Bundle locations.
    QUrl bundlePath() const override;
    QUrl finalFilePath() const override;
    bool isHeldInMemory() const override { return withoutBundle_.load(); }
    QUrl progressFilePath() const;
    QUrl tempFilePath() const;
    bool hasAccessToBasePath() const;
    bool bundleExists() const;
    bool finalFileExists() const;
    bool progressFileExists() const;
    // Whether the bundle's progress was ever saved. A missing or empty progress file (a bundle left
    // before its first save, or whose first save, which is not flushed to the disk, a power
    // failure took) holds nothing downloaded: the bundle is prepared afresh.
    static bool bundleHasSavedProgress(const QUrl& bundle);

    // Bundle operations.
    bool ensureFiles(Error* error = nullptr);
    bool saveProgress(Error* error = nullptr) override;
    // Asks the progress-save worker for a save; one asked for while another waits there is the
    // same save, which reads the ranges when it runs. A save that runs after the record failed,
    // stopped or finished writes nothing: a late save never makes a finished bundle again.
    void saveProgressInBackground() override;
    using ProgressCheck = std::function<bool(const ProgressFile& progress, Error* error)>;
    bool loadProgressFile(const QUrl& progressFile, Error* error, const ProgressCheck& onSuccess);
    bool finalizeFile(Error* error = nullptr);
    bool moveBundleTo(const QUrl& folder, Error* error = nullptr) override;
    bool renameFinalFile(const QString& name, Error* error = nullptr) override;
    bool removeFiles(Error* error = nullptr) override;

    // The ranges of a fresh download.
    std::vector<CurlEasyPtr> createCurlHandles() const;
    // The setting "MinimumChunkSize", or the shipped value where it is not set or not positive.
    static qint64 minimumChunkSize();
    // Ranges are split at multiples of this many bytes (libcurl's largest block).
    static constexpr qint64 splitBlock = 16 * 1024;
    // Where a range with bytes from `from` to `upper` left is split, for a range that moves at
    // `rangeRate` bytes a second and a connection that moved at `freedRate` (-1: not known): each
    // keeps a part in proportion to its rate (half and half while a rate is unknown), the cut
    // rounded up to a block boundary. When the range's own part would be less than a block and
    // it is the slower one, the other takes all of what is left (the cut at `from`). -1 when no
    // cut leaves a part at either side.
    static qint64 splitPoint(qint64 from, qint64 upper, double rangeRate = -1, double freedRate = -1);
    // A range that its own rate ends within this time is not split: a new request would hardly
    // end it sooner, and the cut ends its connection.
    static constexpr std::chrono::duration<double> worthwhileSplit{0.1};
    // A range whose transfer has run this long at less than 1/slowRangeFactor of the others'
    // median rate moves its rest to a new request (once).
    static constexpr std::chrono::milliseconds slowRangeAge{500};
    static constexpr double slowRangeFactor = 2.5;
    // A running range that has taken no byte for this long (at least the watch's interval, so one
    // look without a byte) while a connection has ended for want of work moves its rest to a new
    // request; a split gives all of such a range's rest to the free connection.
    static constexpr std::chrono::milliseconds silentRangeAge{50};

    qint64 writeData(QByteArrayView block, qint64 location) override;
    void noteBytesSkipped(qint64 bytes) override;
    void noteHeldByLimit() override;
    void serverIgnoredRange(CurlEasy& handle) override;

    // The digest the finished file must have. A file with another one never takes its final name:
    // it is kept beside it with ".bad" added and the download fails (code ChecksumMismatch). Kept
    // in memory only; a copy of the record keeps it.
    std::optional<ExpectedDigest> expectedDigest() const;
    void setExpectedDigest(std::optional<ExpectedDigest> digest);
    // The name a file that failed its digest check is kept under, before ".bad" is added: the
    // final path unless set (plovik-cli's -o NAME keeps it as NAME.bad). A copy keeps it.
    QString badFileBase() const;
    void setBadFileBase(const QString& path);
    // Where a file that failed its digest check is kept: the base with ".bad" added (a number
    // before it when that name is taken).
    static QString badFilePath(const QString& base, int attempt);

    // The probed file's strong ETag or Last-Modified date, sent with every range in If-Range.
    QByteArray validator() const;

signals:
    void easyHandlesChanged();
    void requestedPartitionsChanged();
    void partitionCountChanged();
    void refererChanged();

protected:
    CURLRemoteFile();

    bool doMakeReady(const PKAuthTokenPtr& token, Error* error) override;
    bool doDownload(Error* error) override;
    void onPause() override;
    void onResume() override;
    void onFail() override;
    void onStop() override;
    void announceProgress() override;

private:
    bool writeProgressFile(Error* error);
    CurlSharePtr share() const;
    bool writeProgressFileLocked(Error* error);
    void saveAskedInBackground();
    bool failPreparation(const Error& failure, Error* error);
    static Error stoppedError();
    // The steps of a preparation: ask the server, find the ranges (saved or new), make the files.
    bool probe(const PKAuthTokenPtr& token, Error* error);
    bool prepareRanges(Error* error);
    bool prepareFiles(Error* error);
    // The transfer itself: passes over the ranges until all are fetched, then the final name.
    bool transferAllRanges(Error* error);
    void keepProbedBody();
    void handOverHeldAnswer();
    std::shared_ptr<HeldAnswer> detachHeldAnswer();
    void dropHeldAnswer();
    TakenAnswer takeHeldAnswer();
    bool limitsAllowHeldAnswer() const;
    bool ensureRangesAndFiles(Error* error);
    // The size of a body held in memory, counted as downloaded; announced when it changes.
    void setHeldBytes(qint64 bytes);
    bool probedWholeFile() const;
    bool holdProbedBody(bool& held, Error* error);
    void releaseHeldBody();
    bool placeHeldBody(Error* error);
    void markEveryRangeDone();
    bool checkProgressAgainstProbe(const ProgressFile& progress, Error* error);
    void requestOnAllHandles(void (CurlEasy::*request)());
    CurlEasyPtr newHandle(qint64 lower, qint64 upper, qint64 offset) const;
    bool transferPass(const std::vector<CurlEasyPtr>& handles, TakenAnswer held = {});
    CurlEasyPtr splitSlowestRange(const CurlEasy& freed);
    bool splitsRanges() const;
    CurlEasyPtr takeRangeFrom(const CurlEasyPtr& victim, qint64 point);
    void announceRanges();
    std::vector<CurlEasyPtr> watchRanges(std::size_t spareConnections);
    CurlEasyPtr moveSlowRange();
    void noteRangeProgress(qint64 nowMs);
    std::vector<CurlEasyPtr> moveSilentRanges();
    CurlEasyPtr slowestSplittableRange(qint64 minimum, double freedRate) const;
    bool allRangesComplete(const std::vector<CurlEasyPtr>& handles) const;
    static bool everyRangeFetched(const std::vector<CurlEasyPtr>& handles);
    void becomeOneRange();
    bool checkFinalPath(Error* error) const;
    bool checkDigest(Error* error);
    QString keepBadData(Error* error);
    bool openDataFile(Error* error);
    bool openDataFileIn(int bundleFd, Error* error);
    std::shared_ptr<DataFile> dataFile() const;
    void closeDataFile();
    void setBasePath(const QUrl& folder);

    mutable std::mutex engineMutex_;
    QUrl referer_;
    PKAuthTokenPtr authToken_;
    std::vector<CurlEasyPtr> easyHandles_;
    CurlScout* activeScout_ = nullptr; // the probe in flight, so that a stop can end it
    QUrl basePath_;
    QByteArray bundleBookmark_;
    QByteArray finalFileBookmark_;
    QByteArray validator_;
    QByteArray probedBody_; // a whole small file the probe read, until readying writes it
    // The probe's answer held for the first range to go on with, until the transfer takes it;
    // under engineMutex_.
    std::shared_ptr<HeldAnswer> heldAnswer_;
    // A whole small file the probe read, held from readying to the transfer instead of a bundle,
    // with its share of the process's budget (holdProbedBody); under engineMutex_.
    QByteArray heldBody_;
    HeldBodyBudget::Share heldBodyShare_;
    // This readying made no bundle: the held body is the download (cleared by the next readying).
    std::atomic<bool> withoutBundle_{false};
    // The size of that body, counted as downloaded: such a download has no ranges.
    std::atomic<qint64> heldBytes_{0};
    // A block went into the data file after its last flush.
    std::atomic<bool> dataUnflushed_{false};
    CurlSharePtr share_; // the download's own, for its probe and every range
    mutable std::mutex dataFileMutex_;
    std::shared_ptr<DataFile> dataFile_;
    std::atomic<bool> rangesIgnored_{false};
    std::atomic<bool> transferring_{false};
    std::atomic<quint64> requestedPartitions_{1};
    std::optional<ExpectedDigest> expectedDigest_; // under engineMutex_
    std::set<const CurlEasy*> movedRanges_;        // ranges made by moveSlowRange; under engineMutex_
    RangeProgressWatch rangeProgress_;             // under engineMutex_
    QString badFileBase_;                          // under engineMutex_
    // A progress save and the removal of the bundle at the end, one at a time; taken before
    // engineMutex_.
    std::mutex bundleMutex_;
    bool bundleRemoved_ = false; // the data has left the bundle; under bundleMutex_
    std::atomic<bool> backgroundSaveQueued_{false};
    // The running connections of this download, shared by its transfer drivers.
    std::shared_ptr<ConnectionRateShare> rateShare_ = std::make_shared<ConnectionRateShare>();
};

using CURLRemoteFilePtr = std::shared_ptr<CURLRemoteFile>;

} // namespace plovik
