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

// Reads up to nBytes into pBuffer, fewer only at the file's end: 0 (rGot says how many), or
// the error of a read (rGot holds what came before it).
int ReadFully(int hFile, void* pBuffer, std::size_t nBytes, std::size_t& rGot);

// Whether hFile gives any byte past where it stands, found by one read of a few bytes (some
// kernel files refuse reads shorter than 8 bytes): 0 with rMore set, or the error of the read.
int ReadsMore(int hFile, bool& rMore);

// Reads hFile from where it stands to its end into rBytes, up to nMaxBytes: 0, EFBIG when it
// holds more (rBytes then holds nMaxBytes: no more is ever kept, and only ReadsMore's few bytes
// are read past them), or the error of a read (rBytes holds what came before it).
int ReadToEnd(int hFile, std::size_t nMaxBytes, std::string& rBytes);

// Reads the nSize bytes that hFile's status gave as its size, from its start, into rBytes, and
// no more: 0 when the file held exactly those; EFBIG when it gives more (it grew after its size
// was taken, or it is a kernel file whose size, often 0, says nothing of what it gives); ENODATA
// when it ended before them (it shrank); or the error of a read.
int ReadSized(int hFile, std::size_t nSize, std::string& rBytes);

// What a file of this mode is, for messages: "a FIFO (named pipe)", "a folder", ...
const char* FileKind(mode_t nMode);

}  // namespace Ostrel
