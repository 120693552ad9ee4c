// A rich-text document from another program's clipboard.
#include "input/RTFLinkReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray rtf(reinterpret_cast<const char*>(data), qsizetype(size));
    // Most mutations would otherwise stop at the header check.
    if (!rtf.startsWith("{\\rtf"))
        rtf.prepend("{\\rtf1 ");
    for (const QString& target : plovik::RTFLinkReader::hyperlinkTargets(rtf))
        (void)target.size();
    (void)plovik::RTFLinkReader::hyperlinkTarget(QString::fromLatin1(rtf));
    return 0;
}
