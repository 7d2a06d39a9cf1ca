// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/crash/fatal_exception.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Runs a victim program that faults on purpose in a fresh temporary directory, then judges the
// crash handler from outside by the exit status, the record the fake box leaves and the report.
// runVictim returns the status and the span of seconds the run took, and readFunctions loads the
// function offsets the victim wrote down before faulting. expectReport needs both to check a
// report against an Expected. All of these files vanish with the TempDir, so a test reads them
// while it is in scope. The handler tests at the end start no victim: they install and remove the
// handler in the test process itself.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The victims run in a zone 5:45 east of UTC, so the report's local time
// shows both the hour and the minute part of the offset.
constexpr const char* ZONE = "TZ=NPT-5:45";
// 18000 + 2700 = 20700 seconds. It must agree with ZONE, where POSIX writes zones east of UTC with
// a minus sign; expectReport adds it to UTC to get the victim's local time.
constexpr long ZONE_OFFSET = 5 * 3600 + 45 * 60;
// Counts the frame lines after the exception address, so the longest report has 65 address lines.
constexpr std::size_t MAX_WALK = 64;
// A frame's offset must lie this close after the start of its function.
constexpr std::uint32_t FUNCTION_REACH = 4096;

// Address lines name a module without its directory. This must stay above CHAIN and the other
// Frame constants: they copy it through Frame's default argument while the globals are initialised
// in order.
const std::string VICTIM_NAME = fs::path(STASHPAD_CRASH_VICTIM).filename().string();
const std::string TERMINATING = "Stashpad: Terminating";

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Owns one directory and removes the whole tree at the end of the test. Copying is ruled out
// because two owners would both remove it.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, which
        // then holds the real name.
        std::string pattern = (fs::temp_directory_path() / "stashpad-crash-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        // The handler names the directory as getcwd sees it: no symbolic links.
        path_ = fs::canonical(pattern);
    }
    ~TempDir() {
        // With an error code remove_all reports a failed removal here instead of throwing out of
        // the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// status is the raw value from waitpid, to be read with the W macros. started and ended enclose
// the run, so the time stamp in the report must fall between them, both included.
struct VictimRun {
    int status = 0;
    std::time_t started = 0;
    std::time_t ended = 0;
};

// Variables that lead to the desktop session the tests run in. The victims
// and their box get none of them: a real box would show itself there.
bool leadsToTheSession(const std::string& variable) {
    // Each name includes its equals sign, so the prefix test below matches whole variable names:
    // "DISPLAY=:0" is dropped, while "DISPLAY_X=1" would stay.
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "XAUTHORITY=", "SESSION_MANAGER=",
                             "DBUS_SESSION_BUS_ADDRESS="}) {
        if (variable.rfind(name, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Runs the victim in dir with its standard output and error in stderr.txt.
VictimRun runVictim(const fs::path& dir, const std::string& mode, const std::string& box,
                    int boxDelayMilliseconds = 0) {
    // Everything the child needs is built before the fork, so between fork and execve it only
    // makes system calls and allocates nothing.
    std::vector<std::string> environment;
    std::string sanitizerOptions = "ASAN_OPTIONS=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("ASAN_OPTIONS=", 0) == 0) {
            // Keeps the inherited options and adds the separator for the one appended below:
            // "ASAN_OPTIONS=a=1" ends up as "ASAN_OPTIONS=a=1:handle_sigfpe=0". The appended
            // option comes last so that it wins over an inherited setting.
            sanitizerOptions = variable + ":";
        } else if (variable.rfind("TZ=", 0) != 0 && variable.rfind("FAKE_BOX_DELAY_MS=", 0) != 0 &&
                   !leadsToTheSession(variable)) {
            environment.push_back(variable);
        }
    }
    // Under AddressSanitizer a SIGFPE would be reported by it instead of
    // ending the process by the default action.
    environment.push_back(sanitizerOptions + "handle_sigfpe=0");
    environment.push_back(ZONE);
    // Without a delay the variable stays unset, as an inherited one was filtered out above, and
    // the box exits at once.
    if (boxDelayMilliseconds > 0) {
        environment.push_back("FAKE_BOX_DELAY_MS=" + std::to_string(boxDelayMilliseconds));
    }
    // These pointers reach into the strings of environment, so that vector must not change from
    // here until the child has started.
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::string program = STASHPAD_CRASH_VICTIM;
    std::string modeArgument = mode;
    std::string boxArgument = box;
    char* argv[] = {program.data(), modeArgument.data(), boxArgument.data(), nullptr};
    const std::string directory = dir.string();
    const std::string output = (dir / "stderr.txt").string();

    VictimRun run;
    run.started = std::time(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit codes 90 (no directory or output file) and 91 (execve failed) differ from the
        // handler's 1 and from the victim's own 2, 3 and 4, so a failed status tells where the run
        // stopped.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::chdir(directory.c_str()) != 0 || out < 0) {
            ::_exit(90);
        }
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::close(out);
        ::execve(argv[0], argv, envp.data());
        ::_exit(91);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return run;
    }
    // A hung handler fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // waitpid returns 0 while the victim still runs, and an interrupted call is tried again. After
    // any other error the status stays 0, a normal exit with code 0, which exitedWithOne rejects.
    for (;;) {
        const pid_t done = ::waitpid(child, &run.status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            break;
        }
        // After the kill a blocking wait collects the child, so no zombie is left, and the status
        // then shows a signal instead of an exit code.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &run.status, 0);
            ADD_FAILURE() << "the victim (" << mode << ") did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.ended = std::time(nullptr);
    return run;
}

// Besides death by a signal this rejects the victim's own codes: 2 for bad arguments, 3 for a
// failed preparation and 4 when no fault was raised.
bool exitedWithOne(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// Where each victim function starts, as an offset from the executable's base.
std::map<std::uint32_t, std::string> readFunctions(const fs::path& dir) {
    // Ordered by offset, which the search in functionAt relies on. The offsets are cut to 32 bits
    // because the report prints only eight hex digits; this matters for functions of a late
    // library, which may lie far from the executable's base.
    std::map<std::uint32_t, std::string> functions;
    std::istringstream in(readFile(dir / "functions.txt"));
    std::string name;
    unsigned long offset = 0;
    while (in >> name >> offset) {
        functions[static_cast<std::uint32_t>(offset)] = name;
    }
    return functions;
}

std::string functionAt(const std::map<std::uint32_t, std::string>& functions,
                       std::uint32_t offset) {
    // upper_bound finds the first function that starts beyond the offset, so the one before it is
    // the last that starts at or below. With starts at 4096 and 4352, offset 4400 belongs to the
    // second, 48 bytes in. Offset 4000 lies before both and gives "?", as does an empty map.
    auto after = functions.upper_bound(offset);
    if (after == functions.begin()) {
        return "?";
    }
    const auto& [start, name] = *std::prev(after);
    return offset - start < FUNCTION_REACH ? name : "?";
}

// Splits "a\r\nb\r\n" into "a" and "b". A tail without CR LF fails the test and is not returned,
// so a report cut off in the middle of a line cannot pass.
std::vector<std::string> crlfLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", begin);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the report does not end in CR LF: " << bytes.substr(begin);
            break;
        }
        const std::string line = bytes.substr(begin, end - begin);
        // The search stops at the first complete pair, so a CR or LF still inside the line stood
        // alone, as in "a\nb\r\n".
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a bare CR or LF: " << line;
        lines.push_back(line);
        begin = end + 2;
    }
    return lines;
}

