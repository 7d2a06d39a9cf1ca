// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/crash/fatal_exception.h"

#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "crash/crash_report.h"

#ifndef STASHPAD_VERSION_TEXT
#define STASHPAD_VERSION_TEXT "3.3"
#endif

extern char** environ;

namespace stashpad {
namespace {

constexpr int MAX_FRAMES = 64;
constexpr std::size_t ALT_STACK_SIZE = 256 * 1024;
// A module name as the report shows it: a file name, at most 259 bytes.
constexpr std::size_t MODULE_NAME_CAPACITY = 260;
constexpr std::size_t MAX_SEGMENTS = 1024;
constexpr std::size_t NAME_POOL_SIZE = 16 * 1024;

// Set by the first fault and never cleared: a fault while reporting ends the
// process at once.
volatile sig_atomic_t reportInProgress = 0;

// Everything the handler needs that it cannot safely compute itself.
bool installed = false;
char boxProgram[PATH_MAX];
char* boxArguments[3];
char currentDirectory[PATH_MAX];
char reportPath[PATH_MAX + 16];
char boxMessage[PATH_MAX + 80];
// The directory the report goes into, the one the box names; -1 when it
// could not be opened, and the report then goes into the current directory.
int reportDirectory = -1;
char programName[NAME_MAX + 1];
std::uintptr_t codeBase = 0;
long zoneOffset = 0;

// The loaded segments of the modules mapped at install (the program and the
// libraries it was linked with, which stay until the process ends), each with
// the offset of its module's name in namePool. Looking an address up here
// takes no lock: dladdr waits for the loader's lock, which another thread
// inside dlopen may hold for ever.
struct Segment {
    std::uintptr_t begin;
    std::uintptr_t end;
    std::size_t name;
};
Segment segments[MAX_SEGMENTS];
std::size_t segmentCount = 0;
char namePool[NAME_POOL_SIZE];
std::size_t namePoolUsed = 0;

struct sigaction previousSegv;
struct sigaction previousBus;
stack_t previousStack;
void* altStackMapping = nullptr;
std::size_t altStackMappingSize = 0;

void copyBounded(char* destination, std::size_t capacity, const char* source) {
    std::size_t length = 0;
    while (source[length] != '\0' && length + 1 < capacity) {
        destination[length] = source[length];
        ++length;
    }
    destination[length] = '\0';
}

std::size_t textLength(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

const char* baseName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/') {
            name = p + 1;
        }
    }
    return name;
}

