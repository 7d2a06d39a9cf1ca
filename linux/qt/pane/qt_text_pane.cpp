// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/pane/qt_text_pane.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>

#include "menus.h"

namespace stashpad::qt {

double contrastRatio(const QColor& one, const QColor& other) {
    // Relative luminance of sRGB colours, and the ratio of the lighter to the
    // darker, from 1 (the same) to 21 (black on white).
    const auto luminance = [](const QColor& color) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
               0.0722 * linear(color.blueF());
    };
    const double a = luminance(one) + 0.05;
    const double b = luminance(other) + 0.05;
    return a > b ? a / b : b / a;
}

QColor readableInk(const QColor& background, const QColor& preferred) {
    if (contrastRatio(preferred, background) >= MIN_INK_CONTRAST) {
        return preferred;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

namespace {

// A text enters the edit control in steps of this many bytes, for at most
// this long at a time; the event loop runs in between.
constexpr std::size_t LOAD_CHUNK = 64 << 10;
constexpr qint64 LOAD_SLICE_MS = 30;

QString toQString(const std::u16string& units) {
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

// Keys of the accelerator table: they belong to the main window, never to the
// control, in either of its modes.
bool isAccelerator(const QKeyEvent* event) {
    if (event->modifiers() != Qt::ControlModifier) {
        return false;
    }
    for (const Accelerator& accelerator : MAIN_ACCELERATORS) {
        if (QString(QLatin1Char(accelerator.key)).toUpper() ==
            QKeySequence(event->key()).toString()) {
            return true;
        }
    }
    return false;
}

// The keys of the pane's local clipboard; the control's own use of them would
// reach the system clipboard.
bool isLocalClipboardKey(const QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    return (event->key() == Qt::Key_Insert && (ctrl || shift)) ||
           (event->key() == Qt::Key_Delete && shift);
}

// Shift+F10 asks for the context menu from the keyboard; the Menu key comes
// as a context-menu event of its own.
bool isMenuKey(const QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier;
}

std::uint32_t keyFlags(const QKeyEvent* event, bool release) {
    std::uint32_t flags = release ? std::uint32_t{KC_KEYUP} : 0u;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods.testFlag(Qt::ShiftModifier)) {
        flags |= KC_SHIFT;
    }
    if (mods.testFlag(Qt::ControlModifier)) {
        flags |= KC_CTRL;
    }
    if (mods.testFlag(Qt::AltModifier)) {
        flags |= KC_ALT;
    }
    if (event->key() == Qt::Key_Insert || event->key() == Qt::Key_Delete) {
        flags |= KC_VIRTUALKEY;
    }
    return flags;
}

std::uint32_t virtualKey(const QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        default:
            return VK_NONE;
    }
}

}  // namespace

// The edit control's characters, as the text map reads them.
class QtTextPane::ControlReader : public PaneTextMap::Reader {
public:
    explicit ControlReader(QTextDocument& document) : document_(document) {}

    std::u16string read(std::size_t position, std::size_t count) const override {
        const auto size = static_cast<std::size_t>(document_.characterCount() - 1);
        position = std::min(position, size);
        count = std::min(count, size - position);
        QTextCursor cursor(&document_);
        cursor.setPosition(static_cast<int>(position));
        cursor.setPosition(static_cast<int>(position + count), QTextCursor::KeepAnchor);
        const QString text = cursor.selectedText();
        return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<std::size_t>(text.size()));
    }

private:
    QTextDocument& document_;
};

