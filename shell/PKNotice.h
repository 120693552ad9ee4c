#pragma once

#include "shell/NoticeText.h"

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

namespace plovik {

// A hint the add sheet may show in its hint line. Each notice knows whether it is worth showing
// (typically: the feature it advertises has not been used yet) and hears when its link is
// clicked; the hint line then opens the link itself. Notices keep no state: one instance of each
// class lives in a process-wide registry.
class PKNotice {
public:
    virtual ~PKNotice() = default;

    // Makes one instance of Notice and appends it to the registry.
    template <typename Notice> static void registerNoticeClass() { append(std::make_unique<Notice>()); }
    // A notice that can be shown, chosen at random; nullptr when none can.
    static PKNotice* getRandomNotice();
    // The registered notices in registry order.
    static std::vector<PKNotice*> registeredNotices();

    virtual bool canDisplay() const { return false; }
    virtual void didClickThrough(const QUrl& link) { Q_UNUSED(link); }
    virtual std::optional<NoticeText> displayText() const { return std::nullopt; }
    // The class name, for the log.
    virtual QString name() const = 0;

private:
    static void append(std::unique_ptr<PKNotice> notice);
    static std::vector<std::unique_ptr<PKNotice>>& registry();
};

} // namespace plovik
