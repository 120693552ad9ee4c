#pragma once

#include "engine/RemoteFile.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace plovik {

class SerialQueue;

// The hash panel of the info popover apart from its widgets: computes the digest of a finished
// download's file on the one hashing queue of the application (so at most one digest is computed
// at a time), keeps the progress and the result, and stops a running computation after its
// current chunk when the popover closes. Compares a published digest, told apart by its length
// (MD5, SHA-1 or SHA-256), with the file. Main thread; the work itself runs on the queue.
class PKFileHashController : public QObject {
    Q_OBJECT
public:
    enum class Verdict { None, Matches, DoesNotMatch, NotADigest };

    explicit PKFileHashController(RemoteFilePtr file, QObject* parent = nullptr);
    ~PKFileHashController() override;

    static SerialQueue& hashingQueue();

    bool isComputing() const;
    // The download has succeeded and nothing is being computed.
    bool isComputable() const;
    const std::optional<QString>& computedHash() const { return computedHash_; }
    // The algorithm of the last computed digest ("MD5", "SHA1" or "SHA256").
    const QString& computedAlgorithm() const { return computedAlgorithm_; }
    // 0 to 100, or -1 while the file's size is unknown.
    double percentComplete() const { return percentComplete_; }
    // "Done" while a digest is shown, "Compute" otherwise.
    QString buttonTitle() const;

    // The button: dismisses a shown digest, or starts computing algorithm ("MD5", "SHA1",
    // "SHA256"; any other computes nothing).
    void compute(const QString& algorithm);
    // Stops a running computation after its current chunk; its digest is then never shown.
    void willClose();

    // The algorithm a published digest is for, by its length after trimming; empty when it is
    // none of them.
    static QString algorithmForDigest(const QString& digest);
    // Compares the published digest with the computed one; when that is of another algorithm,
    // computes the right one first and reports through verdictChanged.
    void checkPublishedDigest(const QString& digest);
    Verdict verdict() const { return verdict_; }

signals:
    void changed();
    void verdictChanged();

private:
    struct Shared;
    void finished(const QString& algorithm, std::optional<QString> digest);
    void updateVerdict();

    RemoteFilePtr file_;
    std::shared_ptr<Shared> shared_;
    std::optional<QString> computedHash_;
    QString computedAlgorithm_;
    double percentComplete_ = 0;
    QString publishedDigest_;
    Verdict verdict_ = Verdict::None;
};

} // namespace plovik