QtTextPane::QtTextPane(QWidget* parent)
    : QWidget(parent),
      stack_(new QStackedLayout(this)),
      viewer_(new ClipViewer(this)),
      editor_(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("pane"));
    // Read-only, the pane has the window's colour of the desktop; edit mode
    // gives it a colour of its own.
    setBackColor(static_cast<Color>(palette().color(QPalette::Active, QPalette::Window).rgba()));
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(viewer_);
    stack_->addWidget(editor_);
    stack_->setCurrentWidget(viewer_);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(viewer_);
    setContextMenuPolicy(Qt::NoContextMenu);
    viewer_->setContextMenuPolicy(Qt::NoContextMenu);

    viewer_->setAccessibleName(QStringLiteral("Clip text"));
    editor_->setObjectName(QStringLiteral("paneEditor"));
    editor_->setAccessibleName(QStringLiteral("Clip text"));
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor_->setTabChangesFocus(false);
    editor_->setUndoRedoEnabled(true);
    editor_->setContextMenuPolicy(Qt::NoContextMenu);
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QStyle* scrollBarStyle = newAlwaysShownScrollBarStyle(editor_);
    editor_->verticalScrollBar()->setStyle(scrollBarStyle);
    editor_->horizontalScrollBar()->setStyle(scrollBarStyle);

    viewer_->onSelectionMade = [this] {
        const auto [first, last] = viewer_->selection();
        if (first != last && onTextSelected) {
            onTextSelected(viewer_->buffer(), first, last);
        }
    };

    for (QObject* watched :
         {static_cast<QObject*>(viewer_), static_cast<QObject*>(editor_),
          static_cast<QObject*>(viewer_->viewport()), static_cast<QObject*>(editor_->viewport())}) {
        watched->installEventFilter(this);
    }
    connect(editor_->document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) {
                onContentsChange(position, removed, added);
            });
}

QtTextPane::~QtTextPane() {
    tracking_ = false;
    disconnect(editor_->document(), nullptr, this, nullptr);
}

QWidget* QtTextPane::control() const {
    return editing_ ? static_cast<QWidget*>(editor_) : static_cast<QWidget*>(viewer_);
}

void QtTextPane::setShown(bool shown) {
    // Repaints stop while the text is replaced, so it is drawn once.
    setUpdatesEnabled(shown);
    if (shown) {
        viewer_->viewport()->update();
        editor_->viewport()->update();
    }
}

std::size_t QtTextPane::controlUnits() const {
    return static_cast<std::size_t>(editor_->document()->characterCount() - 1);
}

const ExportedText& QtTextPane::exported() const {
    if (!exported_) {
        exported_ = map_.exportText(ControlReader(*editor_->document()));
    }
    return *exported_;
}

std::size_t QtTextPane::textLength() const {
    if (!editing_) {
        return viewer_->text().size();
    }
    return loading_ ? source_->bytes().size() : exported().bytes().size();
}

std::string QtTextPane::exportText(std::size_t position, std::size_t count) const {
    const std::string_view text = !editing_  ? viewer_->text()
                                  : loading_ ? std::string_view(source_->bytes())
                                             : std::string_view(exported().bytes());
    position = std::min(position, text.size());
    return std::string(text.substr(position, count));
}

std::pair<std::size_t, std::size_t> QtTextPane::selection() const {
    if (!editing_) {
        return viewer_->selection();
    }
    if (loading_) {
        return {std::min(loadSelection_.first, loadSelection_.second),
                std::max(loadSelection_.first, loadSelection_.second)};
    }
    const QTextCursor cursor = editor_->textCursor();
    const ExportedText& now = exported();
    return {now.bytePosition(static_cast<std::size_t>(cursor.selectionStart())),
            now.bytePosition(static_cast<std::size_t>(cursor.selectionEnd()))};
}

void QtTextPane::setSelection(std::size_t first, std::size_t last) {
    if (!editing_) {
        viewer_->setSelection(first, last);
    } else if (loading_) {
        loadSelection_ = {first, last};
    } else {
        const ExportedText& now = exported();
        QTextCursor cursor(editor_->document());
        cursor.setPosition(static_cast<int>(now.unitPosition(first)));
        cursor.setPosition(static_cast<int>(now.unitPosition(last)), QTextCursor::KeepAnchor);
        editor_->setTextCursor(cursor);
    }
}

void QtTextPane::selectAll() {
    setSelection(0, textLength());
}

QString QtTextPane::shownText() const {
    if (editing_) {
        return editor_->toPlainText();
    }
    QStringList lines;
    for (std::size_t line = 0; line < viewer_->lineCount(); ++line) {
        lines << viewer_->shownLine(line);
    }
    return lines.join(QLatin1Char('\n'));
}

