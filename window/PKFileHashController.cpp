/*
 * Runs a file digest on a serial queue and brings progress and result back to the main thread. The
 * controller and the queued job share one reference-counted object: its atomic flag says that a
 * computation is wanted, and its owner pointer leads back to the controller while that exists.
 * compute sets the flag and queues the job, finished stores the digest and clears the flag, and
 * clearing it earlier cancels. A published digest may start a computation itself, and the verdict
 * is worked out again whenever either side changes.
 */
#include "window/PKFileHashController.h"

#include "common/MainThread.h"
#include "common/SerialQueue.h"
#include "common/States.h"
#include "window/PKFileHash.h"

#include <atomic>

namespace plovik {

// What the queued work shares with its controller: the flag it reads after every chunk, and the
// controller, which only the main thread touches (it is cleared when the controller goes).
struct PKFileHashController::Shared : PKFileHashDelegate {
    std::atomic<bool> computing{false};
    PKFileHashController* owner = nullptr; // main thread only

    bool update(PKFileHash&, qint64 processed, qint64 of) override {
        // A size of 0 cannot be divided by, so -1 stands for unknown progress.
        const double percent =
            of == 0 ? -1.0 : static_cast<double>(processed) * 100.0 / static_cast<double>(of);
        std::weak_ptr<Shared> self = self_;
        RunOnMainThreadAsync([self, percent] {
            // Runs later on the main thread, where the destructor clears owner, so the controller
            // cannot go between this test and its use.
            if (const auto shared = self.lock(); shared && shared->owner) {
                shared->owner->percentComplete_ = percent;
                emit shared->owner->changed();
            }
        });
        // False makes the hash stop and return no digest.
        return computing.load();
    }
    // Weak, because a shared pointer to itself would keep the object alive forever.
    std::weak_ptr<Shared> self_;
};

PKFileHashController::PKFileHashController(RemoteFilePtr file, QObject* parent)
    : QObject(parent), file_(std::move(file)), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    shared_->self_ = shared_;
    // isComputable depends on the download's state, so a change there is passed on as a change
    // here.
    connect(file_.get(), &RemoteFile::currentStateChanged, this, &PKFileHashController::changed);
}

PKFileHashController::~PKFileHashController() {
    // A queued or running job may outlive the controller through its own reference to the shared
    // object; these two steps stop it and keep its result from reaching a deleted controller.
    shared_->computing.store(false);
    shared_->owner = nullptr;
}

SerialQueue& PKFileHashController::hashingQueue() {
    static SerialQueue queue("com.orrinlab.plovik.hashingQueue");
    return queue;
}

bool PKFileHashController::isComputing() const {
    return shared_->computing.load();
}

bool PKFileHashController::isComputable() const {
    return file_->currentState() == RF_SUCCEEDED && !isComputing();
}

QString PKFileHashController::buttonTitle() const {
    return computedHash_ ? QStringLiteral("Done") : QStringLiteral("Compute");
}

void PKFileHashController::compute(const QString& algorithm) {
    // With a digest shown, the call only dismisses it; computing again takes another call.
    if (computedHash_) {
        computedHash_.reset();
        computedAlgorithm_.clear();
        updateVerdict();
        emit changed();
        return;
    }
    if (isComputing())
        return;
    // Set before queueing, so isComputing() already holds while the job waits its turn and a
    // second call is turned away.
    shared_->computing.store(true);
    percentComplete_ = 0;
    emit changed();
    // Read here on the main thread; the job works with captured copies and never touches the
    // controller off that thread.
    const QUrl fileURL = file_->finalFilePath();
    std::shared_ptr<Shared> shared = shared_;
    hashingQueue().async([shared, fileURL, algorithm] {
        std::optional<QString> digest;
        // A job cancelled while it was waiting does not open the file.
        if (shared->computing.load()) {
            PKFileHash hash(fileURL, shared.get());
            if (algorithm == QStringLiteral("MD5"))
                digest = hash.computeMD5();
            else if (algorithm == QStringLiteral("SHA1"))
                digest = hash.computeSHA1();
            else if (algorithm == QStringLiteral("SHA256"))
                digest = hash.computeSHA256();
        }
        RunOnMainThreadAsync([shared, algorithm, digest] {
            if (shared->owner)
                shared->owner->finished(algorithm, digest);
        });
    });
}

void PKFileHashController::finished(const QString& algorithm, std::optional<QString> digest) {
    // A computation stopped by closing gives no digest, even when its last chunk was read.
    const bool cancelled = !shared_->computing.load();
    computedHash_ = cancelled ? std::nullopt : std::move(digest);
    computedAlgorithm_ = computedHash_ ? algorithm : QString();
    // Cleared after it was read as the cancel mark above and before changed() goes out, so
    // listeners find the computation ended.
    shared_->computing.store(false);
    updateVerdict();
    emit changed();
}

void PKFileHashController::willClose() {
    // The flag stays the only signal to the job, which sees it at its start or after its current
    // chunk.
    shared_->computing.store(false);
    emit changed();
}

QString PKFileHashController::algorithmForDigest(const QString& digest) {
    const QString trimmed = digest.trimmed();
    for (const QChar c : trimmed) {
        // A prefix such as "sha256:" is refused here, since "s" is not a hexadecimal digit.
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
            return {};
    }
    switch (trimmed.size()) {
    case 32:
        return QStringLiteral("MD5");
    case 40:
        return QStringLiteral("SHA1");
    case 64:
        return QStringLiteral("SHA256");
    default:
        return {};
    }
}

void PKFileHashController::checkPublishedDigest(const QString& digest) {
    // Lower case, to match the form in which the computed digest is written.
    publishedDigest_ = digest.trimmed().toLower();
    const QString algorithm = algorithmForDigest(publishedDigest_);
    if (!algorithm.isEmpty() && computedAlgorithm_ != algorithm && isComputable()) {
        // Must be dropped first, or compute would merely dismiss it. With an MD5 digest shown and
        // 64 characters published, this starts SHA256, and finished then settles the verdict.
        computedHash_.reset();
        compute(algorithm);
    }
    updateVerdict();
}

void PKFileHashController::updateVerdict() {
    // Stays None while no digest of the published one's algorithm is at hand. The signal goes out
    // only when the verdict differs from the last.
    Verdict next = Verdict::None;
    if (!publishedDigest_.isEmpty()) {
        const QString algorithm = algorithmForDigest(publishedDigest_);
        if (algorithm.isEmpty())
            next = Verdict::NotADigest;
        else if (computedHash_ && computedAlgorithm_ == algorithm)
            next = *computedHash_ == publishedDigest_ ? Verdict::Matches : Verdict::DoesNotMatch;
    }
    if (next != verdict_) {
        verdict_ = next;
        emit verdictChanged();
    }
}

} // namespace plovik
