#pragma once

#include <QString>

namespace plovik {

// The standard English reason phrase of an HTTP status ("Not Found" for 404), lower-cased as the
// status texts shown in error descriptions; "unknown" for a status without one.
QString HttpStatusPhrase(long status);

} // namespace plovik
