/*
 * Creates the UUID implementation on first use, preferring the system one and falling back to the
 * portable one when the system one cannot be allocated. uuid and next both forward to it. When the
 * system implementation raises a DWFException, the portable one replaces it for good and the call
 * is made again there; an exception from the portable one propagates.
 */
#include "ostrel/UUID.h"

#include "ostrel/Exception.h"
#include "ostrel/ansi/UUIDImpl.h"
#include "ostrel/posix/UUIDImpl.h"

namespace Ostrel {

DWFUUID::DWFUUID() : _pImpl(nullptr) {}

DWFUUID::~DWFUUID() {
    delete _pImpl;
}

DWFUUIDImpl* DWFUUID::_impl() {
    if (_pImpl == nullptr) {
        _pImpl = new (std::nothrow) DWFUUIDImpl_POSIX;
        if (_pImpl == nullptr) {
            _pImpl = new (std::nothrow) DWFUUIDImpl_ANSI;
        }
        if (_pImpl == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to initialize object", "Ostrel::DWFUUID::_impl");
        }
    }
    return _pImpl;
}

const DWFString& DWFUUID::uuid(bool bSquash) {
    DWFUUIDImpl* pImpl = _impl();
    try {
        return pImpl->uuid(bSquash);
    } catch (DWFException&) {
        // Only a failure of the system implementation falls back, since the portable one has
        // nothing to fall back to.
        if (dynamic_cast<DWFUUIDImpl_ANSI*>(pImpl) != nullptr) {
            throw;
        }
    }
    // The system gave no UUID: the fallback serves this object from now on.
    delete _pImpl;
    _pImpl = new (std::nothrow) DWFUUIDImpl_ANSI;
    if (_pImpl == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to initialize object", "Ostrel::DWFUUID::uuid");
    }
    return _pImpl->uuid(bSquash);
}

const DWFString& DWFUUID::next(bool bSquash) {
    DWFUUIDImpl* pImpl = _impl();
    try {
        return pImpl->next(bSquash);
    } catch (DWFException&) {
        if (dynamic_cast<DWFUUIDImpl_ANSI*>(pImpl) != nullptr) {
            throw;
        }
    }
    delete _pImpl;
    _pImpl = new (std::nothrow) DWFUUIDImpl_ANSI;
    if (_pImpl == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to initialize object", "Ostrel::DWFUUID::next");
    }
    return _pImpl->next(bSquash);
}

}  // namespace Ostrel
