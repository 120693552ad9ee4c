#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace plovik {

class UserDefaults;

// Ties a control to one setting both ways: the control shows the value (stored or registered)
// and follows every later change of it; a change made in the control is stored at once (a text
// field's when its editing ends).
class SettingBindings {
public:
    static void bind(QCheckBox* box, UserDefaults& defaults, const QString& key);
    static void bind(QSpinBox* box, UserDefaults& defaults, const QString& key);
    static void bind(QLineEdit* field, UserDefaults& defaults, const QString& key);
    // choices: the shown label and the stored text of each entry. A stored text that is none of
    // them selects no entry.
    static void bind(QComboBox* box, UserDefaults& defaults, const QString& key,
                     const QList<QPair<QString, QString>>& choices);
};

} // namespace plovik
