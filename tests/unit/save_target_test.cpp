// SPDX-License-Identifier: GPL-3.0-or-later
// Where a save goes when the save directory changes or another file turns
// up: a clip file this run did not load or write keeps its clips.

#include "persist/save_target.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ids.h"
#include "fakes/harness.h"
#include "persist/clip_file.h"

namespace stashpad {
namespace {

using fakes::AppHarness;
using fakes::FakeProfileStore;
using fakes::MAIN_WINDOW;

const std::string OLD = "/home/user/clips";
const std::string NEW = "/home/user/elsewhere";

class SaveTargetTest : public ::testing::Test, public AppHarness {
public:
    SaveTargetTest() {
        platform.notifier = &notifier;
        platform.recovery = &recovery;
        profile.stamps = &files.stamps;
        files.directories.insert(OLD);
        storeFile(OLD + "/Stashpad.INI", "old clips");
        chooseDirectory(OLD);
    }

    // A clip file written by someone else: one clip, `text`.
    void storeFile(const std::string& path, const std::string& text) {
        const std::uint32_t one = 1;
        FakeProfileStore::Contents& file = profile.files[path];
        file[{"Stashpad V3", "Number"}] = {std::string(reinterpret_cast<const char*>(&one), 4),
                                           false};
        file[{"Stashpad V3", "Text1"}] = {text, true};
        file[{"Stashpad V3", "Name1"}] = {"", true};
        files.stamps[path] = FileStamp{text.size(), ++otherWrites, 7, 1};
    }
    std::string textOne(const std::string& path) {
        auto& contents = profile.files[path];
        auto it = contents.find({"Stashpad V3", "Text1"});
        return it == contents.end() ? std::string("<none>") : it->second.bytes;
    }
    // What "Set location..." stores.
    void chooseDirectory(const std::string& directory) {
        profile.writeString(USER_PROFILE, APP_NAME, KEY_DIRECTORY, directory);
    }
    void startUp() {
        createInstanceData(window);
        clipboard.viewer = NO_WINDOW;
        clipboard.text = std::nullopt;
        mergeStartupClipboard(window, state(), loadClips(window, state()));
        state().initDone = true;
    }
    bool saveNow() {
        const int before = sounds.count(fakes::FakeSounds::Kind::Note);
        command(IDM_SAVENOW, CMDSRC_MENU);
        return sounds.count(fakes::FakeSounds::Kind::Note) == before + 1;
    }
    void close() {
        state().settings.saveOnClose = 1;
        windows.sendMessage(MAIN_WINDOW, MSG_DESTROY, 0, 0);
    }

