// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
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
// opens once it has said no. Nor does either hold the program's end: once it
// closes, what no notification could show is handed back for the next start.
class QtNotifier : public Notifier {
public:
    // Asks the service on the session bus, connected at the first failure.
    explicit QtNotifier(QtWindowSystem& windows);
    // Asks the service on `bus`.
    QtNotifier(QtWindowSystem& windows, QDBusConnection bus);
    ~QtNotifier() override;

    NoticeId showFailure(WindowHandle owner, NoticeUrgency urgency, std::string_view text,
                         NoticeId replaces) override;

    // A notice kept from the last run, in a box now (the same text that is
    // in a box already opens none).
    void showKept(WindowHandle owner, std::string_view text);

    // The program closes: from now on no box opens; what would go into one
    // is kept for the next start instead.
    void beginClose();

    // The program is about to end: waits, EXIT_WAIT_MS at most, until the
    // service has answered for every notification, closes the boxes, and
    // returns the texts the user has not seen, so that they are shown at the
    // next start and no failure goes unseen.
    std::vector<std::string> finishBeforeExit();

    // How long the service has to answer one call.
    static constexpr int CALL_TIMEOUT_MS = 3000;
    // How long a notification that is not critical stays on the screen.
    static constexpr int NORMAL_EXPIRY_MS = 10000;
    // How long the end waits for the service's answers.
    static constexpr int EXIT_WAIT_MS = 800;

private:
    struct Notice;

    void send(NoticeId id);
    void onReply(NoticeId id);
    void openBox(Notice& notice);
    // The notice whose box shows `text` now, or NO_NOTICE.
    NoticeId openBoxOf(const QString& text) const;
    bool bodyTakesMarkup(const QString& text);
    QDBusConnection& bus();

    QtWindowSystem& windows_;
    std::optional<QDBusConnection> bus_;
    std::map<NoticeId, Notice> notices_;
    NoticeId nextId_ = 1;
    std::optional<bool> bodyMarkup_;
    bool closing_ = false;
    // Calls answered while a newer one for the same notice was made: deleted
    // later, outside their own signal.
    std::vector<std::unique_ptr<QDBusPendingCallWatcher>> answered_;
};

}  // namespace stashpad::qt
