#pragma once

#include <QList>
#include <QUrl>

namespace plovik {

class AddSheetModel;

// Receives the outcome of the add sheet: the supported addresses with their folder and
// connection count, or a cancellation.
class AddSheetDelegate {
public:
    virtual ~AddSheetDelegate() = default;
    virtual void addSheetFinished(AddSheetModel& sheet, const QUrl& directory, int connections,
                                  const QList<QUrl>& urls) = 0;
    virtual void addSheetCancelled(AddSheetModel& sheet) = 0;
};

} // namespace plovik
