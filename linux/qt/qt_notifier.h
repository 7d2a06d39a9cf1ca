#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDBusConnection>

#include "platform/notifier.h"

class QDBusPendingCallWatcher;

namespace stashpad::qt {

class QtWindowSystem;

// Failures told through the freedesktop notification service on the session
// bus (org.freedesktop.Notifications), or, when no service answers there, in
// a box owned by the main window that does not wait for an answer. Neither
// blocks the main thread: the service is called asynchronously, and a box
// opens once it has said no.
class QtNotifier : public Notifier {
public:
    // Asks the service on the session bus, connected at the first failure.
    explicit QtNotifier(QtWindowSystem& windows);
    // Asks the service on `bus`.
    QtNotifier(QtWindowSystem& windows, QDBusConnection bus);
    ~QtNotifier() override;

    NoticeId showFailure(WindowHandle owner, NoticeUrgency urgency, std::string_view text,
                         NoticeId replaces) override;

    // The program is about to end: waits, a few seconds at most, until the
    // service has answered for every notification (or its box is open), then
    // until the user has closed every box, so that no failure goes unseen.
    void finishBeforeExit();

    // How long the service has to answer one call.
    static constexpr int CALL_TIMEOUT_MS = 3000;
    // How long a notification that is not critical stays on the screen.
    static constexpr int NORMAL_EXPIRY_MS = 10000;

private:
    struct Notice;

    void send(NoticeId id);
    void onReply(NoticeId id);
    void openBox(Notice& notice);
    bool bodyTakesMarkup(const QString& text);
    bool anyBoxOpen() const;
    QDBusConnection& bus();

    QtWindowSystem& windows_;
    std::optional<QDBusConnection> bus_;
    std::map<NoticeId, Notice> notices_;
    NoticeId nextId_ = 1;
    std::optional<bool> bodyMarkup_;
    // Calls answered while a newer one for the same notice was made: deleted
    // later, outside their own signal.
    std::vector<std::unique_ptr<QDBusPendingCallWatcher>> answered_;
};

}  // namespace stashpad::qt
