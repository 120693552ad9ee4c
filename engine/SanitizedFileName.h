#pragma once

#include <QString>

namespace plovik {

// A name safe as one path component that leaves room for "." and extension within 255 UTF-16
// code units: the ten characters : / \ ? % * | " < > and NUL become "_", the name is cut to
// 254 - extension.length() units and leading dots are removed. A null name gives "Error".
QString SanitizedFileName(const QString& name, const QString& extension);

// The part after the last ".", empty when there is none.
QString PathExtension(const QString& name);

} // namespace plovik