void writeAll(const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Writes one report line with a single write(2), so that it is in the file
// before the next step can fault.
void send(const CrashReportLine& line) {
    writeAll(line.data(), line.size());
}

// Reads a word of a frame record. Not instrumented: the address comes from a
// chain that may be broken, and a bad one must fault into the handler
// rather than into a sanitizer report.
__attribute__((noinline, no_sanitize("address", "undefined"))) std::uintptr_t readWord(
    std::uintptr_t address) {
    return *reinterpret_cast<const volatile std::uintptr_t*>(address);
}

using ModuleName = char[MODULE_NAME_CAPACITY];

// Reads /proc/self/maps one byte at a time and keeps of each line what the
// lookup needs: the address range, whether it is executable, and the file
// name of its path (the part after the last '/'), however long the path.
class MapsLine {
public:
    // Takes the next byte; true when it ended a line.
    bool feed(char c) {
        if (c == '\n') {
            return true;
        }
        switch (field_) {
            case Field::Begin:
                if (c == '-') {
                    field_ = Field::End;
                } else {
                    begin_ = begin_ * 16 + hexValue(c);
                }
                break;
            case Field::End:
                if (c == ' ') {
                    field_ = Field::Permissions;
                } else {
                    end_ = end_ * 16 + hexValue(c);
                }
                break;
            case Field::Permissions:
                if (c == ' ') {
                    field_ = Field::Offset;
                } else if (permission_++ == 2) {
                    executable_ = c == 'x';
                }
                break;
            case Field::Offset:
            case Field::Device:
            case Field::Inode:
                if (c == ' ') {
                    field_ = static_cast<Field>(static_cast<int>(field_) + 1);
                }
                break;
            case Field::BeforePath:
                if (c == ' ') {
                    break;
                }
                field_ = Field::Path;
                isFile_ = c == '/';
                [[fallthrough]];
            case Field::Path:
                if (c == '/') {
                    nameLength_ = 0;
                } else if (nameLength_ < sizeof name_) {
                    name_[nameLength_++] = c;
                }
                break;
        }
        return false;
    }

    bool holds(std::uintptr_t address) const { return begin_ <= address && address < end_; }

    // The file name of an executable mapping of a file; false for any other
    // mapping (data, the stack, anonymous memory).
    bool moduleName(ModuleName& out) const {
        std::size_t length = nameLength_;
        if (!executable_ || !isFile_ || length == 0 || length == sizeof name_) {
            return false;
        }
        // A file removed since it was mapped keeps its name.
        if (length > DELETED_LENGTH &&
            std::memcmp(name_ + length - DELETED_LENGTH, DELETED, DELETED_LENGTH) == 0) {
            length -= DELETED_LENGTH;
        }
        length = std::min(length, sizeof out - 1);
        std::memcpy(out, name_, length);
        out[length] = '\0';
        return true;
    }

private:
    enum class Field { Begin, End, Permissions, Offset, Device, Inode, BeforePath, Path };
    static constexpr char DELETED[] = " (deleted)";
    static constexpr std::size_t DELETED_LENGTH = sizeof DELETED - 1;

    static std::uintptr_t hexValue(char c) {
        if (c >= '0' && c <= '9') {
            return static_cast<std::uintptr_t>(c - '0');
        }
        if (c >= 'a' && c <= 'f') {
            return static_cast<std::uintptr_t>(c - 'a') + 10;
        }
        return 0;
    }

    Field field_ = Field::Begin;
    std::uintptr_t begin_ = 0;
    std::uintptr_t end_ = 0;
    int permission_ = 0;
    bool executable_ = false;
    bool isFile_ = false;
    // Room for the longest file name followed by " (deleted)", and one byte
    // more, which only a name cut short fills.
    char name_[NAME_MAX + DELETED_LENGTH + 1];
    std::size_t nameLength_ = 0;
};

// A module loaded after install (a plugin, a library whose constructor is
// running) is not in the table: the mapping that holds the address, as the
// kernel lists it at the fault, names its file. The kernel's list needs no
// lock of this process, and open and read are safe in a signal handler.
bool mappedModuleOf(std::uintptr_t address, ModuleName& name) {
    int maps = -1;
    do {
        maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    } while (maps < 0 && errno == EINTR);
    if (maps < 0) {
        return false;
    }
    bool found = false;
    bool done = false;
    MapsLine line;
    char chunk[4096];
    while (!done) {
        const ssize_t count = ::read(maps, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        for (ssize_t i = 0; i < count && !done; ++i) {
            if (!line.feed(chunk[i])) {
                continue;
            }
            if (line.holds(address)) {
                // Mappings do not overlap: this one decides.
                found = line.moduleName(name);
                done = true;
            }
            line = MapsLine();
        }
    }
    ::close(maps);
    return found;
}

// The file name of the module holding address; false when no module holds it.
bool moduleOf(std::uintptr_t address, ModuleName& name) {
    for (std::size_t i = 0; i < segmentCount; ++i) {
        if (segments[i].begin <= address && address < segments[i].end) {
            copyBounded(name, sizeof name, namePool + segments[i].name);
            return true;
        }
    }
    return mappedModuleOf(address, name);
}

// "0001:<offset from the code base>    <module>"; false when the module is unknown.
bool writeAddressLine(std::uintptr_t address) {
    ModuleName module;
    const bool known = moduleOf(address, module);
    send(
        crashAddressLine(static_cast<std::uint32_t>(address - codeBase), known ? module : nullptr));
    return known;
}

// Follows the saved frame pointers: each frame record holds the caller's
// frame pointer and, right after it, the return address.
void writeCallChain(std::uintptr_t frame) {
    for (int count = 0; count < MAX_FRAMES; ++count) {
        if (frame == 0 || frame % alignof(std::uintptr_t) != 0) {
            return;
        }
        const std::uintptr_t next = readWord(frame);
        const std::uintptr_t returnAddress = readWord(frame + sizeof(std::uintptr_t));
        // Minus 2 lands inside the call instruction rather than after it.
        if (!writeAddressLine(returnAddress - 2)) {
            return;
        }
        if (next <= frame) {
            return;
        }
        frame = next;
    }
}

struct FaultRegisters {
    std::uintptr_t instruction = 0;
    std::uintptr_t frame = 0;
    bool known = false;
};

FaultRegisters registersOf(const void* context) {
    FaultRegisters registers;
    if (context == nullptr) {
        return registers;
    }
    const auto* user = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    registers.instruction = static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
    registers.frame = static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_RBP]);
    registers.known = true;
#elif defined(__aarch64__)
    registers.instruction = static_cast<std::uintptr_t>(user->uc_mcontext.pc);
    registers.frame = static_cast<std::uintptr_t>(user->uc_mcontext.regs[29]);
    registers.known = true;
#else
    static_cast<void>(user);
#endif
    return registers;
}

