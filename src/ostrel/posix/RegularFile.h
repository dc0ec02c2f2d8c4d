#pragma once
// Opening a file someone names for reading, with one look-up of its name: what is checked
// is the very file read, whatever happens to the name meanwhile.
#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace Ostrel {

// A file opened by OpenRegularFile.
struct DWFRegularFile {
    int hFile = -1;             // open for reading (close-on-exec), or -1
    struct stat oInfo {};       // what hFile reads
    bool bNotRegular = false;   // the name leads to no regular file: it was never opened for reading
    std::string zReason;        // why hFile is -1
};

// Opens zPath for reading when it leads to a regular file. The name is looked up once
// (O_PATH: a device or FIFO is never opened, so it is neither acted on nor waited for),
// the file it leads to is checked, and that same file is then opened for reading through
// its descriptor, never through the name again. The caller closes hFile.
DWFRegularFile OpenRegularFile(const std::string& zPath);

// Reads hFile from where it stands to its end into rBytes, up to nMaxBytes: 0, EFBIG when it
// holds more (rBytes then has more than nMaxBytes), or the error of a read (rBytes holds what
// came before it).
int ReadToEnd(int hFile, std::size_t nMaxBytes, std::string& rBytes);

// What a file of this mode is, for messages: "a FIFO (named pipe)", "a folder", ...
const char* FileKind(mode_t nMode);

}  // namespace Ostrel
