#pragma once

#include "common/MainThread.h"
#include "common/MainThreadHandOver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <memory>

namespace plovik {

// Shared ownership of a QObject that lives on the main thread: whichever thread drops the last
// reference, the object is destroyed on the main thread, where its timers and queued signals live.
template <typename T> std::shared_ptr<T> makeMainThreadShared(T* object) {
    if (!isMainThread() && object->thread() != QCoreApplication::instance()->thread())
        object->moveToThread(QCoreApplication::instance()->thread());
    return std::shared_ptr<T>(object, [](T* doomed) {
        if (isMainThread()) {
            delete doomed;
            return;
        }
        // The queued step owns the object: run, or dropped unrun with the application's queue (a
        // process that ends before its event loop turns again), it deletes the object as it goes,
        // on the main thread either way.
        std::shared_ptr<T> owned(doomed, [](T* last) { delete last; });
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, handedToMainThread([owned = std::move(owned)] {}),
                                      Qt::QueuedConnection);
    });
}

// Runs step on the main thread in the context of receiver: at once when already there, else
// queued; a step still queued when receiver is destroyed is dropped.
template <typename Step> void postToMainThread(QObject* receiver, Step&& step) {
    if (isMainThread())
        step();
    else
        QMetaObject::invokeMethod(receiver, handedToMainThread(std::forward<Step>(step)),
                                  Qt::QueuedConnection);
}

} // namespace plovik
