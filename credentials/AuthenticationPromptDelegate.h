#pragma once

#include "credentials/PKAuthToken.h"

namespace plovik {

// Receives the answer of the credential prompt; exactly one of the two calls per prompt.
class AuthenticationPromptDelegate {
public:
    virtual ~AuthenticationPromptDelegate() = default;

    // OK was pressed: result holds the service, user name and password entered; shouldSave is the
    // state of the save-to-keychain check box.
    virtual void promptCompletedWithResult(const PKAuthTokenPtr& result, bool shouldSave) = 0;
    virtual void promptCanceled() = 0;
};

} // namespace plovik
