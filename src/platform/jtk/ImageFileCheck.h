#pragma once
// A check that reading an image file's pixels asks at a bounded interval: a large image
// (up to a gigabyte) takes seconds to read, and the program reading it may want to stop.
#include <cstddef>

namespace jtk {

// Pixels read between two calls of the check.
constexpr std::size_t kImageReadCheckBytes = std::size_t{4} << 20;

// Answers false to stop the read in progress.
typedef bool (*ImageReadCheck)();

// Sets the check (null clears it) that readImageFile calls after every
// kImageReadCheckBytes of pixels; a read the check stopped fails as Unreadable,
// with "the read was stopped" as its reason. One check per process.
void setImageReadCheck(ImageReadCheck check);

}  // namespace jtk