struct AddressLine {
    std::uint32_t offset;
    std::string module;
};

// "0001:", eight lower-case hex digits, four spaces and a module name.
std::optional<AddressLine> parseAddressLine(const std::string& line) {
    // The digits take positions 5 to 12, the spaces 13 to 16, and the name starts at 17. A line of
    // 17 characters or fewer has no name and is refused, which also keeps line[NAME] in range.
    constexpr std::size_t DIGITS = 5;
    constexpr std::size_t NAME = DIGITS + 8 + 4;
    if (line.size() <= NAME || line.compare(0, DIGITS, "0001:") != 0 ||
        line.compare(DIGITS + 8, 4, "    ") != 0) {
        return std::nullopt;
    }
    const std::string digits = line.substr(DIGITS, 8);
    // Refuses upper-case digits and a fifth space. It also protects stoul below, which would
    // otherwise accept signs, blanks or a 0x prefix and throw when it finds no digits at all.
    if (digits.find_first_not_of("0123456789abcdef") != std::string::npos || line[NAME] == ' ') {
        return std::nullopt;
    }
    return AddressLine{static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16)),
                       line.substr(NAME)};
}

const std::string LATE_LIBRARY_NAME = fs::path(STASHPAD_CRASH_LATE_LIBRARY).filename().string();
const std::string CONSTRUCTOR_LIBRARY_NAME =
    fs::path(STASHPAD_CRASH_CONSTRUCTOR_LIBRARY).filename().string();