void QtTextPane::replaceRange(std::size_t position, std::size_t count, std::string_view text) {
    const std::size_t length = textLength();
    position = std::min(position, length);
    count = std::min(count, length - position);
    const bool whole = position == 0 && count == length;
    const auto spliced = [&](std::string_view before) {
        std::string out;
        out.reserve(before.size() - count + text.size());
        out.append(before.substr(0, position));
        out.append(text);
        out.append(before.substr(position + count));
        return std::make_shared<const std::string>(std::move(out));
    };

    if (!editing_) {
        viewer_->setText(spliced(viewer_->text()), std::string::npos, position + text.size(),
                         !whole);
        return;
    }
    if (whole || loading_) {
        // Nothing the user typed is at stake: the bytes change and enter the
        // control again.
        const std::string_view before =
            loading_ ? std::string_view(source_->bytes()) : std::string_view(exported().bytes());
        const std::size_t end = position + text.size();
        startEditing(spliced(before), whole ? 0 : end, whole ? 0 : end);
        return;
    }

    // A local cut or paste in the edit control: undoable there, and its bytes
    // are kept as they are.
    const ExportedText& now = exported();
    const std::size_t from = now.unitPosition(position);
    std::size_t to = now.unitPosition(position + count);
    while (to < now.unitCount() && now.bytePosition(to) < position + count) {
        ++to;
    }
    auto inserted = std::make_shared<UnitMap>(std::make_shared<const std::string>(text));
    std::u16string units;
    inserted->readTo(text.size(), &units);
    QTextCursor cursor(editor_->document());
    cursor.setPosition(static_cast<int>(from));
    cursor.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
    tracking_ = false;
    cursor.insertText(toQString(units));
    tracking_ = true;
    map_.replaceWithSource(from, to - from, std::move(inserted));
    if (map_.unitCount() != controlUnits()) {
        map_.lostTrack(controlUnits());
    }
    exported_.reset();
    editor_->setTextCursor(cursor);
}

void QtTextPane::deleteText(std::size_t position, std::size_t count) {
    replaceRange(position, count, {});
}

void QtTextPane::importText(std::size_t position, std::string_view text) {
    replaceRange(position, 0, text);
}

// A clip's buffer enters the viewer as it is. The edit control gets
// characters of its own anyway, so there the first bytes of a buffer become
// a buffer of their own.
void QtTextPane::showText(SharedText text, std::size_t shownLength) {
    std::shared_ptr<const std::string> bytes =
        text ? text.buffer() : std::make_shared<const std::string>();
    shownLength = std::min(shownLength, bytes->size());
    if (!editing_) {
        // As after an import into an empty pane: the cursor at the end, the
        // view at the top.
        viewer_->setText(std::move(bytes), shownLength, shownLength, false);
        return;
    }
    if (shownLength < bytes->size()) {
        bytes = std::make_shared<const std::string>(*bytes, 0, shownLength);
    }
    startEditing(std::move(bytes), 0, 0);
}

SharedText QtTextPane::sharedText() const {
    if (!editing_) {
        return SharedText(viewerBytes());
    }
    if (loading_) {
        return SharedText(source_->shared());
    }
    return SharedText(std::string(exported().bytes()));
}

// What the viewer shows as a buffer of its own: the viewer's buffer when it
// shows all of it, else a copy of the bytes it shows.
std::shared_ptr<const std::string> QtTextPane::viewerBytes() const {
    if (viewer_->showsWholeBuffer()) {
        return viewer_->buffer();
    }
    return std::make_shared<const std::string>(viewer_->text());
}

void QtTextPane::replaceSelection(std::string_view text) {
    const auto [first, last] = selection();
    replaceRange(first, last - first, text);
}

