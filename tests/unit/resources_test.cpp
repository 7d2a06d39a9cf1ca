// SPDX-License-Identifier: GPL-3.0-or-later
// The resource tables against the procedures that use them: the desktop
// layer builds menus and dialogs from the tables and hands every command and
// control id straight to the core, so an id that the two disagree on would
// silently do nothing.

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ids.h"
#include "dialog_templates.h"
#include "dialogs/clip_list.h"
#include "dialogs/name_dialog.h"
#include "fakes/harness.h"
#include "menus.h"
#include "pane/pane.h"
#include "pane/pane_proc.h"
#include "persist/location_dialog.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeDialog;
using fakes::FakeSounds;
using fakes::MAIN_WINDOW;

constexpr WindowHandle PANE = 0x101;
constexpr WindowHandle FIRST_PULLDOWN = 0x300;

// The pane on the fakes, with "hello world" shown and "hello" selected.
struct PaneHarness : AppHarness {
    PaneHarness() {
        window.paneHandle = PANE;
        windows.procs[PANE] = [this](std::uint32_t msg, MsgParam p1, MsgParam p2) {
            return paneProc(window, msg, p1, p2).value_or(0);
        };
        state().paneMenu = fakes::FakeWindowSystem::PANE_MENU;
        setTexts({"hello world", "b", "c", "d", "e"});
        showActiveClip(window);
        pane.selectionStart = 0;
        pane.selectionEnd = 5;
    }
};

// Every item hangs below its menu or below a pull-down that comes before it,
// which is the order the desktop layer builds them in.
TEST(MenuTablesTest, EveryItemFollowsItsParent) {
    for (const std::uint32_t menuId : {IDR_MAINMENU, IDR_PANEMENU}) {
        std::vector<std::uint32_t> parents{menuId};
        for (const MenuItem& item : findMenu(menuId)) {
            EXPECT_NE(std::find(parents.begin(), parents.end(), item.parent), parents.end())
                << "item " << item.id << " of menu " << menuId;
            if (item.kind == MenuItemKind::Pulldown) {
                parents.push_back(item.id);
            }
        }
        EXPECT_FALSE(findMenu(menuId).empty()) << "menu " << menuId;
    }
}

// Opening each pull-down and the pane menu lets the program set its check
// marks: the items it sets are exactly those the tables make checkable.
TEST(MenuTablesTest, TheCheckableItemsAreThoseTheProgramChecks) {
    PaneHarness h;
    std::map<std::uint32_t, WindowHandle> menus{{IDR_PANEMENU, h.state().paneMenu}};
    for (const MenuItem& item : MAIN_MENU) {
        if (item.kind == MenuItemKind::Pulldown) {
            const WindowHandle pulldown = FIRST_PULLDOWN + menus.size();
            menus[item.id] = pulldown;
            h.windows.sendMessage(MAIN_WINDOW, MSG_INIT_MENU, item.id, pulldown);
        }
    }
    h.windows.sendMessage(PANE, MSG_INIT_MENU, IDR_PANEMENU, h.state().paneMenu);

    int checkable = 0;
    for (const std::uint32_t menuId : {IDR_MAINMENU, IDR_PANEMENU}) {
        for (const MenuItem& item : findMenu(menuId)) {
            if (item.kind != MenuItemKind::Command) {
                continue;
            }
            const bool checkedByProgram =
                h.windows.isChecked(menus[item.parent], item.id).has_value();
            EXPECT_EQ(item.check != MenuCheck::Never, checkedByProgram) << "item " << item.id;
            checkable += item.check != MenuCheck::Never;
        }
    }
    EXPECT_GT(checkable, 0);
}

// What a pane command can change, to see whether it did anything.
struct PaneEffects {
    std::string text;
    bool readOnly;
    ClipText localBuffer;
    bool paneChanged;
    int errorBeeps;

    explicit PaneEffects(PaneHarness& h)
        : text(h.pane.text),
          readOnly(h.pane.readOnly),
          localBuffer(h.state().localBuffer),
          paneChanged(h.state().paneChanged),
          errorBeeps(h.sounds.count(FakeSounds::Kind::Error)) {}
    bool operator==(const PaneEffects&) const = default;
};