// An address line as expected: the function holding the address (empty when
// its place is not known to the test) and the module the line names.
struct Frame {
    // Left implicit so that a bare function name in a brace list becomes a frame in the victim
    // itself; frames in a library name their module as well.
    Frame(const char* function, std::string module = VICTIM_NAME)
        : function(function), module(std::move(module)) {}
    std::string function;
    std::string module;
};

// How the report ends after the frame lines.
enum class Ending {
    Terminating,  // with the terminating line
    AfterAFrame,  // the walk faulted: right after the last frame line written
    Either,       // the walk goes on through code without frame pointers
};

// exactWalk is false where the chain goes on above runChain into main and the start-up code, whose
// frames the tests do not fix. The cases fill the members by position, so their order matters.
struct Expected {
    Frame faulting;           // the exception address
    std::vector<Frame> walk;  // the first frames of the call chain, innermost first
    bool exactWalk;           // no frame lines after those
    Ending ending;
};

std::vector<Frame> walkOf(std::initializer_list<Frame> frames) {
    return {frames.begin(), frames.end()};
}

// The callers of the faulting function. That function itself is missing here because it appears as
// the exception address, ahead of the walk.
const std::vector<Frame> CHAIN = walkOf({"level3", "level2", "level1", "runChain"});

void expectFrame(const std::map<std::uint32_t, std::string>& functions, const AddressLine& line,
                 const Frame& frame) {
    EXPECT_EQ(line.module, frame.module);
    // The module has to match in any case, but functions.txt does not list the functions of the
    // constructor library, so those frames leave the name empty.
    if (!frame.function.empty()) {
        EXPECT_EQ(functionAt(functions, line.offset), frame.function);
    }
}

