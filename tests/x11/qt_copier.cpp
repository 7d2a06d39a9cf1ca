// SPDX-License-Identifier: GPL-3.0-or-later
// A Qt program that copies a text and exits at once, as the tests' example
// of any Qt program: at its exit Qt asks the desktop's clipboard manager to
// keep the clipboard (SAVE_TARGETS on CLIPBOARD_MANAGER), and waits for the
// answer while it serves the clipboard.
//
//   stashpad_qt_copier TEXT [--secret]
//
// --secret marks the copy as a password (x-kde-passwordManagerHint "secret").
// Prints "copied" once it owns CLIPBOARD and, once Qt has ended, "kept" when
// CLIPBOARD still has an owner, else "lost".
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QWindow>

namespace {

bool clipboardHasOwner() {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    bool owned = false;
    if (xcb_connection_has_error(conn) == 0) {
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, 9, "CLIPBOARD"), nullptr);
        if (atom != nullptr) {
            xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
                conn, xcb_get_selection_owner(conn, atom->atom), nullptr);
            owned = owner != nullptr && owner->owner != XCB_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(conn);
    return owned;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: stashpad_qt_copier TEXT [--secret]\n", stderr);
        return 2;
    }
    const QByteArray text(argv[1]);
    const bool secret = argc > 2 && std::strcmp(argv[2], "--secret") == 0;
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        // A window of its own, as a real program has: its events tell Qt the
        // server's time, without which Qt asks no clipboard manager at exit.
        QWindow window;
        window.resize(40, 40);
        window.show();
        QTimer exposed;
        exposed.setInterval(20);
        QObject::connect(&exposed, &QTimer::timeout, &app, [&] {
            if (!window.isExposed()) {
                return;
            }
            exposed.stop();
            auto* mime = new QMimeData;
            mime->setText(QString::fromUtf8(text));
            if (secret) {
                mime->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
            }
            QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
            std::puts("copied");
            std::fflush(stdout);
            QGuiApplication::quit();
        });
        exposed.start();
        status = QGuiApplication::exec();
    }
    std::puts(clipboardHasOwner() ? "kept" : "lost");
    return status;
}
