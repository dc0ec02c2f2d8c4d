#pragma once
// Opening a file the user names for reading, with one look-up of its name: what is
// checked is the very file read, whatever happens to the name meanwhile.
#include <sys/stat.h>

#include <string>

namespace jtk {

// A file opened by openRegularFile.
struct RegularFile {
    int fd = -1;              // open for reading (close-on-exec), or -1
    struct stat info {};      // what fd reads
    bool notRegular = false;  // the name leads to no regular file: it was never opened for reading
    std::string reason;       // why fd is -1
};

// Opens path for reading when it leads to a regular file. The name is looked up once
// (O_PATH: a device or FIFO is never opened, so it is neither acted on nor waited for),
// the file it leads to is checked, and that same file is then opened for reading through
// its descriptor, never through the name again. The caller closes fd.
RegularFile openRegularFile(const std::string& path);

// What a file of this mode is, for messages: "a FIFO (named pipe)", "a folder", ...
const char* fileKind(mode_t mode);

}  // namespace jtk
