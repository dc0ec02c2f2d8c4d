#include "ostrel/posix/SystemFailure.h"

#include <cstring>

namespace Ostrel {

namespace {

thread_local DWFSystemFailure tFailure = {std::string(), "", 0};

}  // namespace

void RecordSystemFailure(const std::string& zPath, const char* zAction, int nError) noexcept {
    try {
        tFailure.zPath = zPath;
    } catch (...) {
        tFailure.zPath.clear();
    }
    tFailure.zAction = zAction;
    tFailure.nError = nError;
}

const DWFSystemFailure& LastSystemFailure() noexcept { return tFailure; }

void ClearSystemFailure() noexcept {
    tFailure.zPath.clear();
    tFailure.zAction = "";
    tFailure.nError = 0;
}

std::string SystemFailureText() {
    if (tFailure.nError == 0) {
        return std::string();
    }
    return std::string("cannot ") + tFailure.zAction + " '" + tFailure.zPath + "': " + std::strerror(tFailure.nError);
}

}  // namespace Ostrel