bool chosenFromPaneMenuActs(std::uint32_t command) {
    PaneHarness h;
    const PaneEffects before(h);
    h.windows.sendMessage(PANE, MSG_COMMAND, command, CMDSRC_MENU);
    return PaneEffects(h) != before;
}

TEST(MenuTablesTest, EveryPaneMenuCommandIsOneThePaneCarriesOut) {
    for (const MenuItem& item : PANE_MENU) {
        if (item.kind == MenuItemKind::Command) {
            EXPECT_TRUE(chosenFromPaneMenuActs(item.id)) << "item " << item.id;
        }
    }
    // A command the pane does not know changes nothing.
    EXPECT_FALSE(chosenFromPaneMenuActs(IDM_LIST));
}

// How the core opens each dialog, on the fakes.
struct DialogCase {
    const char* name;
    std::uint32_t templateId;
    bool modeless;
    std::function<void(AppHarness&)> open;
};

void PrintTo(const DialogCase& c, std::ostream* out) {
    *out << c.name;
}

// Opens the dialog and does `act` in it once its procedure has set it up.
void inDialog(const DialogCase& c, AppHarness& h, const std::function<void(FakeDialog&)>& act) {
    h.dialogs.user = act;  // a modal dialog runs it inside its loop
    c.open(h);
    ASSERT_FALSE(h.dialogs.opened.empty());
    EXPECT_EQ(h.dialogs.opened.back().second, c.templateId);
    if (c.modeless) {
        act(*h.dialogs.lastModeless());
    }
}

std::optional<ControlKind> kindIn(const DialogTemplate& layout, std::uint32_t id) {
    for (const DialogControl& control : layout.controls) {
        if (control.id == id) {
            return control.kind;
        }
    }
    return std::nullopt;
}

class DialogTemplateTest : public ::testing::TestWithParam<DialogCase> {};

TEST_P(DialogTemplateTest, ItsProcedureAddressesOnlyControlsOfTheTemplate) {
    const DialogTemplate* layout = findDialogTemplate(GetParam().templateId);
    ASSERT_NE(layout, nullptr);
    AppHarness h;
    std::vector<std::pair<std::uint32_t, ControlKind>> addressed;
    inDialog(GetParam(), h, [&](FakeDialog& d) {
        for (const auto& [id, text] : d.texts) {
            addressed.emplace_back(id, ControlKind::Entry);
        }
        for (const auto& [id, limit] : d.limits) {
            addressed.emplace_back(id, ControlKind::Entry);
        }
        for (const auto& [id, lines] : d.lists) {
            addressed.emplace_back(id, ControlKind::ListBox);
        }
    });
    EXPECT_FALSE(addressed.empty());
    for (const auto& [id, kind] : addressed) {
        EXPECT_EQ(kindIn(*layout, id), kind) << "control " << id;
    }
}

// Pressing a button or choosing a line reports the control's id; the
// procedure must take it up rather than pass it on.
TEST_P(DialogTemplateTest, ItsProcedureActsOnEveryButtonAndListOfTheTemplate) {
    const DialogTemplate* layout = findDialogTemplate(GetParam().templateId);
    ASSERT_NE(layout, nullptr);
    int reporting = 0;
    for (const DialogControl& control : layout->controls) {
        if (control.kind != ControlKind::PushButton && control.kind != ControlKind::ListBox) {
            continue;
        }
        ++reporting;
        AppHarness h;
        ProcResult result = PASS_ON;
        inDialog(GetParam(), h, [&](FakeDialog& d) {
            result = control.kind == ControlKind::PushButton
                         ? d.proc(d.handle, MSG_COMMAND, control.id, CMDSRC_PUSHBUTTON)
                         : d.proc(d.handle, MSG_CONTROL, control.id, LN_ENTER);
        });
        EXPECT_TRUE(result.has_value()) << "control " << control.id;
    }
    EXPECT_GT(reporting, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogTemplateTest,
    ::testing::Values(
        DialogCase{"name", IDD_NAME, false, [](AppHarness& h) { runNameDialog(h.window); }},
        DialogCase{"location", IDD_LOCATION, false,
                   [](AppHarness& h) {
                       std::string directory = "/tmp";
                       runLocationDialog(h.window, directory);
                   }},
        DialogCase{"list", IDD_LIST, true, [](AppHarness& h) { openClipList(h.window); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stashpad
