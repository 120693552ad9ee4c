#pragma once

#include <QLineEdit>
#include <QString>

namespace plovik {

class UserDefaults;

// A read-only field that shows the folder of a stored bookmark and opens a chooser when it is
// clicked (or activated from the keyboard with Space or Return). It follows the setting: a new
// bookmark, or a reset, shows at once.
class PreferencesFolderField : public QLineEdit {
    Q_OBJECT
public:
    PreferencesFolderField(UserDefaults& defaults, QString bookmarkKey, QWidget* parent = nullptr);

    void refresh();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    UserDefaults& defaults_;
    QString bookmarkKey_;
};

} // namespace plovik
