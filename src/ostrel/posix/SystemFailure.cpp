/*
 * Keeps one failure record per thread, so recording on one thread never overwrites another's.
 * RecordSystemFailure and RecordSystemRefusal fill the record, LastSystemFailure and
 * SystemFailureText read it back, and ClearSystemFailure resets it.
 */
#include "ostrel/posix/SystemFailure.h"

#include <cstring>

namespace Ostrel {

namespace {

thread_local DWFSystemFailure tFailure = {std::string(), "", 0, std::string()};

}  // namespace

void RecordSystemFailure(const std::string& zPath, const char* zAction, int nError) noexcept {
    // Copying the path may allocate. On failure the path is emptied so the function keeps its
    // noexcept promise.
    try {
        tFailure.zPath = zPath;
    } catch (...) {
        tFailure.zPath.clear();
    }
    // Only the pointer is kept, so zAction must outlive the record, as a string literal does.
    tFailure.zAction = zAction;
    tFailure.nError = nError;
    tFailure.zText.clear();
}

void RecordSystemRefusal(const std::string& zPath, const std::string& zText, int nError) noexcept {
    // Must come first, because RecordSystemFailure empties zText.
    RecordSystemFailure(zPath, "write", nError);
    try {
        tFailure.zText = zText;
    } catch (...) {
        tFailure.zText.clear();
    }
}

const DWFSystemFailure& LastSystemFailure() noexcept { return tFailure; }

void ClearSystemFailure() noexcept {
    tFailure.zPath.clear();
    tFailure.zAction = "";
    tFailure.nError = 0;
    tFailure.zText.clear();
}

std::string SystemFailureText() {
    if (tFailure.nError == 0) {
        return std::string();
    }
    if (!tFailure.zText.empty()) {
        return tFailure.zText;
    }
    // For example, action "write" and path "/tmp/out" give "cannot write '/tmp/out': " followed by
    // strerror's text for the errno.
    return std::string("cannot ") + tFailure.zAction + " '" + tFailure.zPath + "': " + std::strerror(tFailure.nError);
}

}  // namespace Ostrel
