#pragma once

#include "engine/RemoteFile.h"

#include <QObject>
#include <functional>
#include <vector>

namespace plovik {

// Which records of the download list a view shows: the one filter of the list's arranged
// objects, which every front end reads through the list (the desktop window's table, plovik-cli's
// lines) and the window's filter controls set. The list keeps the content and stays the source
// of rows; this only decides which of them are let through. Main thread.
class RemoteFilesFilter : public QObject {
    Q_OBJECT
public:
    using Predicate = std::function<bool(const RemoteFile&)>;

    explicit RemoteFilesFilter(QObject* parent = nullptr) : QObject(parent) {}

    // None (the default) lets every record through.
    void setPredicate(Predicate predicate);
    bool hasPredicate() const { return static_cast<bool>(predicate_); }
    bool accepts(const RemoteFile& file) const { return !predicate_ || predicate_(file); }
    // The records of content it lets through, in their order.
    std::vector<RemoteFilePtr> apply(const std::vector<RemoteFilePtr>& content) const;

signals:
    void predicateChanged();

private:
    Predicate predicate_;
};

} // namespace plovik
