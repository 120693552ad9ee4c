/*
 * Gives a PKFileHashController its controls: clicks and the published digest go to the controller,
 * and its signals bring the panel up to date. The panel keeps no result of its own; digest,
 * progress and verdict are read from the controller at each refresh. update() sets the controls
 * and ends with showVerdict(), because the waiting message depends on whether a computation is
 * running. A change of verdict alone runs just showVerdict().
 */
#include "app/info/FileHashPanel.h"

#include "window/PKFileHashController.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace plovik {

FileHashPanel::FileHashPanel(RemoteFilePtr file, QWidget* parent)
    : QWidget(parent), controller_(new PKFileHashController(std::move(file), this)),
      algorithm_(new QComboBox(this)), compute_(new QPushButton(this)), progress_(new QProgressBar(this)),
      digest_(new QLineEdit(this)), copy_(new QPushButton(QStringLiteral("Copy"), this)),
      published_(new QLineEdit(this)), verdict_(new QLabel(this)) {
    setObjectName(QStringLiteral("FileHashPanel"));
    algorithm_->addItems({QStringLiteral("MD5"), QStringLiteral("SHA1")});
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    digest_->setReadOnly(true);
    digest_->setPlaceholderText(QStringLiteral("Digest of the downloaded file"));
    digest_->setFont(QFont(QStringLiteral("monospace")));
    published_->setPlaceholderText(QStringLiteral("Paste the published MD5, SHA-1 or SHA-256 to compare"));
    verdict_->setWordWrap(true);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(algorithm_, 0, 0);
    layout->addWidget(progress_, 0, 1);
    layout->addWidget(compute_, 0, 2);
    layout->addWidget(digest_, 1, 0, 1, 2);
    layout->addWidget(copy_, 1, 2);
    layout->addWidget(published_, 2, 0, 1, 3);
    layout->addWidget(verdict_, 3, 0, 1, 3);
    layout->setColumnStretch(1, 1);

    // The click makes the same call whatever the button's title says; the controller decides what
    // it means in its present state.
    connect(compute_, &QPushButton::clicked, this,
            [this] { controller_->compute(algorithm_->currentText()); });
    connect(copy_, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(digest_->text(), QClipboard::Clipboard); });
    connect(published_, &QLineEdit::textChanged, controller_, &PKFileHashController::checkPublishedDigest);
    connect(controller_, &PKFileHashController::changed, this, &FileHashPanel::update);
    connect(controller_, &PKFileHashController::verdictChanged, this, &FileHashPanel::showVerdict);
    // The compute button has no title until this first call, and the enabled states are set here
    // too.
    update();
}

void FileHashPanel::willClose() {
    controller_->willClose();
}

// Hides QWidget::update(): within this class the name refreshes the controls and does not merely
// ask for a repaint.
void FileHashPanel::update() {
    const PKFileHashController& hash = *controller_;
    compute_->setText(hash.buttonTitle());
    // With a digest present the button stays usable even if the file is no longer computable. The
    // algorithm menu is locked then, so that it keeps naming the algorithm the digest was made
    // with.
    compute_->setEnabled(hash.computedHash() || hash.isComputable());
    algorithm_->setEnabled(hash.isComputable() && !hash.computedHash());
    published_->setEnabled(hash.isComputable() || hash.computedHash());
    // A negative percentage stands for unknown progress, and the range 0 to 0 makes Qt show a busy
    // bar. The other branch has to set 0 to 100 again, since the range stays as last set.
    if (hash.percentComplete() < 0) {
        progress_->setRange(0, 0);
    } else {
        progress_->setRange(0, 100);
        // A finished digest fills the bar whatever percentage was last reported; before that the
        // cast drops any fraction.
        progress_->setValue(hash.computedHash() ? 100 : static_cast<int>(hash.percentComplete()));
    }
    progress_->setVisible(hash.isComputing() || hash.computedHash());
    // Without a digest the field is emptied, which brings its placeholder back.
    digest_->setText(hash.computedHash().value_or(QString()));
    copy_->setEnabled(hash.computedHash().has_value());
    showVerdict();
}

void FileHashPanel::showVerdict() {
    // The algorithm is told from the published text and not from the menu, so the message names
    // the kind of digest that was pasted. Only the SHA names need rewriting for display, as from
    // SHA1 to SHA-1.
    const QString algorithm = PKFileHashController::algorithmForDigest(published_->text());
    const QString name = algorithm == QStringLiteral("SHA1")     ? QStringLiteral("SHA-1")
                         : algorithm == QStringLiteral("SHA256") ? QStringLiteral("SHA-256")
                                                                 : algorithm;
    switch (controller_->verdict()) {
    case PKFileHashController::Verdict::Matches:
        verdict_->setText(QStringLiteral("✔ The file matches the published %1.").arg(name));
        verdict_->setStyleSheet(QStringLiteral("color: #1a7f37;"));
        break;
    case PKFileHashController::Verdict::DoesNotMatch:
        verdict_->setText(QStringLiteral("✘ The file does not match the published %1.").arg(name));
        verdict_->setStyleSheet(QStringLiteral("color: #cf222e;"));
        break;
    case PKFileHashController::Verdict::NotADigest:
        verdict_->setText(QStringLiteral("That is not an MD5, SHA-1 or SHA-256 digest."));
        // Clears the green or red an earlier verdict may have left on the label.
        verdict_->setStyleSheet(QString());
        break;
    case PKFileHashController::Verdict::None:
        // No verdict can mean that nothing was pasted or that the digest is still being computed;
        // only the second, with text in the field, gets a message.
        verdict_->setText(controller_->isComputing() && !published_->text().isEmpty()
                              ? QStringLiteral("Computing the %1 to compare…").arg(name)
                              : QString());
        verdict_->setStyleSheet(QString());
        break;
    }
}

} // namespace plovik
