// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QBasicTimer>
#include <QColor>
#include <QPlainTextEdit>
#include <QWidget>

#include "pane/pane_text_map.h"
#include "platform/text_pane.h"
#include "platform/window_system.h"
#include "qt/pane/clip_viewer.h"

class QStackedLayout;

namespace stashpad::qt {

// The contrast of two colours as the ratio of their relative luminances
// (1 to 21), and the colour to write text in on `background`: `preferred`
// when it reads well enough, else black or white.
inline constexpr double MIN_INK_CONTRAST = 4.5;
double contrastRatio(const QColor& one, const QColor& other);
QColor readableInk(const QColor& background, const QColor& preferred);

// The pane. Its text is bytes with CR LF line breaks, and those bytes are the
// truth: in read-only mode a ClipViewer shows them, whole, at any size; in
// edit mode a QPlainTextEdit holds them as characters, and a PaneTextMap
// keeps track of which characters still stand for which bytes, so that what
// comes back holds every byte the user did not change. A large text enters
// the edit control in steps, under a busy cursor, so the window keeps
// answering. The pane's messages (buttons, chord, double-clicks, keys, help,
// the context-menu requests) reach the program from either control.
class QtTextPane : public QWidget, public TextPane {
public:
    using Proc = std::function<ProcResult(std::uint32_t msg, MsgParam p1, MsgParam p2)>;

    explicit QtTextPane(QWidget* parent);
    ~QtTextPane() override;

    // The program's pane procedure, which sees the pane's messages first.
    void setProc(Proc proc) { proc_ = std::move(proc); }

    // Told what the user selects in the read-only view, for the desktop's
    // PRIMARY selection: the view's buffer and the selection's ends in it.
    // The edit control offers its selection itself, as Qt's controls do.
    std::function<void(std::shared_ptr<const std::string> text, std::size_t first,
                       std::size_t last)>
        onTextSelected;

    void setShown(bool shown) override;
    std::size_t textLength() const override;
    void deleteText(std::size_t position, std::size_t count) override;
    void importText(std::size_t position, std::string_view text) override;
    std::string exportText(std::size_t position, std::size_t count) const override;
    void showText(SharedText text, std::size_t shownLength) override;
    SharedText sharedText() const override;
    std::pair<std::size_t, std::size_t> selection() const override;
    void replaceSelection(std::string_view text) override;
    bool isReadOnly() const override { return !editing_; }
    void setReadOnly(bool readOnly) override;
    std::string fontName() const override;
    void setFontName(std::string_view font) override;
    Color backColor() const override;
    Color setBackColor(Color color) override;
    Point cursorPoint() const override;

    // The control in front: the viewer when read-only, the editor in edit mode.
    QWidget* control() const;
    ClipViewer& viewer() const { return *viewer_; }
    QPlainTextEdit& editor() const { return *editor_; }
    // True while a large text is still entering the edit control.
    bool isLoading() const { return loading_; }
    // What the pane shows, with line breaks as '\n'.
    QString shownText() const;
    // The selection in bytes (snapped to the start of a character), and all.
    void setSelection(std::size_t first, std::size_t last);
    void selectAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    class ControlReader;

    const ExportedText& exported() const;
    std::shared_ptr<const std::string> viewerBytes() const;
    void replaceRange(std::size_t position, std::size_t count, std::string_view text);
    void startEditing(std::shared_ptr<const std::string> bytes, std::size_t anchor,
                      std::size_t cursor);
    void loadStep();
    void finishLoading();
    void stopEditing();
    void bringToFront(QWidget* next);
    void onContentsChange(int position, int removed, int added);
    std::size_t controlUnits() const;
    // Gives the message to the program; true when it consumed it.
    bool send(std::uint32_t msg, MsgParam p1 = 0, MsgParam p2 = 0);
    bool filterKey(QKeyEvent* event, bool release);
    bool filterMouse(QObject* watched, QEvent* event);

    Proc proc_;
    QStackedLayout* stack_;
    ClipViewer* viewer_;
    QPlainTextEdit* editor_;
    bool editing_ = false;

    // Edit mode: the text it began with, and what became of it.
    std::shared_ptr<UnitMap> source_;
    PaneTextMap map_;
    mutable std::optional<ExportedText> exported_;  // while the control is unchanged
    bool tracking_ = false;                         // the control's changes reach map_
    // Loading a text into the editor in steps.
    bool loading_ = false;
    QBasicTimer loadTimer_;
    std::pair<std::size_t, std::size_t> loadSelection_;  // anchor, cursor, as bytes
};

}  // namespace stashpad::qt
