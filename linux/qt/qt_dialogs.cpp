/*
 * Runs the program's message-driven dialog procedures on Qt widgets: user actions become messages
 * for a DialogProc, and the procedure answers through QtDialogs calls that name the dialog by its
 * WindowHandle. The name and location dialogs live on the stack of runModalDialog for the length
 * of exec, while the clip list is a heap object that outlives the call opening it. Both get their
 * handle before MSG_INIT goes out, because the procedure can reach its controls through nothing
 * else. Escape and the close button merely send messages; the window ends when dismissDialog is
 * called. A handle that leads to the wrong kind of window makes these calls do nothing or return
 * an empty value.
 */
#include "qt/qt_dialogs.h"

#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "common/ids.h"
#include "dialogs/name_dialog.h"
#include "persist/location_dialog.h"

namespace stashpad::qt {
namespace {

// A dialog whose events go to the program's procedure. Escape, the close
// button and F1 become the program's cancel, Close and help messages; the
// procedure decides when the dialog ends.
class ProgramDialog : public QDialog {
public:
    ProgramDialog(QWidget* owner, DialogProc proc) : QDialog(owner), proc_(std::move(proc)) {}

    // Has to run before the first send, or the procedure is called with NO_WINDOW. The handle is
    // made from the finished widget, so the constructor cannot take it.
    void setHandle(WindowHandle handle) { handle_ = handle; }
    ProcResult send(std::uint32_t msg, MsgParam p1 = 0, MsgParam p2 = 0) {
        return proc_(handle_, msg, p1, p2);
    }
    void addControl(std::uint32_t id, QWidget* control) { controls_[id] = control; }
    // Null for an id that was not added; the callers' qobject_cast passes that null on.
    QWidget* control(std::uint32_t id) const {
        auto it = controls_.find(id);
        return it == controls_.end() ? nullptr : it->second;
    }
    // Ends exec with `result`. The flag goes up before done, so that a reject or close event
    // arriving from then on takes Qt's plain path and does not send the procedure another cancel.
    void finish(int result) {
        finishing_ = true;
        done(result);
    }

    // The index here is the menu position that systemMenuCommand and deleteSystemMenuItem take.
    // Deleting shifts what follows: once position 0 is gone, SC_SIZE moves from 1 to 0, so a loop
    // that deletes while counting up skips entries.
    std::vector<std::uint32_t> systemMenu{SC_MOVE,     SC_SIZE,  SC_MINIMIZE,
                                          SC_MAXIMIZE, SC_CLOSE, SC_TASKMANAGER};

protected:
    // QDialog's handling of Escape arrives here. Without the call to the base class the dialog
    // stays open until the procedure answers with dismissDialog.
    void reject() override {
        if (finishing_) {
            QDialog::reject();
        } else {
            send(MSG_COMMAND, DID_CANCEL, CMDSRC_OTHER);
        }
    }
    void closeEvent(QCloseEvent* event) override {
        if (!finishing_) {
            // An ignored close event leaves the window open. It is marked before the send, since
            // the procedure may finish the dialog inside that call.
            event->ignore();
            send(MSG_SYSCOMMAND, SC_CLOSE);
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_F1) {
            send(MSG_HELP);
            return;
        }
        // QDialog turns Escape into reject and Enter into a click on the default button, so keys
        // other than F1 have to reach it.
        QDialog::keyPressEvent(event);
    }

private:
    DialogProc proc_;
    WindowHandle handle_ = NO_WINDOW;
    // Does not own the widgets: they are children of the dialog and go with it.
    std::map<std::uint32_t, QWidget*> controls_;
    // Set by finish and not cleared again, so one object serves one exec.
    bool finishing_ = false;
};

// The clip list: a top-level window owned by the main window, with a list box
// that fills it. It lives until its procedure dismisses it.
class ListWindow : public QDialog {
public:
    // Qt::Window gives the list its own title bar although it has an owner; there is no minimize
    // button among the hints.
    ListWindow(QWidget* owner, DialogProc proc, QtWindowSystem& windows)
        : QDialog(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
          proc_(std::move(proc)),
          windows_(windows),
          list_(new QListWidget(this)) {
        setObjectName(QStringLiteral("clipList"));
        setWindowTitle(QStringLiteral("Stashpad list"));
        list_->setObjectName(QStringLiteral("listBox"));
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list_);
        resize(180, 200);
        connect(list_, &QListWidget::itemActivated, this,
                [this] { send(MSG_CONTROL, IDC_LIST_BOX, LN_ENTER); });
        // The signal reports focus changes of the whole application; onFocusChanged picks out
        // those that cross this window's border.
        connect(qApp, &QApplication::focusChanged, this, &ListWindow::onFocusChanged);
    }
    // Qt would drop the connection only in the QObject destructor, when the members here are
    // already gone. A focus change while the child widgets are torn down would then call into a
    // half-destroyed window.
    ~ListWindow() override { disconnect(qApp, &QApplication::focusChanged, this, nullptr); }

