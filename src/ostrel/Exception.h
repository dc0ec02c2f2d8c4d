#pragma once
// The DWFException family: every failure of the foundation and the package library.
#include "ostrel/Core.h"

namespace Ostrel {

// Base of every foundation failure: a message of at most 511 units kept inside the object,
// the throwing function's qualified name, the source file and the line. Thrown by value
// (use OSTREL_THROW), caught by reference. Building one never allocates, so even an
// out-of-memory failure can be raised.
class DWFException : virtual public OstrelMemory {
public:
    // Longest message kept, in 16-bit units; longer messages are cut.
    static const std::size_t kMaxMessage = 511;

    // zMessage may be null (empty message); zFunction and zFile must be static texts.
    DWFException(const DWFWChar* zMessage, const char* zFunction, const DWFWChar* zFile,
                 int nLine) noexcept;
    DWFException(const DWFException& rOther) noexcept;
    DWFException& operator=(const DWFException& rOther) noexcept;
    virtual ~DWFException();

    // The class's own name, e.g. u"DWFIOException".
    virtual const DWFWChar* type() const noexcept = 0;

    // The message, zero-terminated, never null.
    const DWFWChar* message() const noexcept { return _zMessage; }
    // Qualified name of the throwing function, e.g. "Ostrel::DWFString::_store"; may be null.
    const char* function() const noexcept { return _zFunction; }
    // Source file of the throw as the build recorded it; may be null.
    const DWFWChar* file() const noexcept { return _zFile; }
    int line() const noexcept { return _nLine; }

private:
    void _setMessage(const DWFWChar* zMessage) noexcept;

    DWFWChar _zMessage[kMaxMessage + 1];
    const char* _zFunction;
    const DWFWChar* _zFile;
    int _nLine;
};

// Declares one member of the family: no data of its own, only its type name.
#define OSTREL_DECLARE_EXCEPTION(ClassName, BaseName)                                     \
    class ClassName : public BaseName {                                                   \
    public:                                                                               \
        ClassName(const DWFWChar* zMessage, const char* zFunction, const DWFWChar* zFile, \
                  int nLine) noexcept                                                     \
            : BaseName(zMessage, zFunction, zFile, nLine) {}                              \
        const DWFWChar* type() const noexcept override { return u"" #ClassName; }         \
    }

// An allocation failed.
OSTREL_DECLARE_EXCEPTION(DWFMemoryException, DWFException);
// A caller buffer or an index is too small or too large.
OSTREL_DECLARE_EXCEPTION(DWFOverflowException, DWFException);
// An operation was called in the wrong state.
OSTREL_DECLARE_EXCEPTION(DWFUnexpectedException, DWFException);
// An argument was null, empty or out of range.
OSTREL_DECLARE_EXCEPTION(DWFInvalidArgumentException, DWFException);
// The operation does not exist for this object.
OSTREL_DECLARE_EXCEPTION(DWFNotImplementedException, DWFException);
// A looked-up element is absent.
OSTREL_DECLARE_EXCEPTION(DWFDoesNotExistException, DWFException);
// An object lacks a required companion.
OSTREL_DECLARE_EXCEPTION(DWFIllegalStateException, DWFException);
// Reading or writing a file, stream or archive failed.
OSTREL_DECLARE_EXCEPTION(DWFIOException, DWFException);
// A text conversion failed.
OSTREL_DECLARE_EXCEPTION(DWFStringException, DWFException);
// A required object pointer was null.
OSTREL_DECLARE_EXCEPTION(DWFNullPointerException, DWFException);
// An object is not of the expected class.
OSTREL_DECLARE_EXCEPTION(DWFTypeMismatchException, DWFException);
// Data of an unsupported kind.
OSTREL_DECLARE_EXCEPTION(DWFInvalidTypeException, DWFException);
// An encrypted archive entry could not be opened with the given password.
OSTREL_DECLARE_EXCEPTION(DWFInvalidPasswordException, DWFException);
// Compressed data is corrupt (an i/o failure).
OSTREL_DECLARE_EXCEPTION(DWFZlibDataException, DWFIOException);
// The XML reader met an element with a repeated attribute (an i/o failure).
OSTREL_DECLARE_EXCEPTION(DWFXMLDuplicateAttributeException, DWFIOException);

#undef OSTREL_DECLARE_EXCEPTION

}  // namespace Ostrel
