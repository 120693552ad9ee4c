#pragma once

class QDialog;

namespace plovik {

// Opens dialog window-modal with open() and returns its result once the user has answered. The
// controller's questions are still asked as calls that return the answer: the wait turns the
// event loop, so the one-second tick, the transfers' hand-overs and the other windows keep going.
int runWindowModal(QDialog& dialog);

} // namespace plovik
