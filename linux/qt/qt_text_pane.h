#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QPlainTextEdit>

#include "platform/text_pane.h"
#include "platform/window_system.h"

namespace stashpad::qt {

// The pane: a plain-text control without word wrap that exchanges its text
// as bytes with CR LF line breaks. The bytes last put in are kept while the
// user has not changed the text, so a clip that is not valid UTF-8 comes back
// unchanged and long texts are not converted again. Of a very long text the
// read-only control shows the first megabyte, and of a very long line its
// first 16 KB; edit mode shows it all.
class QtTextPane : public QPlainTextEdit, public TextPane {
public:
    using Proc = std::function<ProcResult(std::uint32_t msg, MsgParam p1, MsgParam p2)>;

    explicit QtTextPane(QWidget* parent);

    // The program's pane procedure, which sees the pane's messages first.
    void setProc(Proc proc) { proc_ = std::move(proc); }

    void setShown(bool shown) override;
    std::size_t textLength() const override;
    void deleteText(std::size_t position, std::size_t count) override;
    void importText(std::size_t position, std::string_view text) override;
    std::string exportText(std::size_t position, std::size_t count) const override;
    std::pair<std::size_t, std::size_t> selection() const override;
    void replaceSelection(std::string_view text) override;
    bool isReadOnly() const override { return QPlainTextEdit::isReadOnly(); }
    void setReadOnly(bool readOnly) override;
    std::string fontName() const override;
    void setFontName(std::string_view font) override;
    Color backColor() const override;
    Color setBackColor(Color color) override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The control shows at most this many bytes of a read-only text: a text
    // of tens of megabytes would take seconds to lay out.
    static constexpr std::size_t VIEW_LIMIT = 1 << 20;
    static constexpr std::size_t LINE_LIMIT = 16 << 10;
    static std::size_t viewEnd(const std::string& text);

    const std::string& exchangeText() const;
    void render(bool whole);
    void replaceRange(std::size_t position, std::size_t count, std::string_view text);
    int charPosition(std::size_t bytePosition) const;
    std::size_t bytePosition(int charPosition) const;
    // Gives the message to the program; true when it consumed it.
    bool send(std::uint32_t msg, MsgParam p1 = 0, MsgParam p2 = 0);

    Proc proc_;
    mutable std::optional<std::string> exchange_;  // the text in exchange form, while known
    bool importing_ = false;
    bool truncated_ = false;  // the control shows only the beginning of the text
};

}  // namespace stashpad::qt
