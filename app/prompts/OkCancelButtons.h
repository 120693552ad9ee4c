#pragma once

class QDialog;
class QDialogButtonBox;

namespace plovik {

// The prompts' button row: OK, the default button, accepts the dialog and Cancel rejects it.
QDialogButtonBox* okCancelButtons(QDialog* dialog);

} // namespace plovik
