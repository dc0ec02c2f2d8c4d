/*
 * Opens a user-named path in two steps: an O_PATH look-up that neither reads nor blocks, checked
 * with fstat, then a read-only reopen through /proc/self/fd, so the name is never resolved twice.
 * The reopened descriptor's device and inode must match the first stat, or the open is refused.
 * Each failure returns fd as -1 with reason set; the O_PATH descriptor is closed on every return
 * once it exists. fileKind turns a mode into words for messages.
 */
#include "platform/jtk/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace jtk {

RegularFile openRegularFile(const std::string& path) {
    RegularFile file;
    const int found = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (found < 0) {
        file.reason = std::strerror(errno);
        return file;
    }
    // Closes the O_PATH descriptor on every return below, success included; the caller only ever
    // receives the second descriptor.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{found};
    if (::fstat(found, &file.info) != 0) {
        file.reason = std::strerror(errno);
        return file;
    }
    if (!S_ISREG(file.info.st_mode)) {
        file.notRegular = true;
        file.reason = "it is not a regular file";
        return file;
    }
    // Opened again through the descriptor: the kernel reaches the file it holds, and the
    // read permission is checked on that file.
    const std::string held = "/proc/self/fd/" + std::to_string(found);
    const int fd = ::open(held.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Without /proc the file cannot be reached through its descriptor.
        file.reason = errno == ENOENT ? "it cannot be opened through " + held + " (is /proc mounted?)"
                                      : std::string(std::strerror(errno));
        return file;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        file.reason = std::strerror(errno);
        ::close(fd);
        return file;
    }
    // Equal device and inode show that the reopened descriptor reaches the very file that passed
    // the regular-file check.
    if (opened.st_dev != file.info.st_dev || opened.st_ino != file.info.st_ino) {
        ::close(fd);
        file.reason = "the file changed while it was opened";
        return file;
    }
    // info now describes fd itself, the descriptor the caller will read.
    file.info = opened;
    file.fd = fd;
    return file;
}

const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(mode)) return "a socket";
    // Any mode not matched above, a regular file or a symbolic link among them, falls through to
    // this text.
    return "not a regular file";
}

}  // namespace jtk
