#pragma once
// What the program reading image files may watch: a check that reading an image file's
// pixels asks at a bounded interval (a large image, up to a gigabyte, takes seconds to
// read, and the program may want to stop), and why the last read failed.
#include <cstddef>
#include <cstdint>
#include <string>

namespace jtk {

// Pixels read between two calls of the check.
constexpr std::size_t kImageReadCheckBytes = std::size_t{4} << 20;

// Answers false to stop the read in progress.
typedef bool (*ImageReadCheck)();

// Sets the check (null clears it) that readImageFile calls after every
// kImageReadCheckBytes of pixels; a read the check stopped fails as Unreadable,
// with "the read was stopped" as its reason. One check per process.
void setImageReadCheck(ImageReadCheck check);

// Why the last read of an image file failed, as the reader found it on the file it
// opened: a caller explaining the failure never opens the name again (it may lead
// elsewhere by now).
struct ImageFileFailure {
    std::string path;      // the name the failed read was asked for; empty after a good read
    bool noImage = false;  // the file was read and holds no image taken; else it could not be read
    std::string reason;    // the reader's reason
};
const ImageFileFailure& lastImageFileFailure();

// The file a name led to, as the reader found it through the descriptor it opened: its
// device and inode tell one file reached by two names (hard or symbolic links, the same
// name twice) from two files.
struct ImageFileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t bytes = 0;  // its size
};

// The reading program's memory of the image files it has read: readImageFile asks it once
// a name led to a regular file no larger than the largest image, before it reads any byte
// of the file, so that a file is read once however many names lead to it.
class ImageFileMemory {
public:
    enum class Recall {
        New,     // not read before: read it
        Known,   // the program holds what it does with this file: nothing is read, and
                 // readImageFile answers ImageFileResult::Known
        Failed,  // an earlier read of it failed as `failure` says (noImage, reason): nothing
                 // is read, and readImageFile answers that failure again
    };
    virtual Recall recall(const ImageFileId& file, ImageFileFailure& failure) = 0;

protected:
    ~ImageFileMemory() = default;
};

// Sets the memory readImageFile asks (null clears it: every read reads). One per process.
void setImageFileMemory(ImageFileMemory* memory);

// A file name as a message shows it: as it is when it is well-formed UTF-8; else escaped
// as a terminal line shows text (Ostrel::TerminalText: a byte that is no part of UTF-8
// as \xNN), so that the message stays UTF-8 and names the file by its own bytes.
std::string imageFileNameText(const std::string& name);

}  // namespace jtk
