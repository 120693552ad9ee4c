/*
 * Checks how an API address is split into prefix, action and payload, and what dispatching it
 * posts. A table of addresses drives most of it: each row is parsed, compared with the expected
 * parts, then dispatched while a Recorder listens on the notification centre. A valid call must
 * post exactly one notification and leave the error null, while an invalid one must post nothing
 * and fill the error. The remaining tests cover the notification name, the separator rule, a call
 * without an error slot and oversized payloads.
 */
#include "shell/APIDispatch.h"

#include "common/Error.h"
#include "common/ErrorDomains.h"
#include "platform/NotificationCenter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace plovik;

namespace {

const QString addJSON = QStringLiteral(R"({"urls":[{"href":"https://h/f.zip"}]})");

// Escapes "/" and ":" too, so an address inside the JSON adds neither a path segment nor a second
// "://".
QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QVariantMap parsed(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap();
}

// Records the notifications of one name while it lives.
class Recorder {
public:
    explicit Recorder(const QString& name) {
        token_ = NotificationCenter::shared().addObserver(
            name, [this](const Notification& notification) { received.push_back(notification); });
    }
    // The callback captures this, so it must be unregistered before the object goes away.
    ~Recorder() { NotificationCenter::shared().removeObserver(token_); }
    std::vector<Notification> received;

private:
    NotificationCenter::Token token_ = 0;
};

// No payload and an empty payload are different expectations: "[1,2]" gives nullopt, "%7B%7D"
// gives an empty map, yet both post an empty userInfo.
struct Row {
    QString url;
    bool valid;
    std::optional<QString> action;
    std::optional<QVariantMap> payload;
};

} // namespace

TEST(APIDispatch, NotificationNameIsTheActionAfterAPI) {
    EXPECT_EQ(APIDispatch::notificationNameForAction(QStringLiteral("add")), "API::add");
    EXPECT_EQ(APIDispatch::notificationNameForAction(QString()), "API::");
}

TEST(APIDispatch, CallsAndWhatTheyPost) {
    const Row rows[] = {
        {"plovik://add/" + encoded(addJSON), true, "add", parsed(addJSON)},
        {"plovik://add/extra/" + encoded(addJSON), true, "add", parsed(addJSON)},
        {"plovik://add", true, "add", std::nullopt},
        {"plovik://", true, "", std::nullopt},
        {"plovik://add/" + addJSON, false, std::nullopt, std::nullopt},
        {"plovik://add/" + encoded("[1,2]"), true, "add", std::nullopt},
        {"plovik://add/" + encoded("\"text\""), true, "add", std::nullopt},
        {"plovik://add/%7B%zz", true, "add", std::nullopt},
        {"plovik://add/%7B%22a%22:%C3%28%7D", true, "add", std::nullopt},
        {"plovik://add/%7B%7D", true, "add", QVariantMap()},
        {"plovik://other/" + encoded(R"({"x":1})"), true, "other", QVariantMap{{"x", 1}}},
        // An address left unencoded cuts the payload at its last "/".
        {R"(plovik://add/{"urls":[{"href":"sftp:/h/f"}]})", true, "add", std::nullopt},
        // Only the prefix makes these invalid.
        {"PLOVIK://add/" + encoded(addJSON), false, "add", parsed(addJSON)},
        {"other://add/" + encoded(addJSON), false, "add", parsed(addJSON)},
        {"plovik:add", false, std::nullopt, std::nullopt},
        {"", false, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url.toStdString());
        const APIDispatch call(row.url);
        EXPECT_EQ(call.isValidCall(), row.valid);
        EXPECT_EQ(call.action(), row.action);
        EXPECT_EQ(call.payload(), row.payload);

        // Rows without an action listen on "API::add", the name a wrongly accepted call would most
        // likely use.
        const QString name = APIDispatch::notificationNameForAction(row.action.value_or("add"));
        // Must exist before dispatch(); the checks follow at once with no event loop run, so
        // delivery has to be synchronous.
        Recorder recorder(name);
        Error error;
        EXPECT_EQ(call.dispatch(&error), row.valid);
        if (row.valid) {
            EXPECT_TRUE(error.isNull());
            // Stops here on a wrong count, since the next lines index the first element.
            ASSERT_EQ(recorder.received.size(), 1u);
            EXPECT_EQ(recorder.received[0].name, name);
            EXPECT_EQ(recorder.received[0].userInfo, row.payload.value_or(QVariantMap()));
        } else {
            EXPECT_TRUE(recorder.received.empty());
            EXPECT_TRUE(error.is(ErrorDomain::plovik(), PlovikErrorCode::UnknownURLSchemeOrAPIFormat));
            EXPECT_EQ(error.localizedDescription(),
                      "Unrecognized API format. This version of plovik might be out of date.");
        }
    }
}

TEST(APIDispatch, PrefixNeedsExactlyOneSchemeSeparator) {
    EXPECT_EQ(APIDispatch("plovik://add/x").prefix(), "plovik");
    EXPECT_EQ(APIDispatch("x://").prefix(), "x");
    // Two separators give no prefix at all, rather than the text before the first one.
    EXPECT_FALSE(APIDispatch("plovik://add/http://h").prefix().has_value());
    EXPECT_FALSE(APIDispatch("plovik").prefix().has_value());
}

TEST(APIDispatch, InvalidCallWithoutErrorSlotAnswersFalse) {
    EXPECT_FALSE(APIDispatch("https://h/f").dispatch());
}

TEST(APIDispatch, HostilePayloadsGiveNoPayload) {
    const QString deep = QString(100000, u'[') + QString(100000, u']');
    EXPECT_FALSE(APIDispatch("plovik://add/" + encoded(deep)).payload().has_value());
    // The nested arrays above would give no payload at any depth, not being an object. Here the
    // outermost value is an object, so only the depth can be the reason for refusing it.
    const QString deepObject = QStringLiteral("{\"a\":").repeated(50000) + "1" + QString(50000, u'}');
    EXPECT_FALSE(APIDispatch("plovik://add/" + encoded(deepObject)).payload().has_value());
    EXPECT_FALSE(APIDispatch("plovik://add/" + QString(100000, u'%')).payload().has_value());
}
