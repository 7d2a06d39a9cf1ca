// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <map>
#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusMessage;

namespace stashpad::qt {

// Desktop-wide shortcuts through the desktop portal's GlobalShortcuts
// interface (org.freedesktop.portal.Desktop), where a Wayland compositor
// lets no program grab keys itself: a session, the shortcuts bound in it
// once, and the portal's Activated signal for each press. Every call is
// asynchronous; the portal answers a request with a Response signal on a
// request object whose path follows from the handle token.
class PortalShortcuts : public QObject {
    Q_OBJECT
public:
    struct Shortcut {
        QString id;
        QString description;
        QString trigger;  // the preferred trigger, "CTRL+ALT+1"; empty for none
    };
    struct Hooks {
        // The shortcut `id` was pressed.
        std::function<void(const QString& id)> activated;
        // The bus has no portal with global shortcuts.
        std::function<void()> unavailable;
    };

    PortalShortcuts(QDBusConnection bus, Hooks hooks, QObject* parent = nullptr);
    // Closes the session.
    ~PortalShortcuts() override;

    // Binds `shortcuts` in a new session, closing the one before; none: no
    // session at all.
    void bind(std::vector<Shortcut> shortcuts);

private slots:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);

private:
    using Then = std::function<void(uint response, const QVariantMap& results)>;

    void createSession(unsigned generation);
    void bindShortcuts();
    void request(const QString& method, QVariantList arguments, QVariantMap options,
                 std::function<void()> failed, Then then);
    void closeSession();
    void watchRequest(const QString& path, Then then);
    void unwatchRequest(const QString& path);

    QDBusConnection bus_;
    Hooks hooks_;
    std::vector<Shortcut> shortcuts_;
    QString session_;          // the bound session's object path
    unsigned generation_ = 0;  // one for each bind: answers to an older one are stale
    unsigned tokens_ = 0;
    std::map<QString, Then> requests_;  // by request object path
};

}  // namespace stashpad::qt