// Checks the report line by line; returns its address lines.
std::vector<AddressLine> expectReport(const std::string& bytes, const VictimRun& run,
                                      const std::map<std::uint32_t, std::string>& functions,
                                      const Expected& expected) {
    // A report has a heading, a title line, the exception address, the walk and perhaps a
    // terminating line. Fewer than three lines cannot hold even the exception address.
    const std::vector<std::string> lines = crlfLines(bytes);
    if (lines.size() < 3) {
        ADD_FAILURE() << "a short report:\n" << bytes;
        return {};
    }
    // The exact second of the fault is unknown, so every second of the run gives one acceptable
    // heading.
    std::set<std::string> headings;
    for (std::time_t t = run.started; t <= run.ended; ++t) {
        // Shifting the time and then formatting it as UTC gives the victim's local time without
        // touching the time zone of the test process. For example, 18:30:00 UTC plus 20700 seconds
        // gives 00:15:00 on the next day.
        const std::time_t local = t + ZONE_OFFSET;
        std::tm calendar{};
        ::gmtime_r(&local, &calendar);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%m/%d/%y %H:%M:%S", &calendar);
        headings.insert("Stashpad " STASHPAD_VERSION_TEXT ": Access violation (" +
                        std::string(stamp) + ")");
    }
    EXPECT_EQ(headings.count(lines[0]), 1u) << lines[0] << " against " << *headings.begin();
    EXPECT_EQ(lines[1], "The call stack is:");

    std::vector<AddressLine> addresses;
    // After the loop index points at the first line that is not a good address line, or past the
    // end, and the check of the ending builds on that. A malformed line stops the loop with index
    // on it, so the ending check fails too.
    std::size_t index = 2;
    for (; index < lines.size() && lines[index].rfind("0001:", 0) == 0; ++index) {
        const std::optional<AddressLine> address = parseAddressLine(lines[index]);
        EXPECT_TRUE(address.has_value()) << "a malformed address line: " << lines[index];
        if (!address) {
            break;
        }
        addresses.push_back(*address);
    }
    if (addresses.empty()) {
        ADD_FAILURE() << "no exception address:\n" << bytes;
        return addresses;
    }
    {
        SCOPED_TRACE("the exception address");
        expectFrame(functions, addresses[0], expected.faulting);
    }

    // The first address is the fault itself and not a step of the walk. The list is not empty
    // here, so the subtraction cannot wrap.
    const std::size_t walked = addresses.size() - 1;
    EXPECT_LE(walked, MAX_WALK);
    if (expected.exactWalk) {
        EXPECT_EQ(walked, expected.walk.size());
    } else {
        EXPECT_GE(walked, expected.walk.size());
    }
    // addresses holds walked + 1 entries, so i + 1 stays in range. A walk that is too short has
    // already failed the count above.
    for (std::size_t i = 0; i < expected.walk.size() && i < walked; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        expectFrame(functions, addresses[i + 1], expected.walk[i]);
    }

    // True only if exactly one line follows the address lines and it is the terminating one, so
    // extra text before or after it fails.
    const bool terminated = index + 1 == lines.size() && lines.back() == TERMINATING;
    switch (expected.ending) {
        case Ending::Terminating:
            EXPECT_TRUE(terminated) << bytes;
            break;
        // The address lines run to the very end of the report, and crlfLines has already made sure
        // that the last one is complete.
        case Ending::AfterAFrame:
            EXPECT_EQ(index, lines.size()) << bytes;
            break;
        case Ending::Either:
            EXPECT_TRUE(terminated || index == lines.size()) << bytes;
            break;
    }
    return addresses;
}

// Must match the format in fake_box.cpp to the byte. One argument means the message, spaces
// included, reached the box as a single string. The two flags tell whether STASHPAD.DBG existed in
// the box's current directory.
std::string boxRecord(const fs::path& dir, bool reportAtStart, bool reportAtEnd) {
    return "arguments=1\nreport-at-start=" + std::to_string(reportAtStart ? 1 : 0) +
           "\nreport-at-end=" + std::to_string(reportAtEnd ? 1 : 0) +
           "\ntext=Fatal error.  Exception information will be written to " +
           (dir / "STASHPAD.DBG").string() + "\n";
}

TEST(FatalExceptionReport, ShowsTheBoxFirstThenReportsTheCallChainOfTheFault) {
    TempDir dir;
    // The box stays up a moment: the report must not appear before it ends.
    const VictimRun run = runVictim(dir.path(), "null", STASHPAD_CRASH_FAKE_BOX, 300);
    EXPECT_TRUE(exitedWithOne(run.status)) << "status " << run.status;
    // Both flags are 0, so the report was absent when the box started and still absent 300 ms
    // later, just before it ended.
    EXPECT_EQ(readFile(dir.path() / "box.txt"), boxRecord(dir.path(), false, false));
    EXPECT_EQ(readFile(dir.path() / "stderr.txt"), "");

    const auto addresses =
        expectReport(readFile(dir.path() / "STASHPAD.DBG"), run, readFunctions(dir.path()),
                     {"writeThroughNull", CHAIN, false, Ending::Terminating});
    // The set drops duplicates, so the exception address and the four frames of CHAIN must give
    // five different offsets.
    std::set<std::uint32_t> offsets;
    for (std::size_t i = 0; i < addresses.size() && i <= CHAIN.size(); ++i) {
        offsets.insert(addresses[i].offset);
    }
    EXPECT_EQ(offsets.size(), CHAIN.size() + 1) << "the offsets of the frames must differ";
}

