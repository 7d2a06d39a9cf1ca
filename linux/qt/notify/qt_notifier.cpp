// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/notify/qt_notifier.h"

#include <utility>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include "qt/windows/qt_window_system.h"

namespace stashpad::qt {
namespace {

// Tells the user about failures through desktop notifications on D-Bus and falls back to message
// boxes. A failure becomes an entry in a map, goes out as an asynchronous call, and the answer
// either gives the service's id for later replacements or opens a box. Each entry has at most one
// call under way, so a text that changes meanwhile is sent after the answer. Once closing has
// begun no box opens, and the final wait collects the texts still to be shown at the next start.
QString service() {
    return QStringLiteral("org.freedesktop.Notifications");
}
QString objectPath() {
    return QStringLiteral("/org/freedesktop/Notifications");
}

bool hasMarkupCharacters(const QString& text) {
    return text.contains(QLatin1Char('&')) || text.contains(QLatin1Char('<')) ||
           text.contains(QLatin1Char('>'));
}

}  // namespace

struct QtNotifier::Notice {
    WindowHandle owner = NO_WINDOW;
    NoticeUrgency urgency = NoticeUrgency::Critical;
    QString text;
    quint32 serverId = 0;  // the service's id for it, once it has answered
    std::unique_ptr<QDBusPendingCallWatcher> call;
    bool awaitingReply = false;
    bool sendAgain = false;  // the text changed while the service had not answered
    // Turns null when the box is deleted, by its own closing or with its owner, so a non-null
    // pointer means a box still open.
    QPointer<QMessageBox> box;
    bool unseen = false;  // no box could open: kept for the next start
};

QtNotifier::QtNotifier(QtWindowSystem& windows) : windows_(windows) {}

QtNotifier::QtNotifier(QtWindowSystem& windows, QDBusConnection bus)
    : windows_(windows), bus_(std::move(bus)) {}

QtNotifier::~QtNotifier() {
    for (auto& [id, notice] : notices_) {
        delete notice.box.data();  // a box without an owner has nothing else to end it
    }
}

NoticeId QtNotifier::showFailure(WindowHandle owner, NoticeUrgency urgency, std::string_view text,
                                 NoticeId replaces) {
    // Watchers that send() set aside during their own signal are deleted here, at the start of a
    // later call.
    answered_.clear();
    NoticeId id = replaces;
    auto it = notices_.find(replaces);
    // A `replaces` that names no entry is a new failure, unless an open box shows the same text:
    // then the caller gets that box's id and no entry is added.
    if (it == notices_.end()) {
        if (const NoticeId shown = openBoxOf(toDisplayText(text)); shown != NO_NOTICE) {
            return shown;  // in a box already
        }
        id = nextId_++;
        it = notices_.emplace(id, Notice{}).first;
    }
    Notice& notice = it->second;
    notice.owner = owner;
    notice.urgency = urgency;
    notice.text = toDisplayText(text);
    if (notice.box) {
        notice.box->setText(notice.text);  // still open: no second box
    } else if (notice.awaitingReply) {
        // The service's id may not be known yet, and a second call without it would make a second
        // notification. onReply() sends the new text.
        notice.sendAgain = true;
    } else if (bus().isConnected()) {
        send(id);
    } else {
        openBox(notice);
    }
    return id;
}

void QtNotifier::send(NoticeId id) {
    Notice& notice = notices_.at(id);
    const QString body = bodyTakesMarkup(notice.text) ? notice.text.toHtmlEscaped() : notice.text;
    // A failure that puts clips at risk stays until the user has seen it: a
    // critical notification that never expires. The others go by themselves.
    const bool critical = notice.urgency == NoticeUrgency::Critical;
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue<uchar>(critical ? 2 : 1)},
        {QStringLiteral("desktop-entry"), QStringLiteral("stashpad")}};
    const qint32 expiry = critical ? 0 : NORMAL_EXPIRY_MS;
    QDBusMessage call = QDBusMessage::createMethodCall(service(), objectPath(), service(),
                                                       QStringLiteral("Notify"));
    // The id is 0 on the first call, which asks for a new notification; a later call passes the id
    // received and replaces that one.
    call << QStringLiteral("Stashpad") << notice.serverId << QStringLiteral("stashpad")
         << QStringLiteral("Stashpad") << body << QStringList() << hints << expiry;
    // When onReply() gets here, the old watcher is still emitting its signal and must outlive it,
    // so it is moved aside, not destroyed.
    if (notice.call) {
        answered_.push_back(std::move(notice.call));
    }
    notice.call = std::make_unique<QDBusPendingCallWatcher>(bus().asyncCall(call, CALL_TIMEOUT_MS));
    notice.awaitingReply = true;
    QObject::connect(notice.call.get(), &QDBusPendingCallWatcher::finished, notice.call.get(),
                     [this, id] { onReply(id); });
}

