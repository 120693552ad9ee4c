#pragma once

#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace plovik {

class RemoteFilesArrayController;

// The bar of state filters above the download list: one exclusive toggle per filter of
// PKStateFilter::standardFilters(), each greyed out while nothing in the whole list would pass it.
// Choosing one sets the list's filter; when the filter is cleared elsewhere the bar shows "All".
class ScopeBar : public QWidget {
    Q_OBJECT
public:
    explicit ScopeBar(RemoteFilesArrayController& list, QWidget* parent = nullptr);

    QAbstractButton* button(const QString& identifier) const;
    // The identifier of the checked filter; empty before one is chosen.
    QString selectedIdentifier() const;
    void select(const QString& identifier);

    void enableOrDisableButtonsForState();
    void deselectButtonsForPredicateChange();

private:
    RemoteFilesArrayController& list_;
    QButtonGroup* group_;
};

} // namespace plovik
