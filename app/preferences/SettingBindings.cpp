/*
 * Connects controls to settings keys in both directions. Each bind() gives follow() a function
 * that copies the setting into the control, then connects the control's own signal to setObject().
 * A change reported for the key comes back through follow(), which silences the control while it
 * is updated, so the value is not stored a second time.
 */
#include "app/preferences/SettingBindings.h"

#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

namespace plovik {

namespace {

// Calls show now and whenever key changes, for as long as control lives.
template <typename Control, typename Show>
void follow(Control* control, UserDefaults& defaults, const QString& key, Show show) {
    // This first call runs before bind() connects the control's own signal, so showing the initial
    // value stores nothing.
    show();
    QObject::connect(&defaults, &UserDefaults::changed, control,
                     [control, key, show](const QString& changed) {
                         if (changed != key)
                             return;
                         // Silences the control for everyone, not just for bind(): other code
                         // connected to its signals is not told of changes that come from the
                         // settings.
                         const QSignalBlocker blocker(control);
                         show();
                     });
}

} // namespace

void SettingBindings::bind(QCheckBox* box, UserDefaults& defaults, const QString& key) {
    follow(box, defaults, key, [box, &defaults, key] { box->setChecked(defaults.boolean(key)); });
    QObject::connect(box, &QCheckBox::toggled, box,
                     [&defaults, key](bool on) { defaults.setObject(key, on); });
}

// The box's range should be set before binding, because setValue() clamps. With the default range
// of 0 to 99, a stored 500 shows as 99 while the setting keeps 500.
void SettingBindings::bind(QSpinBox* box, UserDefaults& defaults, const QString& key) {
    follow(box, defaults, key, [box, &defaults, key] { box->setValue(int(defaults.integer(key))); });
    QObject::connect(box, &QSpinBox::valueChanged, box,
                     [&defaults, key](int value) { defaults.setObject(key, value); });
}

void SettingBindings::bind(QLineEdit* field, UserDefaults& defaults, const QString& key) {
    follow(field, defaults, key, [field, &defaults, key] { field->setText(defaults.string(key)); });
    // editingFinished() also comes when the focus leaves an untouched field. The comparison keeps
    // that from storing a merely registered value as if the user had entered it.
    QObject::connect(field, &QLineEdit::editingFinished, field, [field, &defaults, key] {
        if (field->text() != defaults.string(key))
            defaults.setObject(key, field->text());
    });
}

void SettingBindings::bind(QComboBox* box, UserDefaults& defaults, const QString& key,
                           const QList<QPair<QString, QString>>& choices) {
    // The entries have to exist before follow() runs, since findData() searches them for the
    // stored text.
    for (const auto& [label, value] : choices)
        box->addItem(label, value);
    follow(box, defaults, key,
           [box, &defaults, key] { box->setCurrentIndex(box->findData(defaults.string(key))); });
    // activated() comes only from a choice by the user, so setCurrentIndex() above never triggers
    // a store.
    QObject::connect(box, &QComboBox::activated, box, [box, &defaults, key](int index) {
        defaults.setObject(key, box->itemData(index).toString());
    });
}

} // namespace plovik
