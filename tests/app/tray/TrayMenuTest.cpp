#include "app/queue/DownloadListModel.h"
#include "app/tray/DesktopTray.h"
#include "platform/Pasteboard.h"
#include "tests/app/WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace plovik::test {
namespace {

// The tray menu over a real queue window: its clipboard entry takes the path of a drop.
class TrayMenuTest : public WindowFixture {
protected:
    TrayMenuTest() {
        defaults.setObject(SettingsKey::skipAddSheetForNewDownloads(), true);
        open();
        tray = std::make_unique<DesktopTray>(defaults, window.get(), [this](const Pasteboard& pasteboard) {
            return window->controller().acceptDrop(pasteboard);
        });
    }
    ~TrayMenuTest() override { tray.reset(); }

    std::unique_ptr<DesktopTray> tray;
};

TEST_F(TrayMenuTest, TheClipboardEntryAddsItsAddressesAndShowsTheWindow) {
    window->hide();
    QApplication::clipboard()->setText(
        QStringLiteral("http://127.0.0.1:9/one.bin\nhttp://127.0.0.1:9/two.bin"));
    tray->menu().addFromClipboardAction()->trigger();
    ASSERT_TRUE(spinUntil([&] { return list.content().size() == 2; }));
    EXPECT_EQ(list.content().at(0)->URL(), QUrl("http://127.0.0.1:9/one.bin"));
    EXPECT_TRUE(window->isVisible());

    // Text without an address is not taken, and still brings the window up.
    window->hide();
    QApplication::clipboard()->setText(QStringLiteral("no address here"));
    EXPECT_FALSE(tray->addFromClipboard());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(list.content().size(), 2u);
}

} // namespace
} // namespace plovik::test
