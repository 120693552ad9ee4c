/*
 * Keeps a row of exclusive filter buttons and the list's predicate in step, in both directions.
 * Checking a button, by click or through select(), fires buttonToggled, whose handler sets the
 * predicate. A predicate cleared elsewhere is noticed through arrangedObjectsChanged and checks
 * "all" again. A button's object name is its filter's identifier, and lookups in both directions
 * rest on that.
 */
#include "app/filters/ScopeBar.h"

#include "common/Log.h"
#include "queue/RemoteFilesArrayController.h"
#include "window/PKStateFilter.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace plovik {

ScopeBar::ScopeBar(RemoteFilesArrayController& list, QWidget* parent)
    : QWidget(parent), list_(list), group_(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("ScopeBar"));
    group_->setExclusive(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    for (const PKStateFilter& filter : PKStateFilter::standardFilters()) {
        auto* item = new QToolButton(this);
        item->setObjectName(filter.identifier);
        item->setText(filter.displayName);
        item->setCheckable(true);
        item->setAutoRaise(true);
        item->setEnabled(false);
        group_->addButton(item);
        layout->addWidget(item);
    }
    layout->addStretch(1);
    connect(group_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* item, bool checked) {
        // A change of choice toggles two buttons, one off and one on; only the one going on may
        // set the predicate.
        if (!checked)
            return;
        // "All" lets everything through: the list then has no predicate at all, which it keeps
        // apart from a filter (a reloaded download keeps its row and selection).
        if (item->objectName() == QStringLiteral("all"))
            list_.setFilterPredicate({});
        else if (const PKStateFilter* filter = PKStateFilter::withIdentifier(item->objectName()))
            list_.setFilterPredicate(filter->predicate);
    });
    connect(&list_, &RemoteFilesArrayController::contentArraySizeChanged, this,
            &ScopeBar::enableOrDisableButtonsForState);
    connect(&list_, &RemoteFilesArrayController::allChildStatesChanged, this,
            &ScopeBar::enableOrDisableButtonsForState);
    connect(&list_, &RemoteFilesArrayController::arrangedObjectsChanged, this,
            &ScopeBar::deselectButtonsForPredicateChange);
    // The connections must be in place before "all" is selected below, so that this first toggle
    // reaches the list too. A disabled button can still be checked from code.
    enableOrDisableButtonsForState();
    // Shown as chosen from the start, as the list shows every download.
    select(QStringLiteral("all"));
}

QAbstractButton* ScopeBar::button(const QString& identifier) const {
    for (QAbstractButton* item : group_->buttons()) {
        if (item->objectName() == identifier)
            return item;
    }
    return nullptr;
}

QString ScopeBar::selectedIdentifier() const {
    QAbstractButton* checked = group_->checkedButton();
    return checked ? checked->objectName() : QString();
}

void ScopeBar::select(const QString& identifier) {
    // An unknown identifier is ignored, and a button already checked is left alone, so the
    // predicate is not set again.
    if (QAbstractButton* item = button(identifier); item && !item->isChecked())
        item->setChecked(true);
}

void ScopeBar::enableOrDisableButtonsForState() {
    // button() is used without a null test because the constructor made one for each standard
    // filter. A checked button whose count falls to 0 is greyed but stays checked, with its filter
    // still in force.
    const std::vector<RemoteFilePtr>& content = list_.content();
    for (const PKStateFilter& filter : PKStateFilter::standardFilters())
        button(filter.identifier)->setEnabled(filter.count(content) > 0);
}

// A filter cleared from elsewhere shows every download: the bar says so.
void ScopeBar::deselectButtonsForPredicateChange() {
    // The second test also ends the round trip: selecting "all" sets an empty predicate, and if
    // the list answers with another arrangedObjectsChanged, "all" is already checked.
    if (list_.hasFilterPredicate() || selectedIdentifier() == QStringLiteral("all"))
        return;
    PKLogVerbose("Update status bar to match");
    select(QStringLiteral("all"));
}

} // namespace plovik
