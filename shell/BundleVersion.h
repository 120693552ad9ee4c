#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace plovik {

// The build number of the running program, the text the version check and the rating notice
// read as an integer. The launch code may set it; otherwise it is the PLOVIK_BUILD_NUMBER this
// library was compiled with, if any.
class BundleVersion {
public:
    static void setCurrent(const QString& version);
    static std::optional<QString> current();

    // The integer text begins with, after leading white space and an optional sign; values past
    // the 32-bit range saturate, and text without digits reads as 0.
    static qint32 intValue(QStringView text);
};

} // namespace plovik
