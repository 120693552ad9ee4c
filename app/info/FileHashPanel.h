#pragma once

#include "engine/RemoteFile.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace plovik {

class PKFileHashController;

// The hash panel under the connection table: the algorithm menu, the Compute/Done button, the
// progress bar, the digest (selectable, with a Copy button) and the field for a published digest
// with its verdict.
class FileHashPanel : public QWidget {
    Q_OBJECT
public:
    explicit FileHashPanel(RemoteFilePtr file, QWidget* parent = nullptr);

    PKFileHashController& controller() const { return *controller_; }
    QComboBox* algorithmMenu() const { return algorithm_; }
    QPushButton* computeButton() const { return compute_; }
    QProgressBar* progressBar() const { return progress_; }
    QLineEdit* digestField() const { return digest_; }
    QLineEdit* publishedField() const { return published_; }
    QLabel* verdictLabel() const { return verdict_; }

    // The popover is closing: a running computation stops.
    void willClose();

private:
    void update();
    void showVerdict();

    PKFileHashController* controller_;
    QComboBox* algorithm_;
    QPushButton* compute_;
    QProgressBar* progress_;
    QLineEdit* digest_;
    QPushButton* copy_;
    QLineEdit* published_;
    QLabel* verdict_;
};

} // namespace plovik
