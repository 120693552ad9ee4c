#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace plovik {

class AddSheetModel;
class Error;
class HintLineLabel;
class PKUserInput;
class URLExtractingTextView;

// The add sheet's window: the address area (one address per line, each coloured blue when
// supported and red when not), the folder for this sheet only, the connection count and the hint
// line, over the queue window. It shows an AddSheetModel and ends it with finish() on "Add" or
// cancel() on "Cancel", Esc or closing; the model's owner forgets it then.
class AddSheet : public QDialog {
    Q_OBJECT
public:
    static QString standardHint();

    // userInput asks for the folder and outlives the sheet; presentError shows a folder that
    // cannot be opened.
    AddSheet(std::shared_ptr<AddSheetModel> model, PKUserInput& userInput,
             std::function<void(const Error&)> presentError, QWidget* parent);
    ~AddSheet() override;

    // Appends text at the end of the address area after a line feed and scrolls it into view (as
    // the model does for a further add while the sheet is open).
    void addDownloadsByString(const QString& text);

    URLExtractingTextView* textView() const { return text_; }
    QComboBox* connectionBox() const { return connections_; }
    QLineEdit* folderField() const { return folder_; }
    HintLineLabel* hintLine() const { return hint_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* cancelButton() const { return cancel_; }

    // The page the help button opens in the default browser; without one the button is hidden.
    void setHelpPage(const QUrl& page);
    QPushButton* helpButton() const { return help_; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textDidChange();
    void chooseFolder();
    void showFolder();

    std::shared_ptr<AddSheetModel> model_;
    PKUserInput& userInput_;
    std::function<void(const Error&)> presentError_;
    URLExtractingTextView* text_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QComboBox* connections_ = nullptr;
    HintLineLabel* hint_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* help_ = nullptr;
    QUrl helpPage_;
    bool answered_ = false;
    bool standardHintShown_ = false;
};

} // namespace plovik
