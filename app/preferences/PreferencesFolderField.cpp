/*
 * Shows a stored folder bookmark as text and turns a click or key press into clicked(), leaving
 * the actual choice to whoever connects to that signal. The text is derived, never typed:
 * refresh() rebuilds it from the settings, once at construction and again when the defaults report
 * a change of bookmarkKey_.
 */
#include "app/preferences/PreferencesFolderField.h"

#include "app/preferences/UserDefaultsBookmarkToPathTransformer.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

namespace plovik {

PreferencesFolderField::PreferencesFolderField(UserDefaults& defaults, QString bookmarkKey, QWidget* parent)
    : QLineEdit(parent), defaults_(defaults), bookmarkKey_(std::move(bookmarkKey)) {
    setReadOnly(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(320);
    // A folder button inside the field shows that a click chooses the folder.
    QAction* choose = addAction(QIcon::fromTheme(QStringLiteral("folder-open"),
                                                 QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon)),
                                QLineEdit::TrailingPosition);
    choose->setToolTip(tr("Choose a folder"));
    connect(choose, &QAction::triggered, this, &PreferencesFolderField::clicked);
    // With the field as context object, the connection ends when the field is destroyed, so the
    // defaults may outlive it.
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == bookmarkKey_)
            refresh();
    });
    refresh();
}

void PreferencesFolderField::refresh() {
    const std::optional<QString> text =
        UserDefaultsBookmarkToPathTransformer::transformedValue(defaults_.object(bookmarkKey_));
    // No text at all clears the field and its tooltip; the tooltip shows a path too long for the
    // field in full.
    setText(text.value_or(QString()));
    setToolTip(text.value_or(QString()));
}

// A left click is kept from QLineEdit, so it neither places a cursor nor starts a selection; other
// buttons keep their usual behaviour.
void PreferencesFolderField::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void PreferencesFolderField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        emit clicked();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace plovik
