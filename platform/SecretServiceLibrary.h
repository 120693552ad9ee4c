#pragma once

#include "common/Error.h"

// gio declares struct members named "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace plovik {

// The functions of libsecret, and of the GLib libraries under it, that the keyring uses.
#define PLOVIK_SECRET_SERVICE_FUNCTIONS(X)                                                                   \
    X(g_main_context_new)                                                                                    \
    X(g_main_context_push_thread_default)                                                                    \
    X(g_main_context_pop_thread_default)                                                                     \
    X(g_main_context_iteration)                                                                              \
    X(g_main_context_unref)                                                                                  \
    X(g_timeout_source_new)                                                                                  \
    X(g_source_set_callback)                                                                                 \
    X(g_source_attach)                                                                                       \
    X(g_source_destroy)                                                                                      \
    X(g_source_unref)                                                                                        \
    X(g_error_matches)                                                                                       \
    X(g_error_free)                                                                                          \
    X(g_hash_table_lookup)                                                                                   \
    X(g_hash_table_unref)                                                                                    \
    X(g_list_free_full)                                                                                      \
    X(g_object_ref)                                                                                          \
    X(g_object_unref)                                                                                        \
    X(g_type_check_instance_is_a)                                                                            \
    X(g_cancellable_new)                                                                                     \
    X(g_cancellable_cancel)                                                                                  \
    X(g_io_error_quark)                                                                                      \
    X(g_dbus_error_quark)                                                                                    \
    X(secret_item_get_type)                                                                                  \
    X(secret_item_get_locked)                                                                                \
    X(secret_item_get_secret)                                                                                \
    X(secret_value_get_text)                                                                                 \
    X(secret_value_unref)                                                                                    \
    X(secret_retrievable_get_attributes)                                                                     \
    X(secret_password_search)                                                                                \
    X(secret_password_search_finish)                                                                         \
    X(secret_password_store)                                                                                 \
    X(secret_password_store_finish)                                                                          \
    X(secret_password_clear)                                                                                 \
    X(secret_password_clear_finish)

// libsecret, loaded the first time the keyring is asked something: a run that never needs a
// password does not pay for loading it and the GObject libraries it brings, nor for their
// start-up. It stays loaded to the end of the process (GObject types cannot be unloaded).
//
// Each function is the member of its name with an underscore after it (GLib defines some of the
// names as macros, which a call through a member of the same name would expand).
struct SecretServiceLibrary {
    // The library, loaded on the first call from any thread; null, with the reason in error, when
    // it cannot be loaded or lacks one of the functions.
    static const SecretServiceLibrary* load(Error* error = nullptr);

#define PLOVIK_SECRET_SERVICE_MEMBER(name) decltype(&::name) name##_ = nullptr;
    PLOVIK_SECRET_SERVICE_FUNCTIONS(PLOVIK_SECRET_SERVICE_MEMBER)
#undef PLOVIK_SECRET_SERVICE_MEMBER
};

} // namespace plovik
