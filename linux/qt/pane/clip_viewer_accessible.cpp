// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/pane/clip_viewer_accessible.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include <QAction>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QTextBoundaryFinder>
#include <QToolButton>

#include "qt/pane/clip_viewer.h"

namespace stashpad::qt {
namespace {

// A change event carries at most this many bytes of the text it removed and
// of the text it inserted; a screen reader speaks no more of a change that
// large, and reads the text itself through the interface.
constexpr std::size_t EVENT_TEXT_BYTES = 64 << 10;
// Words and sentences are found within this many characters on either side
// of the offset, so that a line of megabytes costs no more than a short one.
constexpr int BOUNDARY_WINDOW = 2048;

// The length is passed along because without one fromUtf16 reads up to the first zero unit, and a
// clip may hold zero characters.
QString toQString(const std::u16string& units) {
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

// The accessibility interface counts in int. A plain cast of a size above INT_MAX could come out
// negative, and text() reads a negative end as the end of the text.
int clampToInt(std::size_t value) {
    return static_cast<int>(std::min<std::size_t>(value, INT_MAX));
}

// Moves a byte offset that both texts share back to where a step begins in
// each of them.
std::size_t commonStepStart(std::string_view a, std::string_view b, std::size_t at) {
    // A step back in one text may land inside a step of the other, so the smaller of the two
    // starts is tried again until neither text moves it.
    for (;;) {
        const std::size_t back = std::min(groupStart(a, at), groupStart(b, at));
        if (back == at) {
            return at;
        }
        at = back;
    }
}

// The clear button Qt puts in a line edit has no text of its own.
void nameClearButton(QObject* object) {
    auto* button = qobject_cast<QToolButton*>(object);
    // The button is known only by the object name Qt gives its action, together with its line edit
    // parent. A name that was set before stays.
    if (button && button->accessibleName().isEmpty() &&
        qobject_cast<QLineEdit*>(button->parent()) && button->defaultAction() &&
        button->defaultAction()->objectName() == QLatin1String("_q_qlineeditclearaction")) {
        button->setAccessibleName(QStringLiteral("Clear"));
    }
}

// Besides the viewers: a window of ours that is a plain widget reads as a
// window, not as a filler, and a splitter's handle as a separator (Qt gives
// it no role AT-SPI knows).
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    // ClipViewer declares no Q_OBJECT, so qobject_cast can't tell it from its base class;
    // dynamic_cast can.
    if (auto* viewer = dynamic_cast<ClipViewer*>(object)) {
        return new ClipViewerAccessible(viewer);
    }
    if (auto* handle = qobject_cast<QSplitterHandle*>(object)) {
        return new QAccessibleWidget(handle, QAccessible::Separator);
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->isWindow() && className == QLatin1String("QWidget") &&
        widget->windowType() != Qt::Popup) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    // Qt asks the factories before it makes an interface, so this is a chance to name the button.
    // The null that follows still leaves the interface itself to Qt.
    nameClearButton(object);
    return nullptr;  // Qt's own
}

// Gives null while no assistive client is active, which spares the cost of an interface and its
// index on each change of the text. Otherwise the query makes the interface if there is none yet.
// The callers must expect null.
ClipViewerAccessible* accessibleOf(ClipViewer* viewer) {
    if (!QAccessible::isActive()) {
        return nullptr;
    }
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(viewer);
    return found ? dynamic_cast<ClipViewerAccessible*>(found) : nullptr;
}

}  // namespace

// To be called before a viewer's interface is first asked for, since Qt keeps the interface it has
// made for an object. Qt tries the factory installed last first, so this one goes ahead of Qt's
// own.
void installClipViewerAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(accessibleFactory); });
}

// Call it once the viewer already shows the new text, which is read from the viewer itself. The
// bytes of `previous` must stay alive until this returns, as they are compared in place.
void notifyViewerTextReplaced(ClipViewer* viewer, std::string_view previous) {
    if (ClipViewerAccessible* accessible = accessibleOf(viewer)) {
        accessible->textReplaced(previous);
    }
}

void notifyViewerCursorMoved(ClipViewer* viewer) {
    if (ClipViewerAccessible* accessible = accessibleOf(viewer)) {
        accessible->cursorMoved();
    }
}

// The cursor and anchor of this moment become the baseline, so that cursorMoved() reports only
// what changes from here on.
ClipViewerAccessible::ClipViewerAccessible(ClipViewer* viewer)
    : QAccessibleWidget(viewer, QAccessible::EditableText),
      shownCursor_(viewer->cursorPosition()),
      shownAnchor_(viewer->anchorPosition()) {}