// The report's full path and the box's text, taken at install: getcwd is not
// safe in the handler.
void prepareReportPath() {
    reportPath[0] = '\0';
    boxMessage[0] = '\0';
    if (::getcwd(currentDirectory, sizeof currentDirectory) != nullptr) {
        reportDirectory = ::open(currentDirectory, O_PATH | O_DIRECTORY | O_CLOEXEC);
        std::size_t length = textLength(currentDirectory);
        std::memcpy(reportPath, currentDirectory, length);
        if (length == 0 || reportPath[length - 1] != '/') {
            reportPath[length++] = '/';
        }
        copyBounded(reportPath + length, sizeof reportPath - length, CRASH_REPORT_FILE);
    }
    const std::size_t prefix = textLength(CRASH_BOX_TEXT);
    std::memcpy(boxMessage, CRASH_BOX_TEXT, prefix);
    copyBounded(boxMessage + prefix, sizeof boxMessage - prefix, reportPath);
}

// _Fork skips the fork handlers, which could wait on a lock (malloc's, say)
// the faulting code holds.
pid_t forkForBox() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return ::_Fork();
#else
    return ::fork();
#endif
}

// Starts the box helper and waits until it ends, that is until the user
// dismissed the box.
void showBox() {
    if (boxProgram[0] == '\0') {
        return;
    }
    const pid_t child = forkForBox();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);  // NOLINT(concurrency-mt-unsafe): one thread
        ::execve(boxProgram, boxArguments, environ);
        ::_exit(127);
    }
    if (child < 0) {
        return;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Makes standard error the report file; when it cannot be created the report
// goes to whatever standard error was. Only a regular file of the user's own
// is written: a symlink planted under the report's name is not followed, and a
// FIFO or device there is neither waited on nor written.
void redirectStandardError() {
    const int file = ::openat(reportDirectory >= 0 ? reportDirectory : AT_FDCWD, CRASH_REPORT_FILE,
                              O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (file < 0) {
        return;
    }
    struct stat st {};
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::ftruncate(file, 0) != 0) {
        ::close(file);
        return;
    }
    if (file != STDERR_FILENO) {
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
}

void writeReport(const void* context) {
    char timestamp[CRASH_TIMESTAMP_LENGTH + 1];
    formatCrashTimestamp(static_cast<std::int64_t>(::time(nullptr)), zoneOffset, timestamp);
    send(crashHeadingLine(STASHPAD_VERSION_TEXT, timestamp));
    send(crashStackHeadingLine());

    const FaultRegisters registers = registersOf(context);
    if (!registers.known) {
        send(crashStackUnavailableLine());
    } else {
        writeAddressLine(registers.instruction);
        if (registers.frame == 0) {
            send(crashStackUnavailableLine());
        } else {
            writeCallChain(registers.frame);
        }
    }
    send(crashTerminatingLine());
}

void onAccessViolation(int, siginfo_t*, void* context) {
    if (reportInProgress != 0) {
        ::_exit(1);
    }
    reportInProgress = 1;
    showBox();
    redirectStandardError();
    writeReport(context);
    ::_exit(1);
}

// Keeps name in namePool; returns its offset, or NAME_POOL_SIZE when full.
std::size_t keepName(const char* name) {
    const std::size_t size = std::min(textLength(name), MODULE_NAME_CAPACITY - 1) + 1;
    if (size > NAME_POOL_SIZE - namePoolUsed) {
        return NAME_POOL_SIZE;
    }
    const std::size_t offset = namePoolUsed;
    copyBounded(namePool + offset, size, name);
    namePoolUsed += size;
    return offset;
}

// Adds the loaded segments of one module to the table. The module that holds
// this code is the program: its name is the executable's and its lowest page
// is the code base, the offsets' origin.
int addModule(dl_phdr_info* info, std::size_t, void* ownCode) {
    const auto own = reinterpret_cast<std::uintptr_t>(ownCode);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    bool isProgram = false;
    std::uintptr_t lowest = UINTPTR_MAX;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) {
            continue;
        }
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        isProgram = isProgram || (begin <= own && own < begin + header.p_memsz);
        lowest = std::min(lowest, info->dlpi_addr + (header.p_vaddr & ~(page - 1)));
    }
    if (isProgram) {
        codeBase = lowest;
    }
    const char* name = isProgram && programName[0] != '\0' ? programName
                       : info->dlpi_name != nullptr        ? baseName(info->dlpi_name)
                                                           : "";
    // A module without a name, or one the table has no room for, is looked
    // up in the kernel's list of mappings instead.
    if (name[0] == '\0') {
        return 0;
    }
    const std::size_t nameOffset = keepName(name);
    if (nameOffset == NAME_POOL_SIZE) {
        return 0;
    }
    for (ElfW(Half) i = 0; i < info->dlpi_phnum && segmentCount < MAX_SEGMENTS; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && header.p_memsz > 0) {
            const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
            segments[segmentCount++] = {begin, begin + header.p_memsz, nameOffset};
        }
    }
    return 0;
}

