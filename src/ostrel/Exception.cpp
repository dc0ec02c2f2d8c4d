/*
 * Builds and copies exceptions without allocating: messages are copied into the array inside the
 * object, while the function and file pointers are kept as given.
 */
#include "ostrel/Exception.h"

namespace Ostrel {

DWFException::DWFException(const DWFWChar* zMessage, const char* zFunction,
                           const DWFWChar* zFile, int nLine) noexcept
    : _zFunction(zFunction), _zFile(zFile), _nLine(nLine) {
    _setMessage(zMessage);
}

DWFException::DWFException(const DWFException& rOther) noexcept
    : OstrelMemory(), _zFunction(rOther._zFunction), _zFile(rOther._zFile),
      _nLine(rOther._nLine) {
    _setMessage(rOther._zMessage);
}

DWFException& DWFException::operator=(const DWFException& rOther) noexcept {
    if (this != &rOther) {
        _setMessage(rOther._zMessage);
        _zFunction = rOther._zFunction;
        _zFile = rOther._zFile;
        _nLine = rOther._nLine;
    }
    return *this;
}

DWFException::~DWFException() = default;

// A null message becomes empty; a 600-unit message keeps its first 511 units and the terminator
// lands at index 511, the last slot of the array.
void DWFException::_setMessage(const DWFWChar* zMessage) noexcept {
    std::size_t n = 0;
    if (zMessage) {
        while (n < kMaxMessage && zMessage[n] != 0) {
            _zMessage[n] = zMessage[n];
            ++n;
        }
    }
    _zMessage[n] = 0;
}

}  // namespace Ostrel
