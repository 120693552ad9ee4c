#pragma once

#include <QUrl>

namespace plovik {

class NoticePresenter;
class PKNotice;

// The logic of the add sheet's hint line: shows one eligible notice chosen at random, or the
// standard hint, and passes clicks on a notice's link to the notice before opening the link.
class HintLine {
public:
    explicit HintLine(NoticePresenter& presenter);

    void refresh();
    void linkClicked(const QUrl& link);
    PKNotice* currentNotice() const { return notice_; }

private:
    NoticePresenter& presenter_;
    PKNotice* notice_ = nullptr;
};

} // namespace plovik