// Reached from the watcher's signal and from the polling in finishBeforeExit(), so an answer
// handled by one may still come through the other; with no call under way it is ignored.
void QtNotifier::onReply(NoticeId id) {
    Notice& notice = notices_.at(id);
    if (!notice.awaitingReply) {
        return;
    }
    notice.awaitingReply = false;
    const QDBusPendingReply<quint32> reply = *notice.call;
    if (reply.isError()) {
        // No service runs (or it failed): the box says it instead.
        notice.serverId = 0;
        // The box takes the current text, so a change that waited for the answer needs no sending.
        notice.sendAgain = false;
        openBox(notice);
        return;
    }
    notice.serverId = reply.value();
    notice.unseen = false;
    if (notice.sendAgain) {
        notice.sendAgain = false;
        send(id);
    }
}

// Opens a box without waiting for it. While closing it only marks the notice, which
// finishBeforeExit() then returns.
void QtNotifier::openBox(Notice& notice) {
    if (closing_) {
        notice.unseen = true;
        return;
    }
    const QMessageBox::Icon icon =
        notice.urgency == NoticeUrgency::Critical ? QMessageBox::Critical : QMessageBox::Warning;
    auto* box = new QMessageBox(icon, QStringLiteral("Stashpad"), notice.text, QMessageBox::Ok,
                                windows_.widget(notice.owner));
    box->setObjectName(QStringLiteral("failureNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    notice.box = box;
}

// Compares display texts, so callers convert with toDisplayText() first. Notices shown by the
// service do not count.
NoticeId QtNotifier::openBoxOf(const QString& text) const {
    for (const auto& [id, notice] : notices_) {
        if (notice.box && notice.text == text) {
            return id;
        }
    }
    return NO_NOTICE;
}

void QtNotifier::showKept(WindowHandle owner, std::string_view text) {
    const QString shown = toDisplayText(text);
    if (openBoxOf(shown) != NO_NOTICE) {
        return;
    }
    Notice& notice = notices_.emplace(nextId_++, Notice{}).first->second;
    notice.owner = owner;
    notice.text = shown;
    openBox(notice);
}

void QtNotifier::beginClose() {
    closing_ = true;
}

// A service that takes markup would read "a<b" as a tag, so send() escapes it to "a&lt;b"; any
// other service would show the escape itself.
bool QtNotifier::bodyTakesMarkup(const QString& text) {
    // Only a text with markup characters needs to know; most never ask.
    if (!hasMarkupCharacters(text)) {
        return false;
    }
    if (!bodyMarkup_) {
        const QDBusMessage reply =
            bus().call(QDBusMessage::createMethodCall(service(), objectPath(), service(),
                                                      QStringLiteral("GetCapabilities")),
                       QDBus::Block, CALL_TIMEOUT_MS);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return false;  // asked again next time
        }
        bodyMarkup_ =
            reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    }
    return *bodyMarkup_;
}

QDBusConnection& QtNotifier::bus() {
    if (!bus_) {
        bus_ = QDBusConnection::sessionBus();
    }
    return *bus_;
}

std::vector<std::string> QtNotifier::finishBeforeExit() {
    closing_ = true;
    // The service's answers come on the bus's own thread: no event of the
    // program's runs while the end waits for them.
    const QDeadlineTimer deadline(EXIT_WAIT_MS);
    for (bool waiting = true; waiting;) {
        waiting = false;
        for (auto& [id, notice] : notices_) {
            // Asks the watcher directly because its signal needs the event loop, which does not
            // run here.
            if (notice.awaitingReply && notice.call->isFinished()) {
                onReply(id);
            }
            // Read after onReply(), which may have sent a changed text: that new call is waited
            // for too, within the same deadline.
            waiting = waiting || notice.awaitingReply;
        }
        if (waiting && deadline.hasExpired()) {
            break;
        }
        if (waiting) {
            QThread::msleep(5);
        }
    }
    std::vector<std::string> unseen;
    for (auto& [id, notice] : notices_) {
        // An open box was not dismissed, and a call without an answer may have shown nothing, so
        // both count as unseen.
        if (notice.box || notice.unseen || notice.awaitingReply) {
            unseen.push_back(notice.text.toStdString());
            notice.unseen = false;
            delete notice.box.data();
        }
    }
    return unseen;
}

}  // namespace stashpad::qt