// The cast holds because the constructor hands a ClipViewer to the base.
ClipViewer* ClipViewerAccessible::viewer() const {
    return static_cast<ClipViewer*>(widget());
}

void* ClipViewerAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) {
        // The cast matters: the caller gets a void pointer and takes it for the text interface,
        // whose part of this object may lie at another address than `this`.
        return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ClipViewerAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    // The role given in the constructor is EditableText, so it is the states that tell a screen
    // reader that nothing can be typed here.
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

QString ClipViewerAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) {
        return {};  // the text is read through the text interface, a part at a time
    }
    return QAccessibleWidget::text(kind);
}

// The index follows the viewer's text; the text hook rebuilds it, and a text
// replaced while no bridge listened is noticed here.
const CharIndex& ClipViewerAccessible::chars() const {
    const std::string_view text = viewer()->text();
    // Texts are told apart by address and size, not by content, which keeps this check cheap on
    // every call. That is why textReplaced() builds the index without asking. `indexed_` marks the
    // first build, which an empty text needs too.
    if (!indexed_ || chars_.text().data() != text.data() || chars_.text().size() != text.size()) {
        chars_.build(text);
        indexed_ = true;
    }
    return chars_;
}

int ClipViewerAccessible::offsetOf(std::size_t byte) const {
    return clampToInt(chars().charOffset(byte));
}

// A negative offset counts as 0; cast as it is, -1 would become the largest size there is.
std::size_t ClipViewerAccessible::byteOf(int offset) const {
    return chars().byteOffset(static_cast<std::size_t>(std::max(0, offset)));
}

void ClipViewerAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    const auto [first, last] = viewer()->selection();
    if (selectionIndex == 0 && first != last) {
        *startOffset = offsetOf(first);
        *endOffset = offsetOf(last);
    }
}

int ClipViewerAccessible::selectionCount() const {
    const auto [first, last] = viewer()->selection();
    return first != last ? 1 : 0;
}

// The viewer holds a single selection, so adding one replaces the one that is there.
void ClipViewerAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

// The selection collapses onto the cursor, which therefore stays where it was.
void ClipViewerAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) {
        const std::size_t cursor = viewer()->cursorPosition();
        viewer()->setSelection(cursor, cursor);
    }
}

// The start becomes the anchor and the end the cursor. Offsets 5 and 2 thus select backwards, with
// the cursor at 2, while the viewer's selection() still gives the smaller end first.
void ClipViewerAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0) {
        viewer()->setSelection(byteOf(startOffset), byteOf(endOffset));
    }
}

int ClipViewerAccessible::cursorPosition() const {
    return offsetOf(viewer()->cursorPosition());
}

void ClipViewerAccessible::setCursorPosition(int position) {
    const std::size_t byte = byteOf(position);
    viewer()->setSelection(byte, byte);
}

QString ClipViewerAccessible::text(int startOffset, int endOffset) const {
    // A negative end stands for the end of the text, so text(0, -1) reads all of it.
    if (endOffset < 0) {
        endOffset = characterCount();
    }
    if (startOffset >= endOffset) {
        return {};
    }
    return toQString(readableUnits(viewer()->text(), byteOf(startOffset), byteOf(endOffset)));
}

