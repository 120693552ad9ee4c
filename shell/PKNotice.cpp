#include "PKNotice.h"

#include "common/Log.h"
#include "shell/BrowserExtensionNotice.h"
#include "shell/DragAndDropHintNotice.h"
#include "shell/RatePlovikNotice.h"

#include <QRandomGenerator>
#include <QStringList>

namespace plovik {

// The notices register while the registry is first built. Self-registering static objects in
// their own files would be dropped by the linker from a static library, as nothing refers to
// them.
std::vector<std::unique_ptr<PKNotice>>& PKNotice::registry() {
    static std::vector<std::unique_ptr<PKNotice>> notices = [] {
        std::vector<std::unique_ptr<PKNotice>> builtIn;
        builtIn.push_back(std::make_unique<BrowserExtensionNotice>());
        builtIn.push_back(std::make_unique<DragAndDropHintNotice>());
        builtIn.push_back(std::make_unique<RatePlovikNotice>());
        return builtIn;
    }();
    return notices;
}

void PKNotice::append(std::unique_ptr<PKNotice> notice) {
    registry().push_back(std::move(notice));
}

std::vector<PKNotice*> PKNotice::registeredNotices() {
    std::vector<PKNotice*> notices;
    for (const auto& notice : registry())
        notices.push_back(notice.get());
    return notices;
}

PKNotice* PKNotice::getRandomNotice() {
    std::vector<PKNotice*> candidates;
    QStringList names;
    for (const auto& notice : registry()) {
        if (notice->canDisplay()) {
            candidates.push_back(notice.get());
            names.append(notice->name());
        }
    }
    PKLogVerbose("Notice candidates: ({})", names.join(QStringLiteral(", ")));
    if (candidates.empty())
        return nullptr;
    const quint32 r = QRandomGenerator::system()->generate();
    return candidates[r % candidates.size()];
}

} // namespace plovik