// One row of the table below. The name also becomes part of the test's name, so it must be unique
// and hold only letters, digits or underscores.
struct FaultCase {
    const char* name;
    const char* mode;
    bool boxMissing;
    bool reportBlocked;  // STASHPAD.DBG is a directory, so it cannot be created
    Expected expected;
};

// googletest finds this by its name and argument type and prints the case's name instead of the
// raw bytes of the structure.
void PrintTo(const FaultCase& fault, std::ostream* out) {
    *out << fault.name;
}

class FaultCases : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultCases, EndWithExitCodeOneAndTheReportExpected) {
    const FaultCase& fault = GetParam();
    TempDir dir;
    if (fault.reportBlocked) {
        fs::create_directory(dir.path() / "STASHPAD.DBG");
    }
    const std::string box =
        fault.boxMissing ? (dir.path() / "no-such-box").string() : STASHPAD_CRASH_FAKE_BOX;
    const VictimRun run = runVictim(dir.path(), fault.mode, box);
    EXPECT_TRUE(exitedWithOne(run.status)) << "status " << run.status;

    if (fault.boxMissing) {
        EXPECT_FALSE(fs::exists(dir.path() / "box.txt"));
    } else {
        // The box only checks that the name exists, so the directory planted above counts as a
        // report both at its start and at its end.
        EXPECT_EQ(readFile(dir.path() / "box.txt"),
                  boxRecord(dir.path(), fault.reportBlocked, fault.reportBlocked));
    }
    const fs::path report = dir.path() / (fault.reportBlocked ? "stderr.txt" : "STASHPAD.DBG");
    expectReport(readFile(report), run, readFunctions(dir.path()), fault.expected);
}

// Parentheses select the constructor that makes 64 copies. The victim's 4 MiB stack holds far more
// recursive calls than that, so the limit ends the walk and not the end of the chain.
const std::vector<Frame> OVERFLOW_WALK(MAX_WALK, Frame("recurse"));

