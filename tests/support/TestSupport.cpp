/*
 * Helpers for the test executables: shell commands run through popen with standard error merged,
 * temporary folders removed through that same shell, whole-file reading and writing, Python
 * scripts run from text, a body run on a thread with a chosen stack, a spawned program watched
 * line by line, the process's read count from /proc, and a guard that keeps fs.protected_symlinks
 * on while any test process holds it. Paths put into shell commands go through quote first.
 * ProtectedSymlinks instances in separate processes coordinate only through a lock file and a
 * marker file under /tmp.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <exception>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {
// Single-quotes text for the shell; each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}
}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X's.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kestrin-test-XXXXXX";
    // mkdtemp writes the name into its argument, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    _path = buf.data();
}

// Removal goes through the shell, and its status is ignored; quote keeps a path with spaces or
// quotes as one argument.
TempDir::~TempDir() { run("rm -rf " + quote(_path)); }

int run(const std::string& command, std::string* output) {
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return -1;
    char chunk[4096];
    size_t n;
    // The pipe is drained even when no output is wanted, so the command never blocks writing to a
    // pipe nobody reads before pclose waits for it.
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        if (output) output->append(chunk, n);
    int status = pclose(pipe);
    // A command ended by a signal, or a failed pclose, gives -1, the same as a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTool(const std::string& program) {
    // command -v exits 0 only when it finds the program, and its printed path is discarded.
    return run("command -v " + quote(program) + " >/dev/null") == 0;
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, because the failed stream yields no
    // characters.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 matches only at the start; an empty prefix matches every line, and
        // getline has already dropped the newline.
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

int runPython(const std::string& script, const std::vector<std::string>& args, std::string* output) {
    // The script lives in a folder removed when this returns, which is after run has waited for
    // the interpreter.
    TempDir dir;
    std::string file = dir.file("script.py");
    writeFile(file, script);
    // The system interpreter starts far faster than a version-manager shim; the standard
    // library the scripts use is in either.
    static const bool system_python = access("/usr/bin/python3", X_OK) == 0;
    // system_python is a function-local static, so the check runs once per process, on the first
    // call.
    std::string command = std::string(system_python ? "/usr/bin/python3 " : "python3 ") + quote(file);
    for (const auto& a : args) command += " " + quote(a);
    return run(command, output);
}

void runOnStack(std::size_t stackBytes, const std::function<void()>& body) {
    struct Job {
        const std::function<void()>* body;
        std::exception_ptr failure;
    } job{&body, nullptr};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) throw std::runtime_error("pthread_attr_init failed");
    if (pthread_attr_setstacksize(&attributes, stackBytes) != 0) {
        pthread_attr_destroy(&attributes);
        throw std::runtime_error("pthread_attr_setstacksize failed");
    }
    // A captureless lambda converts to the plain function pointer pthread_create needs; no
    // exception may leave the thread, so it is stored in job and thrown again after the join.
    auto run = [](void* data) -> void* {
        Job* job = static_cast<Job*>(data);
        try {
            (*job->body)();
        } catch (...) {
            job->failure = std::current_exception();
        }
        return nullptr;
    };
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, run, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) throw std::runtime_error("pthread_create failed");
    // The join must come before job.failure is read, and job lives on this stack until then.
    pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
}

Watched runWatching(const std::string& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment,
                    const std::function<void(const std::string& line, pid_t child)>& onLine, int ignoredSignal) {
    Watched result;
    std::vector<std::string> env;
    // An inherited entry is dropped when one of the given entries has the same text up to and
    // including its '='; for example PATH=/x removes PATH=/usr/bin, and the given entries are
    // appended after.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& own : environment)
            replaced = replaced || entry.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<std::string> args = arguments;
    args.insert(args.begin(), program);
    std::vector<char*> envp, argv;
    // These pointers point into env and args, so neither vector may change until posix_spawn has
    // copied them.
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int ends[2];
    if (::pipe(ends) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error both go to the pipe's write end, and then the child closes both
    // original ends.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    // An ignored signal stays ignored across the start of a program.
    struct sigaction ignore, before;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    // The signal is ignored in this process only for the moment of the spawn, then put back as it
    // was.
    if (ignoredSignal != 0) ::sigaction(ignoredSignal, &ignore, &before);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    if (ignoredSignal != 0) ::sigaction(ignoredSignal, &before, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::FILE* in = spawned == 0 ? ::fdopen(ends[0], "r") : nullptr;
    if (in == nullptr) {
        ::close(ends[0]);
        // When fdopen fails, the child is still reaped so that it does not linger.
        if (spawned == 0) ::waitpid(child, nullptr, 0);
        return result;
    }
    char* line = nullptr;
    std::size_t capacity = 0;
    // Each line keeps its newline, and onLine gets the child's id, for example so it can signal
    // the child in the middle of a run.
    while (::getline(&line, &capacity, in) > 0) {
        result.output += line;
        onLine(line, child);
    }
    std::free(line);
    std::fclose(in);
    int status = 0;
    ::waitpid(child, &status, 0);
    // exit stays -1 for a program killed by a signal, and signal stays 0 for one that exited.
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

std::string readText(const std::string& path) {
    const std::vector<unsigned char> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    // The file holds key and value pairs such as "rchar: 1234"; the loop stops at the first pair
    // that does not parse.
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

namespace {
const char kSymlinkSetting[] = "/proc/sys/fs/protected_symlinks";
const char kSymlinkLock[] = "/tmp/kestrin-tests-protected-symlinks.lock";
// Beside the lock: present while the setting is on because a test turned it on.
const char kSymlinkChanged[] = "/tmp/kestrin-tests-protected-symlinks.changed";

std::string symlinkSetting() {
    std::ifstream in(kSymlinkSetting);
    std::string value;
    std::getline(in, value);
    return value;
}

bool setSymlinkSetting(const char* value) {
    std::ofstream out(kSymlinkSetting);
    out << value << '\n';
    out.flush();
    // This is false when the file could not be opened or written, for example without root.
    return static_cast<bool>(out);
}
}  // namespace

ProtectedSymlinks::ProtectedSymlinks() {
    // O_NOFOLLOW refuses a symlink planted at the lock's path, and every instance shares this one
    // file.
    _lock = ::open(kSymlinkLock, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (_lock < 0 || ::flock(_lock, LOCK_SH) != 0) return;
    const std::string value = symlinkSetting();
    // Only the instance that turned 0 into 1 leaves the marker, which tells some later destructor
    // to turn the setting back off.
    if (value == "0" && setSymlinkSetting("1")) {
        const int marker = ::open(kSymlinkChanged, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (marker >= 0) ::close(marker);
    }
    on = symlinkSetting() == "1";
}

ProtectedSymlinks::~ProtectedSymlinks() {
    // The non-blocking exclusive lock fails while any other process still holds its shared lock,
    // and unlink succeeds only once, so at most one ending instance writes the 0 back.
    if (_lock < 0) return;
    // Taking the lock alone gives up the shared one first: of two ending at once, one gets it.
    if (::flock(_lock, LOCK_EX | LOCK_NB) == 0 && ::unlink(kSymlinkChanged) == 0) setSymlinkSetting("0");
    ::close(_lock);
}

}  // namespace testsupport
