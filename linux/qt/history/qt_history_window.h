// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "app/program_interface.h"

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace stashpad::qt {

class ClipViewer;

// One entry of the history as the window lists it.
struct HistoryLine {
    std::int64_t id = 0;
    std::int64_t copiedAtMs = 0;  // since the epoch
    std::string ownerClass;       // empty when unknown
    std::string firstLine;        // the start of the text's first line
};

// Where the window finds the entries. Each answer comes later, on the GUI
// thread, so that a search over a long history never stalls the window; a
// search may go unanswered once a newer one is asked.
class HistorySource {
public:
    virtual ~HistorySource() = default;
    // The newest entries whose text holds `filter` in any case (all of them
    // for an empty filter), at most `limit`.
    virtual void search(std::string filter, int limit,
                        std::function<void(std::vector<HistoryLine>)> done) = 0;
    // An entry's whole text; null when it is gone.
    virtual void fetchText(std::int64_t id,
                           std::function<void(std::shared_ptr<const std::string>)> done) = 0;
    virtual void remove(std::int64_t id) = 0;
    // `changed` is called on the GUI thread whenever entries came or went
    // other than through remove(); an empty one stops it.
    virtual void watch(std::function<void()> changed) = 0;
};

// The history window: a filter field, the entries that match it (time,
// program, first line), and the chosen entry's whole text. Typing filters at
// once, and the list follows new copies while it shows; Enter puts the
// entry on the clipboard, Ctrl+Enter into the active clip (both through the
// program's interface); Delete in the list removes it; Escape closes the
// window; F1 asks for its help.
class QtHistoryWindow : public QWidget {
public:
    struct Hooks {
        std::function<void()> showHelp = {};  // F1
    };
    // How many entries the list shows at most.
    static constexpr int SHOWN_LIMIT = 500;

    // `program` outlives the window.
    QtHistoryWindow(HistorySource& source, ProgramInterface& program, Hooks hooks,
                    QWidget* parent = nullptr);
    ~QtHistoryWindow() override;

    // Shows the window in front with the filter field focused and the
    // entries anew.
    void open();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void search();
    // Asks for the entries that match; `keepPlace`: the list stays on the
    // entry chosen and the entries in view when the answer comes.
    void ask(bool keepPlace);
    void historyChanged();
    void showLines(std::uint64_t generation, const std::vector<HistoryLine>& lines);
    void fillList(const std::vector<HistoryLine>& lines, bool keepPlace);
    void showCount();
    void showSelected();
    void choose(bool intoActiveClip);
    void removeSelected();
    void showHelp();
    std::int64_t selectedId() const;

    HistorySource& source_;
    ProgramInterface& program_;
    Hooks hooks_;
    QLineEdit* filter_;
    QTreeWidget* list_;
    ClipViewer* text_;
    QLabel* status_;
    std::uint64_t generation_ = 0;  // of the search asked last
    std::int64_t shownId_ = 0;      // the entry whose text is shown
    bool asking_ = false;           // the newest search's answer has not come yet
    bool keepPlace_ = false;        // its answer keeps the list's place
    bool stale_ = false;            // entries changed since it was asked
    bool cutShort_ = false;         // more entries match than are shown
    // Enter came before the entries of the filter: into the active clip?
    std::optional<bool> chooseWhenShown_;
    // Guards the callbacks that come after the window is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace stashpad::qt
