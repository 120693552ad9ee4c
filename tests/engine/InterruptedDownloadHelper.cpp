// A download that saves its progress every 200 ms on the progress-save worker, as the queue window
// does every ten seconds, until it is killed:
//   engine_interrupted_download URL CONNECTIONS FOLDER CA_FILE
// Prints "saved BYTES" after every save.

#include "engine/CURLRemoteFile.h"
#include "engine/CurlEasy.h"
#include "engine/ProgressSaveQueue.h"
#include "platform/ApplicationDefaults.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <thread>

using namespace plovik;

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    QTemporaryDir settings;
    qputenv("PLOVIK_CONFIG_DIR", settings.path().toUtf8());
    QCoreApplication app(argc, argv);
    ApplicationDefaults::registerIn(UserDefaults::standard());
    CurlEasy::setCertificateAuthorityFile(QString::fromLocal8Bit(argv[4]));
    auto download =
        CURLRemoteFile::create(QUrl(QString::fromLocal8Bit(argv[1])), QByteArray(argv[2]).toULongLong(),
                               QUrl::fromLocalFile(QString::fromLocal8Bit(argv[3])));
    QTimer saver;
    QObject::connect(&saver, &QTimer::timeout, [&] {
        // Offsets only grow, so the count read before the save is what the save holds at least;
        // read after it, it may already count bytes the save does not.
        const qint64 atLeastSaved = download->totalBytesDownloaded();
        if (download->currentState() != RF_RUNNING)
            return;
        // The save runs on the progress-save worker; the line is printed there once it is done.
        download->saveProgressInBackground();
        ProgressSaveQueue::shared().async([atLeastSaved] {
            std::printf("saved %lld\n", static_cast<long long>(atLeastSaved));
            std::fflush(stdout);
        });
    });
    saver.start(200);
    std::thread worker([&] {
        if (download->makeReadyAndBlock(nullptr))
            download->downloadAndBlock();
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::exit(); }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    return download->currentState() == RF_SUCCEEDED ? 0 : 1;
}
