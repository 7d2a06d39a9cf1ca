// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a screen reader reads of a ClipViewer: an editable-text object, read
// only and multi-line, whose text, caret and selection come straight from
// the viewer's bytes. Offsets are characters as clip_chars.h counts them
// (UTF-16 units, one per line break and per byte that is not UTF-8), so that
// a text of any size is served a line at a time without a copy of it.

#include <cstddef>
#include <string_view>

#include <QAccessibleWidget>

#include "pane/clip_chars.h"

namespace stashpad::qt {

class ClipViewer;

class ClipViewerAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ClipViewerAccessible(ClipViewer* viewer);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // The viewer's text was replaced; `previous` is what it showed before,
    // still alive. Tells what changed, then where the caret is.
    void textReplaced(std::string_view previous);
    // The caret or the selection may have moved: tells what did.
    void cursorMoved();

private:
    ClipViewer* viewer() const;
    const CharIndex& chars() const;
    int offsetOf(std::size_t byte) const;
    std::size_t byteOf(int offset) const;
    // The range [start, end) of the boundary that holds `offset`.
    void rangeAt(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const;

    mutable CharIndex chars_;
    mutable bool indexed_ = false;
    std::size_t shownCursor_ = 0;  // what the last events told, in bytes
    std::size_t shownAnchor_ = 0;
};

// Makes every ClipViewer answer with a ClipViewerAccessible, and gives what
// Qt leaves out to our windows that are plain widgets (the role of a window),
// to splitter handles (a role AT-SPI knows) and to the clear buttons of line
// edits (a name); once per process.
void installClipViewerAccessibility();
// The viewer's hooks: they do nothing while no screen reader or bridge runs.
void notifyViewerTextReplaced(ClipViewer* viewer, std::string_view previous);
void notifyViewerCursorMoved(ClipViewer* viewer);

}  // namespace stashpad::qt
