#pragma once

#include "tests/credentials/DBusMock.h"
#include "tests/credentials/PrivateBus.h"

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace plovik::test {

// A private bus with python3-dbusmock services on it, shared by the tests of a suite (made in
// SetUpTestSuite, deleted in TearDownTestSuite). Deleting it closes the test's connection and
// stops the services, then the bus.
class MockedBus {
public:
    struct Service {
        QStringList arguments; // for "python3 -m dbusmock"
        QString name;          // the bus name the service takes
        bool asSystemBus = false;
    };

    // connectionName names the test's own connection to the bus.
    explicit MockedBus(QString connectionName);
    ~MockedBus();

    MockedBus(const MockedBus&) = delete;
    MockedBus& operator=(const MockedBus&) = delete;

    // Starts the bus, then each service in order; false with the reason in failure.
    bool start(const std::vector<Service>& services, QString* failure);
    // Adds methods to the object at path of the service name; each method is (interface, name,
    // in signature, out signature, Python code), as the mock's AddMethod takes it.
    bool addMethods(const QString& name, const QString& path, const QList<QVariantList>& methods,
                    QString* failure);

    QString address() const { return bus_.address(); }
    QDBusConnection connection() const;
    // The services in the order start was given them.
    DBusMock& service(size_t index) { return *services_.at(index); }

private:
    QString connectionName_;
    PrivateBus bus_;
    std::vector<std::unique_ptr<DBusMock>> services_;
};

// The base of a suite whose tests share one MockedBus, bus_: Suite::connectionName() names the
// test's connection, and Suite::startServices(MockedBus&) starts what the suite needs on it (it
// may fail with ASSERT). Where that failed, the bus is gone and every test of the suite fails at
// its set-up.
template <class Suite> class SharedMockedBusTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = new MockedBus(Suite::connectionName());
        Suite::startServices(*bus_);
        if (HasFatalFailure())
            TearDownTestSuite();
    }

    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    void SetUp() override { ASSERT_NE(bus_, nullptr) << "the suite's bus did not start"; }

    static inline MockedBus* bus_ = nullptr;
};

} // namespace plovik::test
