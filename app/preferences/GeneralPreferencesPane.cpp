/*
 * Builds the General pane and binds its controls to the shared settings store. The download folder
 * is kept under two keys, a bookmark and a plain path: the folder field is built on the bookmark,
 * and the path supplies its placeholder text. Choosing a folder goes from the click to the
 * chooser, then to storeDownloadFolder, which writes the path and the bookmark. The store's change
 * signal then brings the placeholder up to date.
 */
#include "app/preferences/GeneralPreferencesPane.h"

#include "app/preferences/PreferencesFolderField.h"
#include "app/preferences/PreferencesPanels.h"
#include "app/preferences/SettingBindings.h"
#include "app/tray/ApplicationModeManager.h"
#include "platform/Bookmark.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace plovik {

namespace {

// Upper ends for the two count boxes. countBox starts both at 1, so a count of 0, which would let
// nothing run, cannot be entered here.
constexpr int kMostDownloadsAtOnce = 99;
constexpr int kMostConnections = 99;

QSpinBox* countBox(int most, const QString& objectName) {
    auto* box = new QSpinBox;
    box->setRange(1, most);
    box->setKeyboardTracking(false); // typing "12" stores 12, not 1 on the way
    box->setObjectName(objectName);
    return box;
}

QCheckBox* checkBox(const QString& text, const QString& objectName) {
    auto* box = new QCheckBox(text);
    box->setObjectName(objectName);
    return box;
}

} // namespace

// Tries two theme names in turn and ends with the style's computer icon, which does not depend on
// the icon theme having either name.
QIcon GeneralPreferencesPane::toolbarIcon() {
    return QIcon::fromTheme(QStringLiteral("preferences-system"),
                            QIcon::fromTheme(QStringLiteral("preferences-desktop"),
                                             QApplication::style()->standardIcon(QStyle::SP_ComputerIcon)));
}

GeneralPreferencesPane::GeneralPreferencesPane(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults),
      folderField_(new PreferencesFolderField(defaults, SettingsKey::defaultDirectoryBookmark())) {
    using namespace SettingsKey;
    setObjectName(identifier());
    folderField_->setObjectName(QStringLiteral("downloadFolder"));
    connect(folderField_, &PreferencesFolderField::clicked, this,
            &GeneralPreferencesPane::mouseDownTextFieldClicked);
    // The signal carries the key that changed, and the other keys are ignored. The pane is the
    // connection's context object, so the connection ends with the pane and the captured pointer
    // is not used after that.
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsKey::defaultDirectory())
            updateFolderPlaceholder();
    });
    // The signal reports later changes only, so the placeholder needs this first fill by hand.
    updateFolderPlaceholder();

    QSpinBox* concurrency = countBox(kMostDownloadsAtOnce, QStringLiteral("concurrency"));
    SettingBindings::bind(concurrency, defaults_, defaultConcurrency());
    QSpinBox* threading = countBox(kMostConnections, QStringLiteral("threading"));
    SettingBindings::bind(threading, defaults_, defaultThreading());

    auto* mode = new QComboBox;
    mode->setObjectName(QStringLiteral("applicationMode"));
    // The stored values keep their names; the labels say what each means on this desktop.
    SettingBindings::bind(mode, defaults_, applicationMode(),
                          {{tr("Taskbar and tray icon"), ApplicationModeManager::dockAndMenuBar()},
                           {tr("Taskbar only"), ApplicationModeManager::dockOnly()},
                           {tr("Tray icon only"), ApplicationModeManager::menuBarOnly()}});

    QCheckBox* autoStart =
        checkBox(tr("Start downloading as soon as downloads are added"), QStringLiteral("autoStartAfterAdd"));
    SettingBindings::bind(autoStart, defaults_, autoStartAfterAdd());
    QCheckBox* skipSheet =
        checkBox(tr("Add new downloads without showing the add sheet"), QStringLiteral("skipAddSheet"));
    SettingBindings::bind(skipSheet, defaults_, skipAddSheetForNewDownloads());
    QCheckBox* autoQuit = checkBox(tr("Quit when all downloads have finished and the window is closed"),
                                   QStringLiteral("autoQuit"));
    SettingBindings::bind(autoQuit, defaults_, autoQuitWhenTransfersComplete());

    auto* form = new QFormLayout;
    // Fields whose size policy is expanding take the spare width, while the spin boxes keep their
    // natural size.
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(tr("Download folder:"), folderField_);
    form->addRow(tr("Simultaneous downloads:"), concurrency);
    form->addRow(tr("Connections per download:"), threading);
    form->addRow(tr("Show Plovik in:"), mode);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addWidget(autoStart);
    layout->addWidget(skipSheet);
    layout->addWidget(autoQuit);
    layout->addStretch();
}

// Passes false where the SSH folder chooser passes true, so hidden folders are not asked for. The
// path arrives through the callback, and storeDownloadFolder does the rest.
void GeneralPreferencesPane::mouseDownTextFieldClicked() {
    PreferencesPanels::chooseFolder(window(), QStringLiteral("Pick a Directory"), false,
                                    [this](const QString& path) { storeDownloadFolder(path); });
}

// Without a bookmark neither key changes. Otherwise the new bookmark is resolved straight away,
// and the path it resolves to is stored rather than the path passed in. If resolving fails, the
// user sees the error and the earlier path stays, but the bookmark is still replaced, since the
// last line runs in both cases.
void GeneralPreferencesPane::storeDownloadFolder(const QString& path) {
    const QByteArray bookmark = PreferencesPanels::folderBookmark(window(), path);
    if (bookmark.isEmpty())
        return;
    Error error;
    const std::optional<QUrl> resolved =
        Bookmark::resolveData(bookmark, Bookmark::ResolutionWithSecurityScope, nullptr, &error);
    if (resolved)
        defaults_.setObject(SettingsKey::defaultDirectory(), resolved->toLocalFile());
    else
        PreferencesPanels::presentError(window(), error); // the bookmark is still kept
    defaults_.setObject(SettingsKey::defaultDirectoryBookmark(), bookmark);
}

// Reads the path from the store on each call instead of taking it as an argument, so the
// constructor and the change signal can share this method.
void GeneralPreferencesPane::updateFolderPlaceholder() {
    // Without a bookmark the field is empty; the folder downloads go to is shown greyed instead.
    folderField_->setPlaceholderText(defaults_.string(SettingsKey::defaultDirectory()));
}

} // namespace plovik
