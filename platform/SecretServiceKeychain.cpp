#include "SecretServiceKeychain.h"

#include "platform/SecretServiceLibrary.h"
#include "platform/SessionBus.h"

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
    PendingSecretCall(const SecretServiceLibrary& library, std::chrono::milliseconds timeout)
        : library_(library), context_(library.g_main_context_new_()),
          cancellable_(library.g_cancellable_new_()), timeout_(timeout) {
        library_.g_main_context_push_thread_default_(context_);
    }

    ~PendingSecretCall() {
        if (result_)
            library_.g_object_unref_(result_);
        library_.g_object_unref_(cancellable_);
        // Objects made during the call and freed since (the items of a search) leave clean-ups
        // queued on this context; run them before it is dropped, or they are lost.
        for (int i = 0; i < 1000 && library_.g_main_context_iteration_(context_, FALSE); ++i) {
        }
        library_.g_main_context_pop_thread_default_(context_);
        library_.g_main_context_unref_(context_);
    }

    PendingSecretCall(const PendingSecretCall&) = delete;
    PendingSecretCall& operator=(const PendingSecretCall&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    static void ready(GObject*, GAsyncResult* result, gpointer self) {
        auto* call = static_cast<PendingSecretCall*>(self);
        call->result_ = static_cast<GAsyncResult*>(call->library_.g_object_ref_(result));
    }

    // The call's result, or null (with error set) when it timed out.
    GAsyncResult* wait(Error* error) {
        GSource* cancelTimer = addTimer(timeout_, &PendingSecretCall::cancelOnTimeout);
        GSource* abandonTimer = addTimer(timeout_ + std::chrono::seconds(2), &PendingSecretCall::abandon);
        while (!result_ && !abandoned_)
            library_.g_main_context_iteration_(context_, TRUE);
        removeTimer(cancelTimer);
        removeTimer(abandonTimer);
        if (timedOut_)
            setError(error, Error(KeychainError::domain(), KeychainError::TimedOut,
                                  QStringLiteral("The keyring did not answer in time.")));
        return timedOut_ ? nullptr : result_;
    }

private:
    GSource* addTimer(std::chrono::milliseconds after, GSourceFunc fire) {
        GSource* timer = library_.g_timeout_source_new_(static_cast<guint>(after.count()));
        library_.g_source_set_callback_(timer, fire, this, nullptr);
        library_.g_source_attach_(timer, context_);
        return timer;
    }
    void removeTimer(GSource* timer) {
        library_.g_source_destroy_(timer);
        library_.g_source_unref_(timer);
    }
    static gboolean cancelOnTimeout(gpointer self) {
        auto* call = static_cast<PendingSecretCall*>(self);
        call->timedOut_ = true;
        call->library_.g_cancellable_cancel_(call->cancellable_);
        return G_SOURCE_REMOVE;
    }
    static gboolean abandon(gpointer self) {
        static_cast<PendingSecretCall*>(self)->abandoned_ = true;
        return G_SOURCE_REMOVE;
    }

    const SecretServiceLibrary& library_;
    GMainContext* context_;
    GCancellable* cancellable_;
    std::chrono::milliseconds timeout_;
    GAsyncResult* result_ = nullptr;
    bool timedOut_ = false;
    bool abandoned_ = false;
};

// A keyring that does not answer may also show as a failure of the bus call itself, when the
// bus's own reply time-out comes first.
bool isTimeout(const SecretServiceLibrary& library, const GError* failure) {
    const GQuark bus = library.g_dbus_error_quark_();
    return library.g_error_matches_(failure, library.g_io_error_quark_(), G_IO_ERROR_TIMED_OUT) ||
           library.g_error_matches_(failure, bus, G_DBUS_ERROR_TIMEOUT) ||
           library.g_error_matches_(failure, bus, G_DBUS_ERROR_TIMED_OUT) ||
           library.g_error_matches_(failure, bus, G_DBUS_ERROR_NO_REPLY);
}

Error keyringError(const SecretServiceLibrary& library, GError* failure) {
    Error error(KeychainError::domain(),
                isTimeout(library, failure) ? KeychainError::TimedOut : KeychainError::Unavailable,
                QString::fromUtf8(failure->message));
    library.g_error_free_(failure);
    return error;
}

// The secret a search loaded into an item; none for a locked item, whose secret stays unread.
std::optional<QString> loadedSecret(const SecretServiceLibrary& library, gpointer retrievable) {
    if (!library.g_type_check_instance_is_a_(static_cast<GTypeInstance*>(retrievable),
                                             library.secret_item_get_type_()))
        return std::nullopt;
    auto* item = static_cast<SecretItem*>(retrievable);
    if (library.secret_item_get_locked_(item))
        return std::nullopt;
    SecretValue* value = library.secret_item_get_secret_(item);
    if (!value)
        return std::nullopt;
    const gchar* text = library.secret_value_get_text_(value);
    std::optional<QString> secret;
    if (text)
        secret = QString::fromUtf8(text);
    library.secret_value_unref_(value);
    return secret;
}