// In the loop case the walk gives level3, level2 and level1; level2's saved pointer then leads
// back to level3's frame, so the walk stops in good order and the terminating line follows. In the
// garbage case level3's record still holds a good return address into level2, but its saved frame
// pointer is unmapped. Reading the next record faults, so level2 is the last line and no
// terminating line comes.
INSTANTIATE_TEST_SUITE_P(
    FatalExceptionReport, FaultCases,
    testing::Values(
        FaultCase{"BusErrorOnAMappingPastTheEndOfItsFile",
                  "bus",
                  false,
                  false,
                  {"touchTruncatedMapping", CHAIN, false, Ending::Terminating}},
        FaultCase{"StackOverflowOnTheAlternateStackWalksAtMost64Frames",
                  "overflow",
                  false,
                  false,
                  {"recurse", OVERFLOW_WALK, true, Ending::Terminating}},
        FaultCase{"LoopingFrameChainEndsTheWalk",
                  "loop",
                  false,
                  false,
                  {"writeThroughNull", walkOf({"level3", "level2", "level1"}), true,
                   Ending::Terminating}},
        FaultCase{"FaultInABrokenFrameChainKeepsTheLinesWrittenBefore",
                  "garbage",
                  false,
                  false,
                  {"writeThroughNull", walkOf({"level3", "level2"}), true, Ending::AfterAFrame}},
        FaultCase{"MissingBoxProgramStillGivesTheReport",
                  "null",
                  true,
                  false,
                  {"writeThroughNull", CHAIN, false, Ending::Terminating}},
        FaultCase{"UncreatableReportFileGoesToStandardError",
                  "null",
                  false,
                  true,
                  {"writeThroughNull", CHAIN, false, Ending::Terminating}},
        // The modules loaded after the install are named too.
        FaultCase{
            "FaultInALibraryLoadedLaterNamesThatLibrary",
            "late",
            false,
            false,
            {{"lateWriteThroughNull", LATE_LIBRARY_NAME},
             walkOf({{"lateFault", LATE_LIBRARY_NAME}, "level3", "level2", "level1", "runChain"}),
             false,
             Ending::Terminating}},
        // A fault while the loader runs, on this thread or another,
        // must not wait for the loader: the watchdog of runVictim
        // fails a report that hangs.
        FaultCase{"FaultInTheConstructorOfALibraryBeingLoaded",
                  "constructor",
                  false,
                  false,
                  {{"", CONSTRUCTOR_LIBRARY_NAME},
                   walkOf({{"", CONSTRUCTOR_LIBRARY_NAME}, {"", CONSTRUCTOR_LIBRARY_NAME}}),
                   false,
                   Ending::Either}},
        FaultCase{"FaultWhileAnotherThreadIsInsideTheLoader",
                  "held",
                  false,
                  false,
                  {"writeThroughNull", CHAIN, false, Ending::Terminating}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Something planted under the report's name in the working directory: the
// crash must neither follow it nor wait on it, and the report goes to
// standard error instead.
enum class Planted { SymlinkToAFile, Fifo, AnotherUsersFile };

class PlantedReportTest : public testing::TestWithParam<Planted> {};

TEST_P(PlantedReportTest, IsLeftAloneAndTheReportGoesToStandardError) {
    TempDir dir;
    const fs::path report = dir.path() / "STASHPAD.DBG";
    const fs::path target = dir.path() / "precious.txt";
    switch (GetParam()) {
        case Planted::SymlinkToAFile:
            writeFile(target, "keep me\n");
            fs::create_symlink(target, report);
            break;
        case Planted::Fifo:
            // Opening a FIFO for writing normally blocks until a reader comes. None does here, so
            // a handler that waited would run into the deadline of runVictim.
            ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
            break;
        case Planted::AnotherUsersFile:
            if (::geteuid() != 0) {
                GTEST_SKIP() << "making a file of another user needs root";
            }
            writeFile(report, "keep me\n");
            ASSERT_EQ(::chown(report.c_str(), 65534, 65534), 0);
            break;
    }

    const VictimRun run = runVictim(dir.path(), "null", STASHPAD_CRASH_FAKE_BOX);

    EXPECT_TRUE(exitedWithOne(run.status)) << "status " << run.status;
    // The victim's two output streams share this file, and expectReport accepts no other lines, so
    // nothing but the report may be printed.
    expectReport(readFile(dir.path() / "stderr.txt"), run, readFunctions(dir.path()),
                 {"writeThroughNull", CHAIN, false, Ending::Terminating});
    // The planted entry must have kept its kind or its content. For the FIFO only the kind is
    // checked, since opening it to read would block.
    switch (GetParam()) {
        case Planted::SymlinkToAFile:
            EXPECT_TRUE(fs::is_symlink(report));
            EXPECT_EQ(readFile(target), "keep me\n");
            break;
        case Planted::Fifo:
            EXPECT_TRUE(fs::is_fifo(report));
            break;
        case Planted::AnotherUsersFile:
            EXPECT_EQ(readFile(report), "keep me\n");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(FatalExceptionReport, PlantedReportTest,
                         testing::Values(Planted::SymlinkToAFile, Planted::Fifo,
                                         Planted::AnotherUsersFile),
                         [](const testing::TestParamInfo<Planted>& info) {
                             switch (info.param) {
                                 case Planted::SymlinkToAFile:
                                     return std::string("SymlinkToAFile");
                                 case Planted::Fifo:
                                     return std::string("Fifo");
                                 case Planted::AnotherUsersFile:
                                     return std::string("AnotherUsersFile");
                             }
                             // Reached only for a value outside the enumeration; the switch
                             // handles each of the three named ones.
                             return std::string();
                         });

TEST(FatalExceptionReport, ASecondRunReplacesTheFirstReport) {
    TempDir dir;
    const fs::path report = dir.path() / "STASHPAD.DBG";
    const VictimRun first = runVictim(dir.path(), "overflow", STASHPAD_CRASH_FAKE_BOX);
    EXPECT_TRUE(exitedWithOne(first.status)) << "status " << first.status;
    // Taken before the second run replaces the file. The overflow report has the exception address
    // and 64 frames, so it is the longer one.
    const auto firstSize = fs::file_size(report);

    const VictimRun second = runVictim(dir.path(), "null", STASHPAD_CRASH_FAKE_BOX);
    EXPECT_TRUE(exitedWithOne(second.status)) << "status " << second.status;
    // A smaller file shows that the old content was dropped, not appended to or merely overwritten
    // at its start; leftover lines would also fail the check below.
    EXPECT_LT(fs::file_size(report), firstSize);
    expectReport(readFile(report), second, readFunctions(dir.path()),
                 {"writeThroughNull", CHAIN, false, Ending::Terminating});
}

TEST(FatalExceptionReport, GoesWhereTheBoxSaysAfterTheDirectoryChanged) {
    TempDir dir;
    const VictimRun run = runVictim(dir.path(), "moved", STASHPAD_CRASH_FAKE_BOX);
    EXPECT_TRUE(exitedWithOne(run.status)) << "status " << run.status;
    // The box ran in the directory the victim moved to, and named the first.
    EXPECT_EQ(readFile(dir.path() / "moved" / "box.txt"), boxRecord(dir.path(), false, false));
    // The flags in the box's record were taken in "moved" before the report was written, so its
    // absence there has to be checked again after the run.
    EXPECT_FALSE(fs::exists(dir.path() / "moved" / "STASHPAD.DBG"));
    // functions.txt lies in the first directory as well, because the victim writes it before it
    // changes directory.
    expectReport(readFile(dir.path() / "STASHPAD.DBG"), run, readFunctions(dir.path()),
                 {"writeThroughNull", CHAIN, false, Ending::Terminating});
}

TEST(FatalExceptionReport, DivisionByZeroIsLeftToTheDefaultAction) {
#if !defined(__x86_64__) && !defined(__i386__)
    // On other processors the division may simply give a result, and the victim would then return
    // 4.
    GTEST_SKIP() << "integer division by zero raises SIGFPE only on x86";
#endif
    TempDir dir;
    const VictimRun run = runVictim(dir.path(), "divide", STASHPAD_CRASH_FAKE_BOX);
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGFPE)
        << "status " << run.status;
    // Neither file may exist: the handler must not have run at all for this signal.
    EXPECT_FALSE(fs::exists(dir.path() / "STASHPAD.DBG"));
    EXPECT_FALSE(fs::exists(dir.path() / "box.txt"));
}

// Never expected to run; only its address matters, as a mark that the tests can recognise after
// the handler is removed.
void sentinelHandler(int) {}

struct Disposition {
    void* handler;
    int flags;
    bool operator==(const Disposition&) const = default;
};

Disposition dispositionOf(int signal) {
    // A null new action makes sigaction a pure query. The two handler members may share storage,
    // so SA_SIGINFO decides which one is valid to read.
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    void* handler = (action.sa_flags & SA_SIGINFO) != 0
                        ? reinterpret_cast<void*>(action.sa_sigaction)
                        : reinterpret_cast<void*>(action.sa_handler);
    // Only these four flags take part in comparisons. The system may report others of its own,
    // such as SA_RESTORER on Linux.
    return {handler, action.sa_flags & (SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESTART)};
}

stack_t currentAltStack() {
    stack_t stack{};
    sigaltstack(nullptr, &stack);
    return stack;
}

TEST(FatalExceptionHandler, RemovingRestoresTheDispositionsAndTheAlternateStack) {
    // Puts a known handler and a known alternate stack in place first, so that restoring them can
    // be told apart from resetting to the defaults. What the process had before is saved and put
    // back at the end.
    struct sigaction sentinel {};
    sentinel.sa_handler = sentinelHandler;
    sigemptyset(&sentinel.sa_mask);
    struct sigaction savedSegv {};
    struct sigaction savedBus {};
    sigaction(SIGSEGV, &sentinel, &savedSegv);
    sigaction(SIGBUS, &sentinel, &savedBus);
    // Static, because the system keeps only the pointer and the memory must last as long as the
    // stack is registered.
    static char ownStack[64 * 1024];
    stack_t own{};
    own.ss_sp = ownStack;
    own.ss_size = sizeof ownStack;
    stack_t savedStack{};
    sigaltstack(&own, &savedStack);
    const Disposition sentinelDisposition = dispositionOf(SIGSEGV);
    // Signals the handler must leave alone, recorded before the install and compared both during
    // it and after the removal.
    const std::vector<int> untouched = {SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGINT};
    std::vector<Disposition> before;
    for (int signal : untouched) {
        before.push_back(dispositionOf(signal));
    }

    {
        stashpad::FatalExceptionGuard guard("/no/such/box");
        for (int signal : {SIGSEGV, SIGBUS}) {
            const Disposition installed = dispositionOf(signal);
            EXPECT_NE(installed.handler, sentinelDisposition.handler);
            // SA_ONSTACK lets the handler run when the normal stack is exhausted. SA_NODEFER lets
            // a second fault inside the handler be delivered, where a blocked SIGSEGV would kill
            // the process. The comparison is exact, so SA_RESTART must be absent.
            EXPECT_EQ(installed.flags, SA_SIGINFO | SA_ONSTACK | SA_NODEFER);
        }
        const stack_t stack = currentAltStack();
        EXPECT_EQ(stack.ss_flags & SS_DISABLE, 0);
        EXPECT_NE(stack.ss_sp, static_cast<void*>(ownStack));
        // The cast is needed because SIGSTKSZ can be a signed value and, with newer C libraries,
        // one found at run time.
        EXPECT_GE(stack.ss_size, static_cast<std::size_t>(SIGSTKSZ));
        // Installing again keeps the first install.
        stashpad::installFatalExceptionHandler("/no/such/box");
        // The same address shows that the second install did not replace the alternate stack.
        EXPECT_EQ(currentAltStack().ss_sp, stack.ss_sp);
        for (std::size_t i = 0; i < untouched.size(); ++i) {
            EXPECT_EQ(dispositionOf(untouched[i]), before[i]) << "signal " << untouched[i];
        }
    }

    // The guard has ended by now. Getting the sentinel back also shows that the second install
    // neither overwrote the saved state nor needed a removal of its own. These checks do not stop
    // the test on failure, so the clean-up below is always reached.
    EXPECT_EQ(dispositionOf(SIGSEGV), sentinelDisposition);
    EXPECT_EQ(dispositionOf(SIGBUS), sentinelDisposition);
    const stack_t restored = currentAltStack();
    EXPECT_EQ(restored.ss_sp, static_cast<void*>(ownStack));
    EXPECT_EQ(restored.ss_size, sizeof ownStack);
    EXPECT_EQ(restored.ss_flags & SS_DISABLE, 0);
    for (std::size_t i = 0; i < untouched.size(); ++i) {
        EXPECT_EQ(dispositionOf(untouched[i]), before[i]) << "signal " << untouched[i];
    }

    sigaction(SIGSEGV, &savedSegv, nullptr);
    sigaction(SIGBUS, &savedBus, nullptr);
    // A stack that was disabled before is disabled again, with its other fields cleared. Otherwise
    // the flags are set to 0, which asks sigaltstack to enable the stack, instead of passing back
    // the state it reported.
    if ((savedStack.ss_flags & SS_DISABLE) != 0) {
        savedStack.ss_sp = nullptr;
        savedStack.ss_size = 0;
        savedStack.ss_flags = SS_DISABLE;
    } else {
        savedStack.ss_flags = 0;
    }
    sigaltstack(&savedStack, nullptr);
}

TEST(FatalExceptionHandler, FindsTheBoxProgramBesideTheRunningExecutable) {
    // The expected directory is made canonical, so the path returned must be free of symbolic
    // links. Only the path is compared; the box program need not exist there.
    EXPECT_EQ(fs::path(stashpad::crashBoxBesideExecutable()),
              fs::canonical(STASHPAD_CRASH_TESTS_DIR) / "stashpad-crash-box");
}

}  // namespace
