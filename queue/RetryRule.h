#pragma once

#include "common/Error.h"

namespace plovik::RetryRule {

// Whether another attempt at a failed download could end otherwise. It cannot when the failure
// follows from what the download itself holds: its address (malformed, or of a scheme no
// transfer speaks) or its bundle (a progress file that cannot be read or belongs to another file,
// a finished file with another digest, which every attempt would fetch whole again). Whatever
// depends on the server, the folder or the user's answers can mend, and is retried.
bool canMend(const Error& error);

} // namespace plovik::RetryRule
