#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace plovik {

class Error;

// One call of the "plovik" URL scheme: "plovik://" action "/" percent-encoded JSON object, as
// browser extensions send it. Dispatching posts the notification "API::" + action on the shared
// notification center, with the JSON object as its user info. The parts are found by plain,
// case-sensitive splitting, not by a URL parser.
class APIDispatch {
public:
    static QString notificationNameForAction(const QString& action);

    explicit APIDispatch(QString apiURL);

    QString apiUrlString() const { return apiUrlString_; }
    void setApiUrlString(QString apiURL) { apiUrlString_ = std::move(apiURL); }

    // The text before "://" when it occurs exactly once.
    std::optional<QString> prefix() const;
    // The text after "://" up to the first "/", when "://" occurs exactly once; may be empty.
    std::optional<QString> action() const;
    // The JSON object after the last "/", percent-decoded; none when it is not one.
    std::optional<QVariantMap> payload() const;
    bool isValidCall() const;

    // Posts the action's notification on the calling thread, before returning (an absent payload
    // posts an empty user info). An invalid call fills error (code 1032) and answers false.
    bool dispatch(Error* error = nullptr) const;

private:
    QString apiUrlString_;
};

} // namespace plovik