QString itemLabel(const QString& service, const QString& account) {
    return QStringLiteral("Plovik: %1 at %2").arg(account, service);
}

// The library, when a keyring can be reached at all: without a session bus there is none to ask,
// and the answer comes without loading anything.
const SecretServiceLibrary* keyringLibrary(Error* error) {
    if (!SessionBus::mayBeReachable()) {
        setError(error, Error(KeychainError::domain(), KeychainError::Unavailable,
                              QStringLiteral("There is no session bus to reach the keyring on.")));
        return nullptr;
    }
    return SecretServiceLibrary::load(error);
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds timeout) : timeout_(timeout) {}

bool SecretServiceKeychain::findGenericPassword(const QString& service, const QString& account,
                                                QString* password, Error* error) {
    const SecretServiceLibrary* library = keyringLibrary(error);
    if (!library)
        return false;
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    PendingSecretCall call(*library, timeout_);
    // A search, not a lookup: a lookup unlocks a locked item, and unlocking asks the user. The
    // search loads the secrets of unlocked items only and leaves locked ones as they are.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
    library->secret_password_search_(passwordSchema(), flags, call.cancellable(), &PendingSecretCall::ready,
                                     &call, "service", serviceText.constData(), "account",
                                     accountText.constData(), nullptr);
    GAsyncResult* result = call.wait(error);
    if (!result)
        return false;
    GError* failure = nullptr;
    GList* items = library->secret_password_search_finish_(result, &failure);
    if (failure) {
        setError(error, keyringError(*library, failure));
        return false;
    }
    std::optional<QString> found;
    for (GList* item = items; item && !found; item = item->next)
        found = loadedSecret(*library, item->data);
    library->g_list_free_full_(items, library->g_object_unref_);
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
    const SecretServiceLibrary* library = keyringLibrary(error);
    if (!library)
        return false;
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    const QByteArray label = itemLabel(service, account).toUtf8();
    QByteArray secret = password.toUtf8();
    PendingSecretCall call(*library, timeout_);
    // Storing replaces the item that already has these attributes, so this adds or updates.
    library->secret_password_store_(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                    secret.constData(), call.cancellable(), &PendingSecretCall::ready, &call,
                                    "service", serviceText.constData(), "account", accountText.constData(),
                                    nullptr);
    GAsyncResult* result = call.wait(error);
    secret.fill('\0');
    if (!result)
        return false;
    GError* failure = nullptr;
    if (!library->secret_password_store_finish_(result, &failure)) {
        setError(error, failure ? keyringError(*library, failure)
                                : Error(KeychainError::domain(), KeychainError::Unavailable,
                                        QStringLiteral("The keyring did not store the password.")));
        return false;
    }
    return true;
}

bool SecretServiceKeychain::deleteGenericPassword(const QString& service, const QString& account,
                                                  Error* error) {
    const SecretServiceLibrary* library = keyringLibrary(error);
    if (!library)
        return false;
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    PendingSecretCall call(*library, timeout_);
    library->secret_password_clear_(passwordSchema(), call.cancellable(), &PendingSecretCall::ready, &call,
                                    "service", serviceText.constData(), "account", accountText.constData(),
                                    nullptr);
    GAsyncResult* result = call.wait(error);
    if (!result)
        return false;
    GError* failure = nullptr;
    if (!library->secret_password_clear_finish_(result, &failure)) {
        setError(error, failure ? keyringError(*library, failure) : KeychainError::itemNotFound());
        return false;
    }
    return true;
}

QStringList SecretServiceKeychain::accountsForService(const QString& service, Error* error) {
    const SecretServiceLibrary* library = keyringLibrary(error);
    if (!library)
        return {};
    const QByteArray serviceText = service.toUtf8();
    PendingSecretCall call(*library, timeout_);
    // Locked items are listed too, without being unlocked: listing never asks the user.
    const auto flags = SECRET_SEARCH_ALL;
    library->secret_password_search_(passwordSchema(), flags, call.cancellable(), &PendingSecretCall::ready,
                                     &call, "service", serviceText.constData(), nullptr);
    GAsyncResult* result = call.wait(error);
    if (!result)
        return {};
    GError* failure = nullptr;
    GList* items = library->secret_password_search_finish_(result, &failure);
    if (failure) {
        setError(error, keyringError(*library, failure));
        return {};
    }
    QStringList accounts;
    for (GList* item = items; item; item = item->next) {
        GHashTable* attributes =
            library->secret_retrievable_get_attributes_(static_cast<SecretRetrievable*>(item->data));
        const auto* account = static_cast<const char*>(library->g_hash_table_lookup_(attributes, "account"));
        if (account)
            accounts.append(QString::fromUtf8(account));
        library->g_hash_table_unref_(attributes);
    }
    library->g_list_free_full_(items, library->g_object_unref_);
    return accounts;
}

} // namespace plovik