void QtTextPane::setReadOnly(bool readOnly) {
    if (readOnly == !editing_) {
        return;
    }
    if (!readOnly) {
        editing_ = true;
        startEditing(viewerBytes(), viewer_->anchorPosition(), viewer_->cursorPosition());
        bringToFront(editor_);
    } else {
        stopEditing();
        bringToFront(viewer_);
    }
    // Told to the accessibility layer: the pane became editable, or read
    // only. (A screen reader also follows the focus to the control in front.)
    QAccessible::State changed;
    changed.readOnly = true;
    changed.editable = true;
    for (QWidget* control : {static_cast<QWidget*>(viewer_), static_cast<QWidget*>(editor_)}) {
        QAccessibleStateChangeEvent event(control, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// The focus stays in the pane while its controls change places: a focus
// that left for a moment would commit the pane.
void QtTextPane::bringToFront(QWidget* next) {
    const bool focused = stack_->currentWidget()->hasFocus();
    if (focused) {
        setFocusProxy(nullptr);
        setFocus(Qt::OtherFocusReason);
    }
    stack_->setCurrentWidget(next);
    setFocusProxy(next);
    if (focused) {
        next->setFocus(Qt::OtherFocusReason);
    }
}

// Fills the edit control with `bytes`: at once when that is quick, else in
// steps from the event loop; the control takes no typing until all is in.
void QtTextPane::startEditing(std::shared_ptr<const std::string> bytes, std::size_t anchor,
                              std::size_t cursor) {
    loadTimer_.stop();
    tracking_ = false;
    exported_.reset();
    source_ = std::make_shared<UnitMap>(std::move(bytes));
    map_.reset(nullptr);
    loadSelection_ = {anchor, cursor};
    QTextDocument* document = editor_->document();
    document->setUndoRedoEnabled(false);
    document->clear();
    loading_ = true;
    editor_->setReadOnly(true);
    loadStep();
}

void QtTextPane::loadStep() {
    QElapsedTimer clock;
    clock.start();
    QTextCursor end(editor_->document());
    end.movePosition(QTextCursor::End);
    while (!source_->complete() && clock.elapsed() < LOAD_SLICE_MS) {
        std::u16string units;
        source_->readTo(source_->bytesRead() + LOAD_CHUNK, &units);
        end.insertText(toQString(units));
    }
    if (source_->complete()) {
        finishLoading();
        return;
    }
    editor_->viewport()->setCursor(Qt::BusyCursor);
    loadTimer_.start(0, this);
}

void QtTextPane::finishLoading() {
    loadTimer_.stop();
    loading_ = false;
    editor_->document()->setUndoRedoEnabled(true);
    map_.reset(source_);
    if (map_.unitCount() != controlUnits()) {
        map_.lostTrack(controlUnits());
    }
    tracking_ = true;
    editor_->setReadOnly(false);
    editor_->viewport()->setCursor(Qt::IBeamCursor);
    QTextCursor cursor(editor_->document());
    cursor.setPosition(static_cast<int>(source_->unitOffset(loadSelection_.first)));
    cursor.setPosition(static_cast<int>(source_->unitOffset(loadSelection_.second)),
                       QTextCursor::KeepAnchor);
    editor_->setTextCursor(cursor);
    editor_->ensureCursorVisible();
}

// Back to the viewer with the bytes of the edit, the cursor where it was.
void QtTextPane::stopEditing() {
    std::shared_ptr<const std::string> bytes;
    std::size_t anchor = 0;
    std::size_t cursor = 0;
    if (loading_) {
        bytes = source_->shared();
        std::tie(anchor, cursor) = loadSelection_;
    } else {
        const QTextCursor at = editor_->textCursor();
        exported();
        anchor = exported_->bytePosition(static_cast<std::size_t>(at.anchor()));
        cursor = exported_->bytePosition(static_cast<std::size_t>(at.position()));
        bytes = std::make_shared<const std::string>(exported_->takeBytes());
    }
    loadTimer_.stop();
    loading_ = false;
    editing_ = false;
    tracking_ = false;
    exported_.reset();
    map_.reset(nullptr);
    source_.reset();
    const std::size_t length = bytes->size();
    viewer_->setText(std::move(bytes), length, cursor, true);
    viewer_->setSelection(anchor, cursor);
    QTextDocument* document = editor_->document();
    document->setUndoRedoEnabled(false);
    document->clear();
    editor_->viewport()->setCursor(Qt::IBeamCursor);
}

void QtTextPane::onContentsChange(int position, int removed, int added) {
    if (!tracking_) {
        return;
    }
    map_.contentsChanged(static_cast<std::size_t>(std::max(0, position)),
                         static_cast<std::size_t>(std::max(0, removed)),
                         static_cast<std::size_t>(std::max(0, added)), controlUnits());
    exported_.reset();
}

void QtTextPane::timerEvent(QTimerEvent* event) {
    if (event->timerId() == loadTimer_.timerId()) {
        loadStep();
        return;
    }
    QWidget::timerEvent(event);
}

std::string QtTextPane::fontName() const {
    return font().toString().toStdString();
}

void QtTextPane::setFontName(std::string_view name) {
    QFont chosen;
    if (chosen.fromString(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))) {
        setFont(chosen);
    }
}

Color QtTextPane::backColor() const {
    return static_cast<Color>(palette().color(QPalette::Base).rgba());
}

// Both controls draw their background in the Base colour, and the text in
// the desktop's text colour unless it would not read on that background (a
// dark theme's light text on the white of edit mode, say).
Color QtTextPane::setBackColor(Color color) {
    const Color previous = backColor();
    const QColor background = QColor::fromRgba(static_cast<QRgb>(color));
    QPalette colors = palette();
    colors.setColor(QPalette::Base, background);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colors.setColor(
            group, QPalette::Text,
            readableInk(background, QApplication::palette().color(group, QPalette::Text)));
    }
    setPalette(colors);
    return previous;
}

Point QtTextPane::cursorPoint() const {
    const bool inEditor = editing_;
    const QRect caret = inEditor ? editor_->cursorRect() : viewer_->cursorRect();
    const QWidget* view = inEditor ? editor_->viewport() : viewer_->viewport();
    const QRect area = view->rect();
    const QPoint below(std::clamp(caret.left(), 0, std::max(0, area.width() - 1)),
                       std::clamp(caret.bottom() + 1, 0, std::max(0, area.height() - 1)));
    const QPoint at = view->mapTo(this, below);
    return Point{at.x(), at.y()};
}

bool QtTextPane::send(std::uint32_t msg, MsgParam p1, MsgParam p2) {
    return proc_ && proc_(msg, p1, p2).has_value();
}

bool QtTextPane::filterKey(QKeyEvent* event, bool release) {
    if (release) {
        send(MSG_KEY, keyFlags(event, true), virtualKey(event));
        return false;
    }
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        send(MSG_HELP);
        event->accept();
        return true;
    }
    if (isMenuKey(event)) {
        send(MSG_CONTEXT_MENU, CONTEXT_MENU_KEYBOARD);
        event->accept();
        return true;
    }
    if (send(MSG_KEY, keyFlags(event, false), virtualKey(event))) {
        event->accept();
        return true;
    }
    if (isLocalClipboardKey(event) || isAccelerator(event)) {
        event->accept();  // never the control's: it would use the system clipboard
        return true;
    }
    return false;
}

