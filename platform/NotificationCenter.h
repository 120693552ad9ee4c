#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <mutex>

namespace plovik {

struct Notification {
    QString name;
    QObject* sender = nullptr;
    QVariantMap userInfo;
};

// Named notifications inside the process ("API::add", the tray/taskbar mode pair).
// Observers run on the thread that posts, in the order they were added.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = quint64;

    static NotificationCenter& shared();

    // Observes name until removed, or until owner (when given) is destroyed.
    Token addObserver(const QString& name, Observer observer, QObject* owner = nullptr);
    void removeObserver(Token token);
    void post(const QString& name, QObject* sender = nullptr, const QVariantMap& userInfo = {});

private:
    struct Entry {
        QString name;
        Observer observer;
        QPointer<QObject> owner;
        bool hasOwner = false;
    };
    std::mutex mutex_;
    std::map<Token, Entry> entries_;
    Token next_ = 1;
};

} // namespace plovik
