/*
 * Keeps observers in a map ordered by token and calls those whose name matches a post. The mutex
 * guards the map alone and is released before observers run, so an observer may call back into the
 * center.
 */
#include "NotificationCenter.h"

#include <vector>

namespace plovik {

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Observer observer,
                                                          QObject* owner) {
    std::lock_guard lock(mutex_);
    Token token = next_++;
    // hasOwner is stored apart because a QPointer is null both when no owner was given and after
    // the owner was destroyed.
    entries_.emplace(token, Entry{name, std::move(observer), owner, owner != nullptr});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    entries_.erase(token);
}

void NotificationCenter::post(const QString& name, QObject* sender, const QVariantMap& userInfo) {
    // Observers are copied out first: one may add or remove observers while it runs.
    std::vector<Observer> matching;
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            // Entries of destroyed owners are erased here, whatever their name.
            if (it->second.hasOwner && !it->second.owner) {
                it = entries_.erase(it);
                continue;
            }
            if (it->second.name == name)
                matching.push_back(it->second.observer);
            ++it;
        }
    }
    const Notification notification{name, sender, userInfo};
    for (const Observer& observer : matching)
        observer(notification);
}

} // namespace plovik
