#pragma once

class QDialog;

namespace plovik {

// Opens dialog modal with open() and returns its result once the user has answered: for the one
// question that must still return its answer, the credential prompt (asked while a readying job
// waits for it). The wait turns the event loop, so the one-second tick, the transfers' hand-overs
// and the other windows keep going.
int runWindowModal(QDialog& dialog);

} // namespace plovik
