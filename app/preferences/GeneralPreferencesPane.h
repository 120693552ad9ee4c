#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

namespace plovik {

class PreferencesFolderField;
class UserDefaults;

// The General pane: where downloads go, how many run at once and with how many connections,
// how the application shows itself, and what happens to new downloads.
class GeneralPreferencesPane : public QWidget {
    Q_OBJECT
public:
    static QString identifier() { return QStringLiteral("GeneralPreferences"); }
    static QString label() { return QStringLiteral("General"); }
    static QIcon toolbarIcon();

    explicit GeneralPreferencesPane(UserDefaults& defaults, QWidget* parent = nullptr);

    PreferencesFolderField* folderField() const { return folderField_; }

    // The download-folder field was clicked: a folder chooser, then its bookmark and path stored.
    void mouseDownTextFieldClicked();
    // Stores the folder at path as the download folder (what the chooser's answer leads to).
    void storeDownloadFolder(const QString& path);

private:
    void updateFolderPlaceholder();

    UserDefaults& defaults_;
    PreferencesFolderField* folderField_;
};

} // namespace plovik