    fakes::FakeNotifier notifier;
    fakes::FakeRecoveryStore recovery;
    std::int64_t otherWrites = 0;
};

// The repro: a new folder that does not exist is made at the save, and the
// old clip file is never overwritten by a run that did not load it.
TEST_F(SaveTargetTest, AFolderThatDoesNotExistIsMadeAndTheOldClipsAreKept) {
    startUp();
    ASSERT_EQ(state().clips[0].text, "old clips");
    chooseDirectory(NEW);  // not there: "Save anyway"
    state().clips[0].text = "first run";
    close();
    EXPECT_EQ(files.made, std::vector<std::string>{NEW});
    EXPECT_EQ(textOne(NEW + "/Stashpad.INI"), "first run");
    EXPECT_EQ(recovery.clears, 1) << "a normal close";
    EXPECT_TRUE(notifier.shown.empty());

    startUp();  // the next run loads the new folder's file
    ASSERT_EQ(state().clips[0].text, "first run");
    chooseDirectory(OLD);
    state().clips[0].text = "second run";
    EXPECT_TRUE(saveNow());
    EXPECT_TRUE(saveNow());
    close();

    EXPECT_EQ(textOne(OLD + "/Stashpad.INI"), "old clips");
    EXPECT_EQ(textOne(OLD + "/Stashpad-:0.INI"), "second run");
    EXPECT_EQ(textOne(NEW + "/Stashpad.INI"), "first run") << "left where it was";
    EXPECT_EQ(notifier.texts(),
              std::vector<std::string>{OLD +
                                       "/Stashpad.INI holds clips this Stashpad has not loaded; "
                                       "they are kept, and this one's were saved to " +
                                       OLD + "/Stashpad-:0.INI."})
        << "told once";
}

// Which file each save of one run writes, as the folder changes and files
// come and go. `ours` is the file the save must write; every other clip
// file keeps what it held.
struct Step {
    const char* what;
    std::function<void(SaveTargetTest&)> before;
    std::string ours;
    bool told;
};

class SaveTargetStepsTest : public SaveTargetTest {
protected:
    void run(const std::vector<Step>& steps) {
        startUp();
        int n = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            if (step.before) {
                step.before(*this);
            }
            const std::size_t told = notifier.shown.size();
            std::map<std::string, std::string> others;
            for (const auto& [path, contents] : profile.files) {
                if (path != step.ours) {
                    others[path] = textOne(path);
                }
            }
            const std::string text = "save " + std::to_string(++n);
            state().clips[0].text = text;
            ASSERT_TRUE(saveNow());
            EXPECT_EQ(textOne(step.ours), text);
            for (const auto& [path, was] : others) {
                EXPECT_EQ(textOne(path), was) << path;
            }
            EXPECT_EQ(notifier.shown.size(), told + (step.told ? 1 : 0));
        }
    }
};

TEST_F(SaveTargetStepsTest, ASaveReplacesOnlyAFileThisRunLoadedOrWrote) {
    const std::string oldFile = OLD + "/Stashpad.INI";
    const std::string newFile = NEW + "/Stashpad.INI";
    const std::string newAside = NEW + "/Stashpad-:0.INI";
    run({
        {"the loaded file", nullptr, oldFile, false},
        {"a new folder without a clip file is ours to fill",
         [](SaveTargetTest& t) { t.chooseDirectory(NEW); }, newFile, false},
        {"back to the loaded file, as this run left it",
         [](SaveTargetTest& t) { t.chooseDirectory(OLD); }, oldFile, false},
        {"another program rewrote the file this run wrote",
         [&](SaveTargetTest& t) {
             t.chooseDirectory(NEW);
             t.storeFile(newFile, "theirs");
         },
         newAside, true},
        {"aside there for the rest of the run", nullptr, newAside, false},
        {"the file of its own taken as well: the next name",
         [&](SaveTargetTest& t) { t.storeFile(newAside, "theirs too"); },
         NEW + "/Stashpad-:0-2.INI", true},
        {"the first folder is still this run's", [](SaveTargetTest& t) { t.chooseDirectory(OLD); },
         oldFile, false},
    });
}

TEST_F(SaveTargetStepsTest, AFolderThatAlreadyHoldsClipsIsNotOverwritten) {
    const std::string third = "/home/user/third";
    run({
        {"a folder with a clip file this run never read",
         [&](SaveTargetTest& t) {
             t.files.directories.insert(third);
             t.storeFile(third + "/Stashpad.INI", "never read");
             t.storeFile(third + "/Stashpad-:0.INI", "an earlier run's");
             t.chooseDirectory(third);
         },
         third + "/Stashpad-:0-2.INI", true},
        {"the loaded file removed meanwhile: nothing to lose",
         [](SaveTargetTest& t) {
             t.chooseDirectory(OLD);
             t.profile.files.erase(OLD + "/Stashpad.INI");
             t.files.stamps.erase(OLD + "/Stashpad.INI");
         },
         OLD + "/Stashpad.INI", false},
    });
}

// The user hears of the file beside the clip file with the save that first
// writes it, not with one that failed.
TEST_F(SaveTargetTest, TheFileBesideIsToldWhenASaveFirstWritesIt) {
    startUp();
    files.directories.insert(NEW);
    storeFile(NEW + "/Stashpad.INI", "never read");
    chooseDirectory(NEW);
    profile.failClose = true;
    EXPECT_FALSE(saveNow());
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(
        notifier.shown[0].text.rfind("Could not save the clips to " + NEW + "/Stashpad-:0.INI", 0),
        0u);
    profile.failClose = false;
    EXPECT_TRUE(saveNow());
    ASSERT_EQ(notifier.shown.size(), 2u);
    EXPECT_EQ(notifier.shown[1].text,
              NEW +
                  "/Stashpad.INI holds clips this Stashpad has not loaded; they are kept, and "
                  "this one's were saved to " +
                  NEW + "/Stashpad-:0.INI.");
    EXPECT_EQ(textOne(NEW + "/Stashpad.INI"), "never read");
}

// A close whose save fails leaves the clips in the recovery record, noting
// where they would have gone.
TEST_F(SaveTargetTest, AFolderThatCannotBeMadeFailsTheSaveVisiblyAndIsNoted) {
    startUp();
    chooseDirectory(NEW);
    files.unmakable.insert(NEW);
    state().clips[0].text = "unsaved";
    close();
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"Could not make the folder " + NEW +
                                                         " for the clips: Permission denied"});
    EXPECT_EQ(sounds.count(fakes::FakeSounds::Kind::Error), 1);
    EXPECT_EQ(recovery.clears, 0);
    ASSERT_TRUE(recovery.held);
    EXPECT_EQ(*recovery.held->clips[0].text, "unsaved");
    EXPECT_EQ(recovery.unsavedTo, NEW + "/Stashpad.INI");
    EXPECT_EQ(textOne(OLD + "/Stashpad.INI"), "old clips");
}