    void setHandle(WindowHandle handle) { handle_ = handle; }
    ProcResult send(std::uint32_t msg, MsgParam p1 = 0, MsgParam p2 = 0) {
        // After end the object lives on until the event loop deletes it. Events in that span, such
        // as the focus loss caused by hide, no longer reach the procedure.
        return ended_ ? PASS_ON : proc_(handle_, msg, p1, p2);
    }
    QListWidget* list() const { return list_; }
    // Usually reached from inside send, with this object's own handlers still on the stack, hence
    // deleteLater instead of delete. `ended_` is set before hide, because hiding can change the
    // focus and so call send; a second call returns at once.
    void end() {
        if (ended_) {
            return;
        }
        ended_ = true;
        hide();
        deleteLater();
    }

protected:
    // The base class is not called: the window disappears through end, once the procedure
    // dismisses it.
    void reject() override { send(MSG_COMMAND, DID_CANCEL, CMDSRC_OTHER); }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        send(MSG_SYSCOMMAND, SC_CLOSE);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_F1) {
            send(MSG_HELP);
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    // A null widget is not own, so focus that leaves for another program counts as leaving the
    // list.
    bool isOwn(const QWidget* w) const { return w && (w == this || isAncestorOf(w)); }
    // Tells the procedure when the focus enters or leaves the window as a whole; a move between
    // two widgets inside it sends nothing. The first parameter is the window on the other side,
    // the second 0 for a loss and 1 for a gain.
    void onFocusChanged(QWidget* old, QWidget* now) {
        if (isOwn(old) && !isOwn(now)) {
            send(MSG_FOCUS_CHANGE, windows_.handleOf(now), 0);
        } else if (isOwn(now) && !isOwn(old)) {
            send(MSG_FOCUS_CHANGE, windows_.handleOf(old), 1);
        }
    }

    DialogProc proc_;
    QtWindowSystem& windows_;
    QListWidget* list_;
    WindowHandle handle_ = NO_WINDOW;
    bool ended_ = false;
};

// What differs between the modal dialogs: the prompt lines and the ids by which the procedure
// knows the entry and the two buttons.
struct DialogTemplate {
    std::vector<QString> prompts;
    std::uint32_t entry;
    std::uint32_t ok;
    std::uint32_t byDefault;
};

// An id other than IDD_LOCATION gets the name dialog; there is no failure result.
DialogTemplate templateFor(std::uint32_t templateId) {
    if (templateId == IDD_LOCATION) {
        return {{QStringLiteral("Specify the pathname where"),
                 QStringLiteral("the persistent clipboards"), QStringLiteral("should be saved.")},
                IDC_LOCATION_ENTRY,
                IDC_LOCATION_OK,
                IDC_LOCATION_DEFAULT};
    }
    return {{QStringLiteral("Enter the new name")}, IDC_NAME_ENTRY, IDC_NAME_OK, IDC_NAME_DEFAULT};
}

// Creates the controls and registers them under the template's ids. It must run before MSG_INIT,
// since controlText, setControlText and setTextLimit find an entry through that registration.
void buildDialog(ProgramDialog& dialog, std::uint32_t templateId) {
    const DialogTemplate layout = templateFor(templateId);
    dialog.setWindowTitle(QStringLiteral("Stashpad"));
    dialog.setObjectName(templateId == IDD_LOCATION ? QStringLiteral("locationDialog")
                                                    : QStringLiteral("nameDialog"));
    auto* column = new QVBoxLayout(&dialog);
    for (const QString& prompt : layout.prompts) {
        column->addWidget(new QLabel(prompt, &dialog));
    }
    auto* entry = new QLineEdit(&dialog);
    entry->setObjectName(QStringLiteral("entry"));
    entry->setMinimumWidth(templateId == IDD_LOCATION ? 320 : 200);
    column->addWidget(entry);
    dialog.addControl(layout.entry, entry);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setObjectName(QStringLiteral("ok"));
    // Enter in the entry field presses this button.
    ok->setDefault(true);
    auto* byDefault = new QPushButton(QStringLiteral("Default"), &dialog);
    byDefault->setObjectName(QStringLiteral("default"));
    // Buttons in a QDialog are auto-default: after a click gave it the focus, this one would take
    // Enter away from OK.
    byDefault->setAutoDefault(false);
    byDefault->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
    buttons->addWidget(ok);
    buttons->addWidget(byDefault);
    buttons->addStretch();
    column->addLayout(buttons);
    dialog.addControl(layout.ok, ok);
    dialog.addControl(layout.byDefault, byDefault);

    const std::uint32_t okId = layout.ok;
    const std::uint32_t defaultId = layout.byDefault;
    // The ids are copied because `layout` ends with this function. The reference to the dialog
    // holds: the buttons are its children and it is the context of the connection.
    QObject::connect(ok, &QPushButton::clicked, &dialog,
                     [&dialog, okId] { dialog.send(MSG_COMMAND, okId, CMDSRC_PUSHBUTTON); });
    QObject::connect(byDefault, &QPushButton::clicked, &dialog, [&dialog, defaultId] {
        dialog.send(MSG_COMMAND, defaultId, CMDSRC_PUSHBUTTON);
    });
}

// What is left of the system menu becomes the window's decorations.
void applySystemMenu(ProgramDialog& dialog) {
    auto has = [&](std::uint32_t command) {
        return std::find(dialog.systemMenu.begin(), dialog.systemMenu.end(), command) !=
               dialog.systemMenu.end();
    };
    // CustomizeWindowHint switches off Qt's default decorations, so the title bar shows just what
    // is added below. A menu reduced to SC_MOVE and SC_CLOSE gives a title, a close button and a
    // fixed size; SC_MOVE and SC_TASKMANAGER themselves change nothing here.
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if (has(SC_CLOSE)) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (has(SC_MINIMIZE)) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if (has(SC_MAXIMIZE)) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    // Changing the flags hides a window that is already visible, so this belongs before exec.
    dialog.setWindowFlags(flags);
    if (!has(SC_SIZE)) {
        dialog.setFixedSize(dialog.sizeHint());
    }
}

// Null when the handle leads to another kind of widget, such as the clip list. The class has no
// Q_OBJECT macro, so dynamic_cast is needed to tell it apart.
ProgramDialog* programDialog(QtWindowSystem& windows, WindowHandle handle) {
    return dynamic_cast<ProgramDialog*>(windows.widget(handle));
}

// Passes the length along, because a string_view need not end in a null character.
QString fromBytes(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Blocks until the procedure dismisses the dialog and returns the result given there. The
// procedure is moved into the dialog and lives as long as it does.
MsgResult QtDialogs::runModalDialog(WindowHandle owner, std::uint32_t templateId, DialogProc proc) {
    ProgramDialog dialog(windows_.widget(owner), std::move(proc));
    buildDialog(dialog, templateId);
    const WindowHandle handle = windows_.handleOf(&dialog);
    dialog.setHandle(handle);
    dialog.send(MSG_INIT);
    // Comes after MSG_INIT, so that menu items the procedure deleted while initializing are
    // missing from the decorations too.
    applySystemMenu(dialog);
    const int result = dialog.exec();
    // The dialog is destroyed on return, so its handle must be dropped first or it would lead to a
    // dead widget.
    windows_.forget(handle);
    return static_cast<MsgResult>(result);
}

// Opens the clip list and returns at once. Another template id yields NO_WINDOW, and the procedure
// is never called.
WindowHandle QtDialogs::openModelessDialog(WindowHandle owner, std::uint32_t templateId,
                                           DialogProc proc) {
    if (templateId != IDD_LIST) {
        return NO_WINDOW;
    }
    // Not deleted here: end schedules the deletion, and an owner widget would take the list along
    // as its child.
    auto* list = new ListWindow(windows_.widget(owner), std::move(proc), windows_);
    const WindowHandle handle = windows_.handleOf(list);
    list->setHandle(handle);
    // Sent before show, so items and a selection set by the procedure are there when the window
    // first appears.
    list->send(MSG_INIT);
    list->show();
    list->raise();
    list->activateWindow();
    // Puts the keyboard on the list box itself, so arrow keys and Enter work right away.
    list->list()->setFocus();
    return handle;
}

// For a modal dialog this only makes exec return; runModalDialog forgets the handle afterwards.
// The list has no such caller, so its handle is forgotten here, before the deferred deletion, and
// `result` goes unused.
void QtDialogs::dismissDialog(WindowHandle dialog, MsgResult result) {
    if (ProgramDialog* d = programDialog(windows_, dialog)) {
        d->finish(static_cast<int>(result));
    } else if (auto* list = dynamic_cast<ListWindow*>(windows_.widget(dialog))) {
        windows_.forget(dialog);
        list->end();
    }
}

namespace {

// Null unless the handle leads to a clip list. That window has a single list box, which is why the
// list calls below ignore their control id.
QListWidget* listBox(QtWindowSystem& windows, WindowHandle dialog) {
    auto* window = dynamic_cast<ListWindow*>(windows.widget(dialog));
    return window ? window->list() : nullptr;
}

}  // namespace

void QtDialogs::addListItem(WindowHandle dialog, std::uint32_t, std::string_view text) {
    if (QListWidget* list = listBox(windows_, dialog)) {
        list->addItem(toDisplayText(text));
    }
}

void QtDialogs::selectListItem(WindowHandle dialog, std::uint32_t, std::size_t index) {
    if (QListWidget* list = listBox(windows_, dialog)) {
        list->setCurrentRow(static_cast<int>(index));
    }
}

// Qt reports row -1 when there is no current item; that must not be cast to an unsigned index.
std::optional<std::size_t> QtDialogs::selectedListItem(WindowHandle dialog, std::uint32_t) {
    QListWidget* list = listBox(windows_, dialog);
    if (!list || list->currentRow() < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(list->currentRow());
}

// An unknown dialog or control also gives an empty string, so the result does not tell that case
// from an empty entry.
std::string QtDialogs::controlText(WindowHandle dialog, std::uint32_t control) {
    ProgramDialog* d = programDialog(windows_, dialog);
    auto* entry = d ? qobject_cast<QLineEdit*>(d->control(control)) : nullptr;
    return entry ? entry->text().toStdString() : std::string();
}

void QtDialogs::setControlText(WindowHandle dialog, std::uint32_t control, std::string_view text) {
    ProgramDialog* d = programDialog(windows_, dialog);
    if (auto* entry = d ? qobject_cast<QLineEdit*>(d->control(control)) : nullptr) {
        entry->setText(fromBytes(text));
        // With the text selected, the first key typed replaces it.
        entry->selectAll();
    }
}

void QtDialogs::setTextLimit(WindowHandle dialog, std::uint32_t control, std::size_t maxChars) {
    ProgramDialog* d = programDialog(windows_, dialog);
    if (auto* entry = d ? qobject_cast<QLineEdit*>(d->control(control)) : nullptr) {
        // Qt counts UTF-16 units here, not UTF-8 bytes: "é" uses up one, though controlText
        // returns it as two bytes. Text already longer than the limit is cut.
        entry->setMaxLength(static_cast<int>(maxChars));
    }
}

// Gives no value past the end, so a caller can walk the positions from 0 until it gets none.
std::optional<std::uint32_t> QtDialogs::systemMenuCommand(WindowHandle dialog,
                                                          std::size_t position) {
    ProgramDialog* d = programDialog(windows_, dialog);
    if (!d || position >= d->systemMenu.size()) {
        return std::nullopt;
    }
    return d->systemMenu[position];
}

// Affects the window only if called during MSG_INIT, because applySystemMenu reads the list once,
// right after it.
void QtDialogs::deleteSystemMenuItem(WindowHandle dialog, std::size_t position) {
    ProgramDialog* d = programDialog(windows_, dialog);
    if (d && position < d->systemMenu.size()) {
        d->systemMenu.erase(d->systemMenu.begin() + static_cast<std::ptrdiff_t>(position));
    }
}

MessageBoxAnswer QtDialogs::messageBox(WindowHandle owner, std::string_view text,
                                       MessageBoxKind kind, MessageBoxButtons buttons) {
    QMessageBox box(windows_.widget(owner));
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowTitle(QStringLiteral("Stashpad"));
    box.setText(fromBytes(text));
    // A kind other than the first three is shown as an error.
    box.setIcon(kind == MessageBoxKind::Plain         ? QMessageBox::NoIcon
                : kind == MessageBoxKind::Information ? QMessageBox::Information
                : kind == MessageBoxKind::Warning     ? QMessageBox::Warning
                                                      : QMessageBox::Critical);
    if (buttons == MessageBoxButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int answer = box.exec();
    // With a single button there is nothing to tell apart, so closing the box counts as Ok too.
    if (buttons == MessageBoxButtons::Ok) {
        return MessageBoxAnswer::Ok;
    }
    // Whatever is not Yes, closing the box included, counts as No.
    return answer == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

// Returns the chosen path as bytes in the file system's encoding, or no value if the user cancels.
std::optional<std::string> QtDialogs::chooseSaveFile(WindowHandle owner, std::string_view title,
                                                     std::string_view okButton) {
    QFileDialog dialog(windows_.widget(owner), fromBytes(title));
    dialog.setObjectName(QStringLiteral("saveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);  // keeps the title and button text
    dialog.setLabelText(QFileDialog::Accept, fromBytes(okButton));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Lower left corner of the work area. If it starts at 0,0 and is 1040 high, bottom() is
        // 1039, and a dialog 400 high goes to y = 639. The height is the size hint, without the
        // window frame.
        dialog.move(area.left(), area.bottom() - dialog.sizeHint().height());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // encodeName, not toStdString alone, because the bytes are meant for file calls.
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

}  // namespace stashpad::qt
