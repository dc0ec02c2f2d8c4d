#pragma once
// Helpers shared by the test executables.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh private folder under the temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// Runs a shell command; returns its exit status and puts its standard output
// (and standard error, merged) into output when given.
int run(const std::string& command, std::string* output = nullptr);

// True when the named program is on the PATH.
bool haveTool(const std::string& program);

// Whole-file helpers.
std::vector<unsigned char> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes);
void writeFile(const std::string& path, const std::string& text);
// The whole file as text ("" when it cannot be read).
std::string readText(const std::string& path);

// Bytes this process has read through system calls so far; -1 when the system does not tell.
long long bytesRead();

// The lines of text that start with prefix, in order.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix);

// Runs python3 on a script given as text, with the arguments appended; returns the exit status.
int runPython(const std::string& script, const std::vector<std::string>& args,
              std::string* output = nullptr);

// How a program watched line by line ended.
struct Watched {
    int exit = -1;
    int signal = 0;  // the signal that ended it, if one did
    std::string output;
};

// Runs program with arguments, its standard output and error on one pipe, in this process's
// environment with the entries of environment (NAME=value) put in place of those of the same
// name; onLine sees each line as it comes, with the program's process id. With ignoredSignal
// the program starts with that signal ignored, as nohup or a shell's background job leaves it.
Watched runWatching(const std::string& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment,
                    const std::function<void(const std::string& line, pid_t child)>& onLine,
                    int ignoredSignal = 0);

// A stack that nested calls per level of a few thousand levels overflow in every build (with
// or without sanitizers), while a walk with a list of its own runs in it with room to spare.
constexpr std::size_t kSmallStack = 256 * 1024;

// Runs body on a thread of its own with a stack of stackBytes and waits for it; an exception
// the body throws is thrown again here. A depth test run this way fails (the process stops)
// when the code under test recurses per level, whatever the main thread's stack is.
void runOnStack(std::size_t stackBytes, const std::function<void()>& body);

// Keeps fs.protected_symlinks at 1 while it lives, turning it on where it was off. Tests of
// every executable that need it run at the same time, so it goes back off only when the last
// of them ends: each holds a shared lock on one file, and the one that can then take the lock
// alone puts back what the first found. on is false where the setting is not 1 and cannot be
// set (not root, no /proc/sys).
class ProtectedSymlinks {
public:
    ProtectedSymlinks();
    ~ProtectedSymlinks();
    ProtectedSymlinks(const ProtectedSymlinks&) = delete;
    ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;
    bool on = false;

private:
    int _lock = -1;
};

}  // namespace testsupport
