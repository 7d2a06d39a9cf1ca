// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stashpad {

// A clip as the recovery record keeps it; a null text or name is absent.
struct RecoveryClip {
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const std::string> name;
};

// The clips as they were, with the active clip and the capture mode.
struct RecoveryRecord {
    std::vector<RecoveryClip> clips;
    std::uint32_t activeIndex = 0;
    std::uint8_t mode = 0;
    std::string writtenAt;  // the local time of the last change, for the user
    // Where the clips would have gone when the run closed and could not save
    // them; empty when it ended without closing.
    std::string unsavedTo;
};

// What changed since the last update: the clips at `index`, the number of
// clips (those beyond it are gone), the active clip and the mode.
struct RecoveryUpdate {
    struct Changed {
        std::uint32_t index;
        RecoveryClip clip;
    };
    std::vector<Changed> changed;
    std::uint32_t count = 0;
    std::uint32_t activeIndex = 0;
    std::uint8_t mode = 0;
};

// Whether a write of the record took, and why not.
struct RecoveryWritten {
    bool ok = true;
    std::string reason;  // when not ok: the store's words
};

// A record of the clips kept beside them while the program runs, so that a
// run that ends without closing (a crash, a kill, a power cut) loses at most
// the last moments.
class RecoveryStore {
public:
    virtual ~RecoveryStore() = default;

    // What the last run left: nothing when it closed normally.
    virtual std::optional<RecoveryRecord> read() = 0;
    // Returns at once; the update is written off the program's thread.
    virtual void write(RecoveryUpdate update) = 0;
    // The run closes normally: waits for the writes, then empties the record.
    virtual void clear() = 0;
    // The run closes, but its clips could not be saved to `path`: waits for
    // the writes, and the record, kept, says so to the next start. Not ok
    // when the clips or the note could not be written.
    virtual RecoveryWritten noteUnsaved(std::string path) = 0;
};

}  // namespace stashpad
