#pragma once

#include "credentials/AuthenticationPromptView.h"
#include "credentials/PKAuthToken.h"

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

namespace plovik {

class AuthenticationPromptDelegate;
class UserDefaults;

// The credential prompt's behaviour, apart from how a front end draws it: which service it asks
// for, the user name and password being edited, the save-to-keychain choice (kept from one prompt
// to the next), where the focus goes, the key-pair hint, and the one answer given to the delegate.
// One controller serves every prompt. Main thread only.
class AuthenticationPromptWindowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString service READ service NOTIFY serviceChanged)
    Q_PROPERTY(bool shouldShowKeypairHint READ shouldShowKeypairHint NOTIFY serviceChanged)
    Q_PROPERTY(bool saveToKeychain READ saveToKeychain WRITE setSaveToKeychain NOTIFY saveToKeychainChanged)

public:
    // The delegate is not owned and must outlive the controller; defaults give the SSH key folder.
    explicit AuthenticationPromptWindowController(AuthenticationPromptDelegate* delegate,
                                                  UserDefaults& defaults, QObject* parent = nullptr);
    ~AuthenticationPromptWindowController() override;

    // The front end's view; without one every prompt is answered as cancelled.
    void setView(std::shared_ptr<AuthenticationPromptView> view);
    std::shared_ptr<AuthenticationPromptView> view() const { return view_; }

    // Shows the prompt for token without waiting for it; once the user has answered, the delegate is
    // told (exactly once) and then completion is called (exactly once). A prompt asked while another
    // is showing waits for that one's answer. Without a view the prompt is answered as cancelled
    // before this returns, as it is when the view answers while being shown.
    void promptAuthenticationForToken(const PKAuthTokenPtr& token, std::function<void()> completion);
    // The action of both buttons; only the first answer of a prompt counts.
    void modalFinished(AuthenticationPromptButton sender);
    void ensureFocus();

    QString username() const { return username_; }
    QString password() const { return password_; }
    QString service() const { return service_; }
    bool saveToKeychain() const { return saveToKeychain_; }
    void setUsername(const QString& username);
    void setPassword(const QString& password);
    void setSaveToKeychain(bool save);

    // True for an SFTP service once an SSH key folder has been chosen.
    bool shouldShowKeypairHint() const;

signals:
    void usernameChanged();
    void passwordChanged();
    void serviceChanged();
    void saveToKeychainChanged();

private:
    struct Prompt {
        PKAuthTokenPtr token;
        std::function<void()> completion;
    };
    void setService(const QString& service);
    void showNext();
    void answer(AuthenticationPromptButton sender);

    AuthenticationPromptDelegate* delegate_;
    UserDefaults& defaults_;
    std::shared_ptr<AuthenticationPromptView> view_;
    QString username_;
    QString password_;
    QString service_;
    bool saveToKeychain_ = false;
    bool awaitingAnswer_ = false;
    std::function<void()> completion_;
    std::deque<Prompt> waiting_;
    bool showing_ = false; // in showNext(), which a view answering while shown re-enters
};

} // namespace plovik
