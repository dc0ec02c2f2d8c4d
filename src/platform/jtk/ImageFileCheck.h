#pragma once
// What the program reading image files may watch: a check that reading an image file's
// pixels asks at a bounded interval (a large image, up to a gigabyte, takes seconds to
// read, and the program may want to stop), and why the last read failed.
#include <cstddef>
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

}  // namespace jtk
