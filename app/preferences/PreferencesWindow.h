#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>

class QActionGroup;
class QStackedWidget;
class QTimer;

namespace plovik {

class AdvancedPreferencesPane;
class GeneralPreferencesPane;
class UserDefaults;

// "Plovik Preferences": a toolbar of panes (General, Advanced) over the pane shown. Its size,
// position and last pane are kept in settings of their own. While the application takes its
// windows out of the taskbar, the window refuses to be hidden.
class PreferencesWindow : public QMainWindow {
    Q_OBJECT
public:
    static QString geometryKey() { return QStringLiteral("PreferencesWindowGeometry"); }
    static QString selectedPaneKey() { return QStringLiteral("PreferencesSelectedPane"); }

    explicit PreferencesWindow(UserDefaults& defaults, QWidget* parent = nullptr);

    GeneralPreferencesPane* generalPane() const { return general_; }
    AdvancedPreferencesPane* advancedPane() const { return advanced_; }
    QString selectedPane() const;
    // Shows the pane with identifier; an unknown one shows the first.
    void selectPane(const QString& identifier);

protected:
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void addPane(QWidget* pane, const QString& identifier, const QString& label, const QIcon& icon);
    void saveGeometryLater();
    void observeTaskbarSwitch();

    UserDefaults& defaults_;
    QStackedWidget* stack_;
    QActionGroup* paneActions_;
    GeneralPreferencesPane* general_;
    AdvancedPreferencesPane* advanced_;
    QTimer* geometrySave_;
    bool restoring_ = true;
};

} // namespace plovik