// Finds the half-open range of the unit that holds the offset; the three text...Offset methods are
// built on it. Offsets out of range are clamped first, so those methods may pass on what a client
// sent.
void ClipViewerAccessible::rangeAt(int offset, QAccessible::TextBoundaryType type, int* start,
                                   int* end) const {
    const int count = characterCount();
    offset = std::clamp(offset, 0, count);
    const std::string_view bytes = viewer()->text();
    const LineIndex& lines = viewer()->lines();
    switch (type) {
        case QAccessible::CharBoundary: {
            // A character is what readGroup() takes in one step. At the end of the text there is
            // nothing to read, and the count serves as the end.
            const std::size_t byte = byteOf(offset);
            *start = offsetOf(byte);
            *end = byte < bytes.size() ? offsetOf(readGroup(bytes, byte).end) : count;
            return;
        }
        case QAccessible::NoBoundary:
            *start = 0;
            *end = count;
            return;
        case QAccessible::LineBoundary:
        case QAccessible::ParagraphBoundary: {
            // A line with its break, as screen readers expect; the end of the
            // text belongs to the last line.
            const std::size_t line = lines.lineOf(byteOf(offset));
            *start = offsetOf(lines.lineStart(line));
            *end = line + 1 < lines.lineCount() ? offsetOf(lines.lineStart(line + 1)) : count;
            return;
        }
        case QAccessible::WordBoundary:
        case QAccessible::SentenceBoundary:
            break;
    }
    // Words and sentences within the line, looked for near the offset.
    const std::size_t line = lines.lineOf(byteOf(offset));
    const int lineStart = offsetOf(lines.lineStart(line));
    const int lineEnd = offsetOf(lines.lineEnd(line));
    // In a line that spans 0 to 100000, offset 10000 looks at 7952 to 12048 only. A word or
    // sentence that reaches beyond the window is cut at its edge.
    const int from = std::max(lineStart, offset - BOUNDARY_WINDOW);
    const int to = std::min(lineEnd, offset + BOUNDARY_WINDOW);
    // This is true only where the line's end limits `to`. With a line end at 15 and the next line
    // at 16, offset 15 gives 15 to 16. An offset inside a longer break goes back to where the
    // break starts.
    if (offset >= to) {
        // On the line break or at the end: the break alone.
        *start = std::min(offset, lineEnd);
        *end = line + 1 < lines.lineCount() ? offsetOf(lines.lineStart(line + 1)) : count;
        return;
    }
    // Positions in this string are added to `from` below, so text() has to yield one UTF-16 unit
    // for each offset in the range.
    const QString part = text(from, to);
    QTextBoundaryFinder finder(type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                 : QTextBoundaryFinder::Sentence,
                               part);
    finder.setPosition(offset - from);
    // An offset already on a boundary begins its own unit. In "ab cd", offset 1 gives 0 to 2, and
    // offset 2 gives 2 to 3, the space alone. Looking back moves the finder, hence the second
    // setPosition(). Where no boundary is found the finder returns -1, and the edge of the window
    // is used instead.
    const qsizetype at = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    finder.setPosition(offset - from);
    const qsizetype next = finder.toNextBoundary();
    *start = from + static_cast<int>(std::max<qsizetype>(0, at));
    *end = next < 0 ? to : from + static_cast<int>(next);
}

