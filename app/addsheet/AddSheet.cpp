/*
 * Builds the window-modal sheet in which addresses are typed or pasted, and carries the answers
 * back to the model when it ends. The constructor copies the model's text, connection count and
 * folder into the widgets. From then on the text and count live in the widgets until done() writes
 * them back, while a newly chosen folder goes to the model at once. Text that the model appends
 * meanwhile reaches the editor through the append handler, which done() removes before anything
 * else. Edits of the text run textDidChange(), which governs the Add button and the hint line.
 */
#include "app/addsheet/AddSheet.h"

#include "app/addsheet/AddSheetLineColorer.h"
#include "app/addsheet/ConnectionBoxValidator.h"
#include "app/addsheet/URLExtractingTextView.h"
#include "app/notices/HintLineLabel.h"
#include "common/Error.h"
#include "common/Log.h"
#include "input/PKStringURL.h"
#include "platform/Bookmark.h"
#include "window/AddSheetModel.h"
#include "window/PKUserInput.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace plovik {

AddSheet::AddSheet(std::shared_ptr<AddSheetModel> model, PKUserInput& userInput,
                   std::function<void(const Error&)> presentError, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), userInput_(userInput),
      presentError_(std::move(presentError)) {
    setObjectName(QStringLiteral("AddSheet"));
    setWindowTitle(QStringLiteral("Add Downloads"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);

    text_ = new URLExtractingTextView(this);
    text_->setObjectName(QStringLiteral("linkTextField"));
    text_->setPlaceholderText(QStringLiteral("One address per line"));
    new AddSheetLineColorer(text_->document());

    folder_ = new QLineEdit(this);
    folder_->setObjectName(QStringLiteral("directoryTextField"));
    // The field acts as a button: it takes neither typing nor focus, and eventFilter() turns a
    // mouse press on it into the folder question.
    folder_->setReadOnly(true);
    folder_->setFocusPolicy(Qt::NoFocus);
    folder_->setCursor(Qt::PointingHandCursor);
    folder_->setToolTip(QStringLiteral("Click to choose the folder for these downloads"));
    folder_->installEventFilter(this);

    connections_ = new QComboBox(this);
    connections_->setObjectName(QStringLiteral("connectionComboBox"));
    connections_->setEditable(true);
    connections_->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"),
                            QStringLiteral("8"), QStringLiteral("10"), QStringLiteral("16")});
    connections_->setValidator(new ConnectionBoxValidator(connections_));
    // Without this, Return in the box would add the typed number to the list of choices.
    connections_->setInsertPolicy(QComboBox::NoInsert);
    connections_->setEditText(model_->connectionBoxText());

    // Chooses its notice as it is made, once for each sheet.
    hint_ = new HintLineLabel(this);
    hint_->setObjectName(QStringLiteral("helpLabel"));
    hint_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    add_ = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    help_ = buttons->addButton(QDialogButtonBox::Help);
    help_->setAutoDefault(false);
    help_->hide();
    // The page is read at the click, so the one last given to setHelpPage() opens.
    connect(help_, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(helpPage_); });
    add_->setDefault(false);
    add_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Save to:"), folder_);
    fields->addRow(QStringLiteral("Connections:"), connections_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_, 1);
    layout->addLayout(fields);
    layout->addWidget(hint_);
    layout->addWidget(buttons);

    text_->setPlainText(model_->text());
    // The handler holds a bare pointer to the sheet, so it has to be cleared before the sheet is
    // deleted; done() does that.
    model_->setAppendHandler([this](const QString& appended) { text_->appendAtEnd(appended); });
    connect(text_, &QPlainTextEdit::textChanged, this, &AddSheet::textDidChange);
    showFolder();
    // The text went in before textChanged was connected, so this call is what sets the Add button
    // and the hint for it.
    textDidChange();
    text_->setFocus();
    resize(560, 340);
}

AddSheet::~AddSheet() = default;

QString AddSheet::standardHint() {
    return HintLineLabel::validURLsHint();
}

void AddSheet::setHelpPage(const QUrl& page) {
    helpPage_ = page;
    help_->setVisible(page.isValid() && !page.isEmpty());
}

void AddSheet::addDownloadsByString(const QString& text) {
    model_->addDownloadsByString(text);
}

// Every way of ending the sheet comes here: Add accepts; Cancel, Esc and closing reject.
void AddSheet::done(int result) {
    // The model hears one answer at most: a repeated call goes straight to QDialog::done().
    if (!answered_) {
        answered_ = true;
        model_->setAppendHandler(nullptr);
        // Text and count are stored before finish() or cancel(), and for both, so either one finds
        // what the user left in the widgets.
        model_->setText(text_->toPlainText());
        model_->setConnectionBoxText(connections_->currentText());
        if (result == QDialog::Accepted)
            model_->finish();
        else
            model_->cancel();
    }
    // This comes last because it hides the sheet and, with WA_DeleteOnClose, leads to its
    // deletion.
    QDialog::done(result);
}

bool AddSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == folder_ && event->type() == QEvent::MouseButtonPress) {
        chooseFolder();
        // Returning true swallows the press, so the line edit does not handle it as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void AddSheet::textDidChange() {
    // The flag goes one way: after the first unsupported line the hint is not asked for again and
    // later edits skip the scan. Empty lines don't count, so with a supported, an empty and an
    // unsupported line it is the third that brings up the hint.
    if (!standardHintShown_) {
        for (const QString& line : text_->toPlainText().split(QLatin1Char('\n'))) {
            if (!line.isEmpty() && !PKStringURL(line).isSupported()) {
                standardHintShown_ = true;
                hint_->showStandardHint();
                break;
            }
        }
    }
    // Only emptiness matters here: a text with nothing but unsupported lines still enables Add.
    add_->setEnabled(!text_->toPlainText().isEmpty());
}

void AddSheet::chooseFolder() {
    // The answer may come after the sheet has been deleted; the QPointer is null by then and the
    // callback returns. A missing bookmark leaves the folder as it was.
    QPointer<AddSheet> self(this);
    userInput_.askUserForDirectory([self](std::optional<QByteArray> bookmark) {
        if (!self || !bookmark)
            return;
        Error error;
        const std::optional<QUrl> folder =
            Bookmark::resolveData(*bookmark, Bookmark::ResolutionWithSecurityScope, nullptr, &error);
        // A folder that cannot be resolved is logged and, if a presenter was given, shown; the
        // model keeps its earlier folder.
        if (!folder) {
            PKLogError("The chosen folder could not be opened: {}", error.localizedDescription());
            if (self->presentError_)
                self->presentError_(error);
            return;
        }
        // This sheet only: the settings keep their folder for the next one.
        self->model_->setDirectory(*folder);
        self->showFolder();
    });
}

void AddSheet::showFolder() {
    // The URL takes precedence, shown as a local path; the model's plain directory string serves
    // only while the URL is empty.
    folder_->setText(model_->directoryURL().isEmpty() ? model_->directory()
                                                      : model_->directoryURL().toLocalFile());
}

} // namespace plovik
