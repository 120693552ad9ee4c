/*
 * Exercises the notification centre through real posts: delivery happens before post() returns, in
 * the order the observers were added, and only to those of the posted name. An observer ends
 * through its token, with its owner object, or from inside its own callback.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>
#include <memory>

using namespace plovik;

TEST(NotificationCenter, DeliversByNameInOrderUntilRemoved) {
    NotificationCenter center;
    std::vector<QString> seen;
    auto first = center.addObserver("API::add", [&](const Notification& n) {
        seen.push_back("first " + n.userInfo.value("href").toString());
    });
    center.addObserver("API::add", [&](const Notification&) { seen.push_back("second"); });
    center.addObserver("API::other", [&](const Notification&) { seen.push_back("other"); });

    center.post("API::add", nullptr, {{"href", "https://a/b"}});
    EXPECT_EQ(seen, (std::vector<QString>{"first https://a/b", "second"}));

    center.removeObserver(first);
    seen.clear();
    center.post("API::add");
    EXPECT_EQ(seen, (std::vector<QString>{"second"}));
}

TEST(NotificationCenter, ObserverEndsWithItsOwnerAndMayRemoveItselfWhileRunning) {
    NotificationCenter center;
    int calls = 0;
    auto owner = std::make_unique<QObject>();
    center.addObserver(
        "kApplicationModeManagerDidHideDockIcon", [&](const Notification&) { ++calls; }, owner.get());
    center.post("kApplicationModeManagerDidHideDockIcon");
    owner.reset();
    center.post("kApplicationModeManagerDidHideDockIcon");
    EXPECT_EQ(calls, 1);

    NotificationCenter::Token self = 0;
    // The callback captures self by reference because the token exists only once addObserver() has
    // returned. The first post takes calls from 1 to 2 and removes the observer, so the second
    // leaves it at 2.
    self = center.addObserver("once", [&](const Notification&) {
        ++calls;
        center.removeObserver(self);
    });
    center.post("once");
    center.post("once");
    EXPECT_EQ(calls, 2);
}
