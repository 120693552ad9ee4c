#include "app/preferences/PreferencesFolderField.h"

#include "app/preferences/UserDefaultsBookmarkToPathTransformer.h"
#include "platform/UserDefaults.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace plovik {

PreferencesFolderField::PreferencesFolderField(UserDefaults& defaults, QString bookmarkKey, QWidget* parent)
    : QLineEdit(parent), defaults_(defaults), bookmarkKey_(std::move(bookmarkKey)) {
    setReadOnly(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(320);
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == bookmarkKey_)
            refresh();
    });
    refresh();
}

void PreferencesFolderField::refresh() {
    const std::optional<QString> text =
        UserDefaultsBookmarkToPathTransformer::transformedValue(defaults_.object(bookmarkKey_));
    setText(text.value_or(QString()));
    setToolTip(text.value_or(QString()));
}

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
