// Feeds arbitrary bytes as the version-check endpoint's answer, which comes from the network.
// Only an answer naming a newer build shows the alert, and only a web page is ever opened.
#include "common/Log.h"
#include "shell/NewVersionPresenter.h"
#include "shell/versioncheck/VersionCheck.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {
void dropLog(plovik::log::Level, const char*, const char*, int, std::string&&) {}

class AcceptingPresenter : public plovik::NewVersionPresenter {
public:
    void showNewVersionAlert(const plovik::NewVersionAlert&, std::function<void(bool)> answered) override {
        ++alerts;
        answered(true);
    }
    void openURL(const QUrl& page) override {
        if ((page.scheme() != u"http" && page.scheme() != u"https") || page.host().isEmpty())
            std::abort();
    }
    int alerts = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    plovik::log::installSink(&dropLog);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plovik;
    AcceptingPresenter presenter;
    VersionCheck check(presenter);
    check.setRunningBuild(QStringLiteral("100"));
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const VersionCheck::Outcome outcome = check.evaluate(body);
    if ((outcome == VersionCheck::Outcome::NewerBuild) != (presenter.alerts == 1))
        std::abort();
    return 0;
}