// Two instances that loaded the same clip file save at once. The one that
// has the folder's lock second finds the file the first one wrote and puts
// its clips beside it. The lock is held from the look at the files until
// the new file's stamp has been read.
TEST_F(SaveTargetTest, ASaveThatWaitedForTheLockFindsTheOtherInstancesFile) {
    startUp();
    const std::string lock = OLD + "/.Stashpad.INI.lock";
    files.onLocked = [&](const std::string& path) {
        EXPECT_EQ(path, lock);
        storeFile(OLD + "/Stashpad.INI", "the other desktop's");
        files.onLocked = nullptr;
    };
    std::vector<std::string> closedUnlocked;
    profile.onClose = [&](const std::string& path) {
        if (files.locked.count(lock) == 0) {
            closedUnlocked.push_back(path);
        }
    };
    files.stampReads.clear();
    files.lockWaits.clear();
    state().clips[0].text = "this desktop's";
    EXPECT_TRUE(saveNow());
    EXPECT_EQ(textOne(OLD + "/Stashpad.INI"), "the other desktop's");
    EXPECT_EQ(textOne(OLD + "/Stashpad-:0.INI"), "this desktop's");
    EXPECT_EQ(files.lockWaits, std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});
    EXPECT_TRUE(closedUnlocked.empty());
    ASSERT_FALSE(files.stampReads.empty());
    for (const auto& [path, locked] : files.stampReads) {
        EXPECT_TRUE(locked) << path << " was looked at without the lock";
    }
    EXPECT_TRUE(files.locked.empty()) << "the lock is let go after the save";
}

// A lock that another process keeps for 2 s fails the save as other failed
// saves do, told and heard, with nothing written anywhere: which file would
// be free to take is what the lock decides. A later save goes through.
TEST_F(SaveTargetTest, ALockHeldElsewhereFailsTheSaveVisiblyAndWritesNothing) {
    startUp();
    const std::string lock = OLD + "/.Stashpad.INI.lock";
    files.lockedElsewhere.insert(lock);
    state().clips[0].text = "mine";
    const int opens = profile.opens;
    const int errors = sounds.count(fakes::FakeSounds::Kind::Error);
    EXPECT_FALSE(saveNow());
    EXPECT_EQ(profile.opens, opens) << "no file was opened for writing";
    EXPECT_EQ(textOne(OLD + "/Stashpad.INI"), "old clips");
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{"Could not save the clips to " + OLD +
                                                         "/Stashpad.INI: another program kept " +
                                                         lock + " locked for 2 seconds."});
    EXPECT_EQ(sounds.count(fakes::FakeSounds::Kind::Error), errors + 1);
    EXPECT_EQ(window.saves.unsavedTo, OLD + "/Stashpad.INI");

    files.lockedElsewhere.clear();
    EXPECT_TRUE(saveNow());
    EXPECT_EQ(textOne(OLD + "/Stashpad.INI"), "mine");
    EXPECT_TRUE(window.saves.unsavedTo.empty());
}

// At a start the clip file is read holding the folder's lock, up to its
// stamp, so that no save of another instance comes between the clips read
// and the file taken for the one read. A start that cannot have the lock
// still loads the clips, but its saves go beside that file.
TEST_F(SaveTargetTest, AStartReadsTheClipFileHoldingTheLock) {
    int opensAtLock = -1;
    files.onLocked = [&](const std::string&) { opensAtLock = profile.opens; };
    files.stampReads.clear();
    const int opens = profile.opens;
    startUp();
    ASSERT_EQ(state().clips[0].text, "old clips");
    EXPECT_EQ(opensAtLock, opens) << "locked before the file was opened";
    ASSERT_FALSE(files.stampReads.empty());
    for (const auto& [path, locked] : files.stampReads) {
        EXPECT_TRUE(locked) << path << " was looked at without the lock";
    }
    EXPECT_TRUE(files.locked.empty());

    files.onLocked = nullptr;
    files.lockedElsewhere.insert(OLD + "/.Stashpad.INI.lock");
    startUp();
    ASSERT_EQ(state().clips[0].text, "old clips");
    files.lockedElsewhere.clear();
    state().clips[0].text = "mine";
    EXPECT_TRUE(saveNow());
    EXPECT_EQ(textOne(OLD + "/Stashpad.INI"), "old clips");
    EXPECT_EQ(textOne(OLD + "/Stashpad-:0.INI"), "mine");
}

}  // namespace
}  // namespace stashpad