// Left is button 1 and right is button 2. A right press is also the request
// for the context menu; both held is the chord.
bool QtTextPane::filterMouse(QObject*, QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton) {
                send(MSG_BUTTON1_DOWN);
            } else if (mouse->button() == Qt::RightButton) {
                send(MSG_BUTTON2_DOWN);
            }
            if ((mouse->buttons() & (Qt::LeftButton | Qt::RightButton)) ==
                (Qt::LeftButton | Qt::RightButton)) {
                send(MSG_CHORD);
            }
            if (mouse->button() == Qt::RightButton &&
                send(MSG_CONTEXT_MENU, CONTEXT_MENU_POINTER)) {
                mouse->accept();
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease:
            if (mouse->button() == Qt::LeftButton) {
                send(MSG_BUTTON1_UP);
            } else if (mouse->button() == Qt::RightButton) {
                send(MSG_BUTTON2_UP);
            }
            return false;
        case QEvent::MouseButtonDblClick: {
            const std::uint32_t msg =
                mouse->button() == Qt::LeftButton    ? std::uint32_t{MSG_BUTTON1_DBLCLK}
                : mouse->button() == Qt::RightButton ? std::uint32_t{MSG_BUTTON2_DBLCLK}
                                                     : 0u;
            if (msg != 0 && send(msg)) {
                mouse->accept();  // a double-click steps clips and never reaches the control
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

bool QtTextPane::eventFilter(QObject* watched, QEvent* event) {
    const bool isControl = watched == viewer_ || watched == editor_;
    const bool isViewport = watched == viewer_->viewport() || watched == editor_->viewport();
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            if (isControl && isAccelerator(static_cast<QKeyEvent*>(event))) {
                event->ignore();  // the main window's shortcut takes it
                return true;
            }
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (isControl) {
                return filterKey(static_cast<QKeyEvent*>(event),
                                 event->type() == QEvent::KeyRelease);
            }
            break;
        case QEvent::ContextMenu:
            if (isControl || isViewport) {
                // A right press has asked already; a key asks here.
                if (static_cast<QContextMenuEvent*>(event)->reason() ==
                    QContextMenuEvent::Keyboard) {
                    send(MSG_CONTEXT_MENU, CONTEXT_MENU_KEYBOARD);
                }
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (isViewport) {
                return filterMouse(watched, event);
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace stashpad::qt
