#include "SecretServiceKeychain.h"

// gio declares struct members named "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <optional>

namespace plovik {

namespace {

const SecretSchema* passwordSchema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "com.orrinlab.Plovik.GenericPassword";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// Runs one asynchronous libsecret call to its end on a main context of its own, pushed as the
// thread's default while it lives, so that the call neither needs nor disturbs the event loop of
// the calling thread. After the time-out the call is cancelled; should it not end even then, it is
// abandoned on its context, which nobody iterates again, so its callback never runs.
class PendingSecretCall {
public:
    explicit PendingSecretCall(std::chrono::milliseconds timeout)
        : context_(g_main_context_new()), cancellable_(g_cancellable_new()), timeout_(timeout) {
        g_main_context_push_thread_default(context_);
    }

    ~PendingSecretCall() {
        if (result_)
            g_object_unref(result_);
        g_object_unref(cancellable_);
        // Objects made during the call and freed since (the items of a search) leave clean-ups
        // queued on this context; run them before it is dropped, or they are lost.
        for (int i = 0; i < 1000 && g_main_context_iteration(context_, FALSE); ++i) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    PendingSecretCall(const PendingSecretCall&) = delete;
    PendingSecretCall& operator=(const PendingSecretCall&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    static void ready(GObject*, GAsyncResult* result, gpointer self) {
        static_cast<PendingSecretCall*>(self)->result_ = static_cast<GAsyncResult*>(g_object_ref(result));
    }

    // The call's result, or null (with error set) when it timed out.
    GAsyncResult* wait(Error* error) {
        GSource* cancelTimer = addTimer(timeout_, &PendingSecretCall::cancelOnTimeout);
        GSource* abandonTimer = addTimer(timeout_ + std::chrono::seconds(2), &PendingSecretCall::abandon);
        while (!result_ && !abandoned_)
            g_main_context_iteration(context_, TRUE);
        removeTimer(cancelTimer);
        removeTimer(abandonTimer);
        if (timedOut_)
            setError(error, Error(KeychainError::domain(), KeychainError::TimedOut,
                                  QStringLiteral("The keyring did not answer in time.")));
        return timedOut_ ? nullptr : result_;
    }

private:
    GSource* addTimer(std::chrono::milliseconds after, GSourceFunc fire) {
        GSource* timer = g_timeout_source_new(static_cast<guint>(after.count()));
        g_source_set_callback(timer, fire, this, nullptr);
        g_source_attach(timer, context_);
        return timer;
    }
    static void removeTimer(GSource* timer) {
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    static gboolean cancelOnTimeout(gpointer self) {
        auto* call = static_cast<PendingSecretCall*>(self);
        call->timedOut_ = true;
        g_cancellable_cancel(call->cancellable_);
        return G_SOURCE_REMOVE;
    }
    static gboolean abandon(gpointer self) {
        static_cast<PendingSecretCall*>(self)->abandoned_ = true;
        return G_SOURCE_REMOVE;
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    std::chrono::milliseconds timeout_;
    GAsyncResult* result_ = nullptr;
    bool timedOut_ = false;
    bool abandoned_ = false;
};

// A keyring that does not answer may also show as a failure of the bus call itself, when the
// bus's own reply time-out comes first.
bool isTimeout(const GError* failure) {
    return g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
           g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
           g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

Error keyringError(GError* failure) {
    Error error(KeychainError::domain(),
                isTimeout(failure) ? KeychainError::TimedOut : KeychainError::Unavailable,
                QString::fromUtf8(failure->message));
    g_error_free(failure);
    return error;
}

// The secret a search loaded into an item; none for a locked item, whose secret stays unread.
std::optional<QString> loadedSecret(gpointer retrievable) {
    if (!SECRET_IS_ITEM(retrievable))
        return std::nullopt;
    auto* item = static_cast<SecretItem*>(retrievable);
    if (secret_item_get_locked(item))
        return std::nullopt;
    SecretValue* value = secret_item_get_secret(item);
    if (!value)
        return std::nullopt;
    const gchar* text = secret_value_get_text(value);
    std::optional<QString> secret;
    if (text)
        secret = QString::fromUtf8(text);
    secret_value_unref(value);
    return secret;
}

QString itemLabel(const QString& service, const QString& account) {
    return QStringLiteral("Plovik: %1 at %2").arg(account, service);
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds timeout) : timeout_(timeout) {}

bool SecretServiceKeychain::findGenericPassword(const QString& service, const QString& account,
                                                QString* password, Error* error) {
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    PendingSecretCall call(timeout_);
    // A search, not a lookup: a lookup unlocks a locked item, and unlocking asks the user. The
    // search loads the secrets of unlocked items only and leaves locked ones as they are.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
    secret_password_search(passwordSchema(), flags, call.cancellable(), &PendingSecretCall::ready, &call,
                           "service", serviceText.constData(), "account", accountText.constData(), nullptr);
    GAsyncResult* result = call.wait(error);
    if (!result)
        return false;
    GError* failure = nullptr;
    GList* items = secret_password_search_finish(result, &failure);
    if (failure) {
        setError(error, keyringError(failure));
        return false;
    }
    std::optional<QString> found;
    for (GList* item = items; item && !found; item = item->next)
        found = loadedSecret(item->data);
    g_list_free_full(items, g_object_unref);
    if (!found) {
        setError(error, KeychainError::itemNotFound());
        return false;
    }
    if (password)
        *password = *found;
    return true;
}

bool SecretServiceKeychain::saveGenericPassword(const QString& service, const QString& account,
                                                const QString& password, Error* error) {
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    const QByteArray label = itemLabel(service, account).toUtf8();
    QByteArray secret = password.toUtf8();
    PendingSecretCall call(timeout_);
    // Storing replaces the item that already has these attributes, so this adds or updates.
    secret_password_store(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(),
                          call.cancellable(), &PendingSecretCall::ready, &call, "service",
                          serviceText.constData(), "account", accountText.constData(), nullptr);
    GAsyncResult* result = call.wait(error);
    secret.fill('\0');
    if (!result)
        return false;
    GError* failure = nullptr;
    if (!secret_password_store_finish(result, &failure)) {
        setError(error, failure ? keyringError(failure)
                                : Error(KeychainError::domain(), KeychainError::Unavailable,
                                        QStringLiteral("The keyring did not store the password.")));
        return false;
    }
    return true;
}

bool SecretServiceKeychain::deleteGenericPassword(const QString& service, const QString& account,
                                                  Error* error) {
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    PendingSecretCall call(timeout_);
    secret_password_clear(passwordSchema(), call.cancellable(), &PendingSecretCall::ready, &call, "service",
                          serviceText.constData(), "account", accountText.constData(), nullptr);
    GAsyncResult* result = call.wait(error);
    if (!result)
        return false;
    GError* failure = nullptr;
    if (!secret_password_clear_finish(result, &failure)) {
        setError(error, failure ? keyringError(failure) : KeychainError::itemNotFound());
        return false;
    }
    return true;
}

QStringList SecretServiceKeychain::accountsForService(const QString& service, Error* error) {
    const QByteArray serviceText = service.toUtf8();
    PendingSecretCall call(timeout_);
    // Locked items are listed too, without being unlocked: listing never asks the user.
    const auto flags = SECRET_SEARCH_ALL;
    secret_password_search(passwordSchema(), flags, call.cancellable(), &PendingSecretCall::ready, &call,
                           "service", serviceText.constData(), nullptr);
    GAsyncResult* result = call.wait(error);
    if (!result)
        return {};
    GError* failure = nullptr;
    GList* items = secret_password_search_finish(result, &failure);
    if (failure) {
        setError(error, keyringError(failure));
        return {};
    }
    QStringList accounts;
    for (GList* item = items; item; item = item->next) {
        GHashTable* attributes =
            secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(item->data));
        const auto* account = static_cast<const char*>(g_hash_table_lookup(attributes, "account"));
        if (account)
            accounts.append(QString::fromUtf8(account));
        g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return accounts;
}

} // namespace plovik