QString ClipViewerAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int* startOffset, int* endOffset) const {
    rangeAt(offset, boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString ClipViewerAccessible::textBeforeOffset(int offset,
                                               QAccessible::TextBoundaryType boundaryType,
                                               int* startOffset, int* endOffset) const {
    int start = 0;
    int end = 0;
    // The offset just before this unit's start lies in the unit before it. By lines in "ab\ncd",
    // offset 4 is in 3 to 5, so offset 2 is looked up and gives 0 to 3. A unit that starts at 0
    // has none before it.
    rangeAt(offset, boundaryType, &start, &end);
    if (start <= 0) {
        *startOffset = *endOffset = 0;
        return {};
    }
    rangeAt(start - 1, boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString ClipViewerAccessible::textAfterOffset(int offset,
                                              QAccessible::TextBoundaryType boundaryType,
                                              int* startOffset, int* endOffset) const {
    int start = 0;
    int end = 0;
    // The end is exclusive, so it is also the first offset of the next unit. By lines in "ab\ncd",
    // offset 1 is in 0 to 3, and looking up 3 gives 3 to 5.
    rangeAt(offset, boundaryType, &start, &end);
    const int count = characterCount();
    if (end >= count) {
        *startOffset = *endOffset = count;
        return {};
    }
    rangeAt(end, boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

int ClipViewerAccessible::characterCount() const {
    return clampToInt(chars().charCount());
}

QRect ClipViewerAccessible::characterRect(int offset) const {
    ClipViewer* view = viewer();
    const QRect inView = view->characterRect(byteOf(offset));
    // Clients expect screen coordinates. Only the corner needs mapping, as the size stays the
    // same.
    return QRect(view->viewport()->mapToGlobal(inView.topLeft()), inView.size());
}

int ClipViewerAccessible::offsetAtPoint(const QPoint& point) const {
    ClipViewer* view = viewer();
    const QPoint inView = view->viewport()->mapFromGlobal(point);
    // The viewer's positionAt() answers with the nearest position, so a point outside has to be
    // turned away here.
    if (!view->viewport()->rect().contains(inView)) {
        return -1;
    }
    return offsetOf(view->positionAt(inView));
}

void ClipViewerAccessible::scrollToSubstring(int startIndex, int endIndex) {
    ClipViewer* view = viewer();
    const std::size_t byte = byteOf(startIndex);
    const std::size_t line = view->lines().lineOf(byte);
    const std::size_t first = view->firstVisibleLine();
    // The vertical scroll bar counts in lines. A line out of sight is brought to the top, as far
    // as the bar's range allows, and one in sight is left where it stands.
    if (line < first || line >= first + view->visibleLineCount()) {
        view->verticalScrollBar()->setValue(clampToInt(line));
    }
    // Measured only after the vertical scrolling, so that both boxes belong to the view as it is
    // now.
    const QRect start = view->characterRect(byte);
    const QRect end = view->characterRect(byteOf(endIndex));
    const QRect room = view->viewport()->rect();
    if (start.left() < room.left() || end.right() > room.right()) {
        QScrollBar* horizontal = view->horizontalScrollBar();
        // Brings the start to the left edge: with the bar at 100 and the start at 500 in a
        // viewport that begins at 0, the bar goes to 600. When the range is wider than the
        // viewport, its start is what shows.
        horizontal->setValue(horizontal->value() + start.left() - room.left());
    }
}

// The text has no formatting, so each offset gets the same answer: one stretch over the whole
// text, without attributes.
QString ClipViewerAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void ClipViewerAccessible::textReplaced(std::string_view previous) {
    ClipViewer* view = viewer();
    const std::string_view now = view->text();
    // Comes before any offset is worked out, because the events below give their positions in the
    // new text.
    chars_.build(now);
    indexed_ = true;

    // Only what differs is reported: the bytes the two texts share at either
    // end stay as they were.
    const std::size_t shorter = std::min(previous.size(), now.size());
    std::size_t head = static_cast<std::size_t>(
        std::mismatch(previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(shorter),
                      now.begin())
            .first -
        previous.begin());
    // Equal bytes may end inside a character: "é" (C3 A9) and "è" (C3 A8) share their first byte,
    // so the head goes back from 1 to 0 and the whole character is reported.
    head = commonStepStart(previous, now, head);
    std::size_t tail = 0;
    // The bound keeps the shared end from counting bytes the head already took. From "aa" to "aaa"
    // the head is 2 and the tail 0, so one "a" is inserted at 2.
    while (tail < shorter - head &&
           previous[previous.size() - 1 - tail] == now[now.size() - 1 - tail]) {
        ++tail;
    }
    // The shared end starts where a step starts in both texts.
    while (tail > 0) {
        // "é" (C3 A9) and "ĩ" (C4 A9) share their last byte, which starts no character, so the
        // tail shrinks from 1 to 0.
        const std::size_t inNow = now.size() - tail;
        const std::size_t inPrevious = previous.size() - tail;
        if (groupStart(now, inNow) == inNow && groupStart(previous, inPrevious) == inPrevious) {
            break;
        }
        --tail;
    }
    // Each side is cut at 65536 bytes past the head. groupStart() then pulls the cut back to the
    // start of a step, so that no character is sent in part.
    const std::size_t removedEnd = std::min(previous.size() - tail, head + EVENT_TEXT_BYTES);
    const std::size_t insertedEnd = std::min(now.size() - tail, head + EVENT_TEXT_BYTES);
    const QString removed =
        toQString(readableUnits(previous, head, groupStart(previous, removedEnd)));
    const QString inserted = toQString(readableUnits(now, head, groupStart(now, insertedEnd)));
    // Holds for the old text as well, since both are the same up to the head.
    const int position = offsetOf(head);
    // A client gets one event for the change, with both sides when text was removed and inserted.
    // Equal texts leave both strings empty and send none.
    if (!removed.isEmpty() && !inserted.isEmpty()) {
        QAccessibleTextUpdateEvent event(view, position, removed, inserted);
        QAccessible::updateAccessibility(&event);
    } else if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(view, position, removed);
        QAccessible::updateAccessibility(&event);
    } else if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(view, position, inserted);
        QAccessible::updateAccessibility(&event);
    }
    // Sent after the text event, so that the client knows the new text before it hears offsets in
    // it.
    cursorMoved();
}

void ClipViewerAccessible::cursorMoved() {
    ClipViewer* view = viewer();
    const std::size_t cursor = view->cursorPosition();
    const std::size_t anchor = view->anchorPosition();
    const bool wasSelected = shownCursor_ != shownAnchor_;
    const bool selected = cursor != anchor;
    // A selection that goes away counts as a change too. From anchor 2 and cursor 5 to both at 5,
    // a selection event with 5 and 5 goes out but no cursor event. A move with nothing selected
    // before or after sends the cursor event alone.
    const bool selectionChanged =
        (selected || wasSelected) && (cursor != shownCursor_ || anchor != shownAnchor_);
    const bool moved = cursor != shownCursor_;
    // Stored before the events go out, so that a call arriving while they are handled compares
    // with the new state and doesn't report the same move again.
    shownCursor_ = cursor;
    shownAnchor_ = anchor;
    if (selectionChanged) {
        const auto [first, last] = view->selection();
        QAccessibleTextSelectionEvent event(view, offsetOf(first), offsetOf(last));
        event.setCursorPosition(offsetOf(cursor));
        QAccessible::updateAccessibility(&event);
    }
    if (moved) {
        QAccessibleTextCursorEvent event(view, offsetOf(cursor));
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace stashpad::qt
