/*
 * Builds the Advanced pane and ties its controls to the shared settings store. The user agent, the
 * rate limits and the debug switch go through SettingBindings. The SSH folder and the reset take
 * another route: a click opens a panel, and the callback given to that panel writes to the store.
 * The folder field is built with the same bookmark key that storeSSHFolder writes, so the two must
 * stay in step.
 */
#include "app/preferences/AdvancedPreferencesPane.h"

#include "app/preferences/PreferencesFolderField.h"
#include "app/preferences/PreferencesPanels.h"
#include "app/preferences/SettingBindings.h"
#include "platform/Bookmark.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace plovik {

namespace {

// A receive-rate limit in KiB/s; 0 shows as "No limit".
QSpinBox* rateLimitBox(UserDefaults& defaults, const QString& key, const QString& objectName) {
    auto* box = new QSpinBox;
    box->setObjectName(objectName);
    // The top is 16 * 1024 * 1024 = 16,777,216 KiB/s, which is 16 GiB/s. Qt shows the special text
    // in place of the minimum, so the range has to start at 0 for "No limit" to stand for 0.
    box->setRange(0, 16 * 1024 * 1024);
    box->setSingleStep(128);
    box->setSuffix(QStringLiteral(" KiB/s"));
    box->setSpecialValueText(QObject::tr("No limit"));
    box->setAccelerated(true);
    // Binding comes after setRange because a new QSpinBox accepts 0 to 99 only: a limit of 512 put
    // in earlier would be cut to 99.
    SettingBindings::bind(box, defaults, key);
    return box;
}

} // namespace

// Each fromTheme takes the next choice as its fallback: the first theme name, then the second,
// then an icon of the current style, so a theme that lacks both names still gives a picture.
QIcon AdvancedPreferencesPane::toolbarIcon() {
    return QIcon::fromTheme(
        QStringLiteral("preferences-other"),
        QIcon::fromTheme(QStringLiteral("applications-system"),
                         QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
}

AdvancedPreferencesPane::AdvancedPreferencesPane(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults),
      sshFolderField_(new PreferencesFolderField(defaults, SettingsKey::sshDirectoryBookmark())),
      resetButton_(new QPushButton(tr("Reset All Settings…"))) {
    using namespace SettingsKey;
    setObjectName(identifier());
    sshFolderField_->setObjectName(QStringLiteral("sshFolder"));
    connect(sshFolderField_, &PreferencesFolderField::clicked, this,
            &AdvancedPreferencesPane::mouseDownTextFieldClicked);

    auto* userAgent = new QLineEdit;
    userAgent->setObjectName(QStringLiteral("userAgent"));
    SettingBindings::bind(userAgent, defaults_, customUserAgent());

    auto* debugMode = new QCheckBox(tr("Debug mode: log files and the log window, from the next launch on"));
    debugMode->setObjectName(QStringLiteral("debugMode"));
    SettingBindings::bind(debugMode, defaults_, debugModeEnabled());

    auto* overallRate =
        rateLimitBox(defaults_, overallDownloadRateLimit(), QStringLiteral("overallRateLimit"));
    auto* downloadRate = rateLimitBox(defaults_, downloadRateLimit(), QStringLiteral("downloadRateLimit"));
    auto* rateHint = new QLabel(tr("Each download's limit is shared out among its connections."));
    // A disabled label is drawn greyed, which sets the hint apart from the settings around it.
    rateHint->setEnabled(false);

    resetButton_->setObjectName(QStringLiteral("resetSettings"));
    connect(resetButton_, &QPushButton::clicked, this, &AdvancedPreferencesPane::resetSettingsToDefault);

    auto* sshHint = new QLabel(tr("The folder of your SSH key pairs, for SFTP servers that take keys."));
    sshHint->setEnabled(false);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(tr("SSH folder:"), sshFolderField_);
    form->addRow(QString(), sshHint);
    form->addRow(tr("User agent:"), userAgent);
    form->addRow(tr("All downloads at most:"), overallRate);
    form->addRow(tr("Each download at most:"), downloadRate);
    form->addRow(QString(), rateHint);
    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch();
    resetRow->addWidget(resetButton_);
    // The controls were created without a parent. Adding the other layouts to this one, which
    // belongs to the pane, makes the pane their parent and owner.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addWidget(debugMode);
    layout->addStretch();
    layout->addLayout(resetRow);
}

// The true asks for hidden folders, as .ssh begins with a dot and would otherwise be missing from
// the chooser.
void AdvancedPreferencesPane::mouseDownTextFieldClicked() {
    PreferencesPanels::chooseFolder(window(), QStringLiteral("Select .ssh Folder"), true,
                                    [this](const QString& path) { storeSSHFolder(path); });
}

// An empty bookmark returns before the store is touched, so the folder chosen earlier stays in
// force.
void AdvancedPreferencesPane::storeSSHFolder(const QString& path) {
    const QByteArray bookmark = PreferencesPanels::folderBookmark(window(), path);
    if (bookmark.isEmpty())
        return;
    defaults_.setObject(SettingsKey::sshDirectoryBookmark(), bookmark);
}

// The removal sits in the callback, so nothing is lost until the user agrees. It clears the whole
// store, including the settings of the General pane, not just the ones shown here.
void AdvancedPreferencesPane::resetSettingsToDefault() {
    PreferencesPanels::confirmReset(window(), [this] {
        defaults_.removeAll();
        defaults_.synchronize();
    });
}

} // namespace plovik