void captureModules() {
    char executable[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length > 0) {
        executable[length] = '\0';
        copyBounded(programName, sizeof programName, baseName(executable));
    } else {
        copyBounded(programName, sizeof programName, program_invocation_short_name);
    }
    codeBase = 0;
    segmentCount = 0;
    namePoolUsed = 0;
    ::dl_iterate_phdr(addModule, reinterpret_cast<void*>(&installFatalExceptionHandler));
}

// The offset of local time from UTC now; the handler cannot call localtime_r.
void captureZoneOffset() {
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) != nullptr) {
        zoneOffset = local.tm_gmtoff;
    }
}

void createAltStack() {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t size = std::max<std::size_t>(ALT_STACK_SIZE, SIGSTKSZ);
    size = (size + page - 1) / page * page;
    void* mapping = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        return;
    }
    // The lowest page stays inaccessible, so an overflow of this stack faults.
    ::mprotect(mapping, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, &previousStack) != 0) {
        ::munmap(mapping, size + page);
        return;
    }
    altStackMapping = mapping;
    altStackMappingSize = size + page;
}

}  // namespace

void installFatalExceptionHandler(const char* boxProgramPath) {
    if (installed) {
        return;
    }
    boxProgram[0] = '\0';
    if (boxProgramPath != nullptr && textLength(boxProgramPath) < sizeof boxProgram) {
        copyBounded(boxProgram, sizeof boxProgram, boxProgramPath);
    }
    boxArguments[0] = boxProgram;
    boxArguments[1] = boxMessage;
    boxArguments[2] = nullptr;
    captureModules();
    prepareReportPath();
    captureZoneOffset();
    createAltStack();

    struct sigaction action {};
    action.sa_sigaction = onAccessViolation;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigaction(SIGSEGV, &action, &previousSegv);
    sigaction(SIGBUS, &action, &previousBus);
    installed = true;
}

void removeFatalExceptionHandler() {
    if (!installed) {
        return;
    }
    sigaction(SIGSEGV, &previousSegv, nullptr);
    sigaction(SIGBUS, &previousBus, nullptr);
    if (altStackMapping != nullptr) {
        stack_t restore = previousStack;
        if ((restore.ss_flags & SS_DISABLE) != 0) {
            restore.ss_sp = nullptr;
            restore.ss_size = 0;
            restore.ss_flags = SS_DISABLE;
        } else {
            restore.ss_flags = 0;
        }
        ::sigaltstack(&restore, nullptr);
        ::munmap(altStackMapping, altStackMappingSize);
        altStackMapping = nullptr;
        altStackMappingSize = 0;
    }
    if (reportDirectory >= 0) {
        ::close(reportDirectory);
        reportDirectory = -1;
    }
    installed = false;
}

std::string crashBoxBesideExecutable() {
    char executable[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(executable, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + "stashpad-crash-box";
}

}  // namespace stashpad
