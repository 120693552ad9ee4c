#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class QPushButton;

namespace plovik {

class PreferencesFolderField;
class UserDefaults;

// The Advanced pane: the folder of the SSH key pairs, the user agent sent with every transfer,
// the receive-rate limits (all downloads together, each download), debug mode, and removing
// every setting.
class AdvancedPreferencesPane : public QWidget {
    Q_OBJECT
public:
    static QString identifier() { return QStringLiteral("AdvancedPreferences"); }
    static QString label() { return QStringLiteral("Advanced"); }
    static QIcon toolbarIcon();

    explicit AdvancedPreferencesPane(UserDefaults& defaults, QWidget* parent = nullptr);

    PreferencesFolderField* sshFolderField() const { return sshFolderField_; }
    QPushButton* resetButton() const { return resetButton_; }

    // The SSH-folder field was clicked: a folder chooser that shows hidden folders.
    void mouseDownTextFieldClicked();
    // Stores a bookmark of the folder at path as the SSH folder; nothing when none can be made.
    void storeSSHFolder(const QString& path);
    // Asks first; "Reset" removes every setting and writes the settings file at once.
    void resetSettingsToDefault();

private:
    UserDefaults& defaults_;
    PreferencesFolderField* sshFolderField_;
    QPushButton* resetButton_;
};

} // namespace plovik
