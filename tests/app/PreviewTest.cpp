/*
 * Checks the preview window that the space key opens and closes over the download list. One long
 * test writes an image, a text file and an archive, adds finished records for them plus a paused
 * one, and then moves the selection to see the preview change kind. The order in which records are
 * added fixes the row numbers used later.
 */
#include "app/preview/PreviewWindow.h"
#include "app/queue/DownloadListModel.h"
#include "tests/app/Screenshot.h"
#include "tests/app/WindowFixture.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

namespace plovik {
namespace {

class PreviewTest : public test::WindowFixture {
protected:
    void write(const QString& name, const QByteArray& bytes) {
        QFile out(dir.file(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // Settling afterwards lets the preview react to the new selection before a test looks at it.
    void selectRow(int row) {
        window->tableView()->selectRow(row);
        settle();
    }
    // Space reaches the list's shortcut only in the active window.
    void pressSpace() {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->tableView()->setFocus();
        QTest::keyClick(window->tableView(), Qt::Key_Space);
        settle();
    }
};

TEST_F(PreviewTest, SpaceShowsTheSelectedFinishedFileAndFollowsTheSelection) {
    // Wider than the 420 pixels allowed below, so the preview has to scale it down.
    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(QColor(40, 110, 200));
    // The temporary painter ends with this statement, so the drawing is complete before the
    // picture is saved.
    QPainter(&picture).fillRect(200, 100, 240, 200, Qt::yellow);
    ASSERT_TRUE(picture.save(dir.file(QStringLiteral("photo.png"))));
    QByteArray longText;
    // Long enough that the preview must cut it; the check further down requires fewer characters
    // than were written.
    for (int line = 0; line < 3000; ++line)
        longText += "line " + QByteArray::number(line) + " of the read-me\n";
    write(QStringLiteral("readme.txt"), longText);
    // The length is given explicitly, and the zeros after it make 2004 bytes that are neither
    // picture nor readable text, so the preview falls back to an icon with details.
    write(QStringLiteral("archive.zip"), QByteArray("PK\x03\x04", 4) + QByteArray(2000, '\0'));
    const auto addFinished = [&](const QString& name) { list.addRemoteFile(record(name, RF_SUCCEEDED)); };
    for (const char* name : {"photo.png", "readme.txt", "archive.zip"})
        addFinished(QString::fromLatin1(name));
    list.addRemoteFile(record(QStringLiteral("unfinished.bin"), RF_PAUSED));
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();

    selectRow(0);
    pressSpace();
    // Fetched once and kept: the later checks use the same pointer, so they also require that this
    // window is updated in place.
    PreviewWindow* preview = window->previewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->kind(), PreviewWindow::Kind::Image);
    EXPECT_EQ(preview->shownPath(), dir.file(QStringLiteral("photo.png")));
    ASSERT_FALSE(preview->imageView()->pixmap().isNull());
    EXPECT_LE(preview->imageView()->pixmap().width(), 420) << "scaled down to the window";
    test::saveScreenshot(*preview, QStringLiteral("preview-image"));

    selectRow(1);
    EXPECT_EQ(preview->kind(), PreviewWindow::Kind::Text);
    const QString shown = preview->textView()->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("line 0 of the read-me\nline 1 of")));
    EXPECT_LT(shown.size(), longText.size()) << "only the start of a long file";
    test::saveScreenshot(*preview, QStringLiteral("preview-text"));

    selectRow(2);
    EXPECT_EQ(preview->kind(), PreviewWindow::Kind::Icon);
    EXPECT_TRUE(preview->detailsView()->text().startsWith(QStringLiteral("archive.zip\n")));
    test::saveScreenshot(*preview, QStringLiteral("preview-icon"));

    // Row 3 is the paused record. The preview stays open but shows nothing.
    selectRow(3);
    EXPECT_EQ(preview->kind(), PreviewWindow::Kind::Nothing)
        << "an unfinished download has nothing to preview";

    // Space hides the visible preview. Pressing it again after selecting row 1 brings the same
    // window back with the text file.
    pressSpace();
    EXPECT_FALSE(preview->isVisible());
    selectRow(1);
    pressSpace();
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->kind(), PreviewWindow::Kind::Text);
}

} // namespace
} // namespace plovik
