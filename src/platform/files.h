#pragma once

#include <string>
#include <string_view>

namespace stashpad {

// Files and directories, by full path.
class Files {
public:
    virtual ~Files() = default;

    virtual bool isDirectory(const std::string& path) = 0;
    // Where the clip file lives unless the user chose otherwise, without a
    // trailing separator.
    virtual std::string defaultSaveDirectory() = 0;
    // Creates the directory, and any missing parents, readable by the user
    // alone. True when it exists afterwards.
    virtual bool makePrivateDirectory(const std::string& path) = 0;
    // Creates or empties the file and writes `bytes`. True when all of them
    // were written.
    virtual bool writeFile(const std::string& path, std::string_view bytes) = 0;
    // The system's error code (an errno value) of the last writeFile that
    // failed; 0 when the system gave none.
    virtual int lastError() const = 0;
};

}  // namespace stashpad
