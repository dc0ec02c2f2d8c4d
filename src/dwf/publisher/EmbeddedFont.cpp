/*
 * Forwards every font operation to an owned implementation object, so the platform-specific work
 * of collecting characters, embedding and loading lives outside this handle. Each forwarder first
 * fetches the implementation through _impl and passes its own qualified name, so a missing
 * implementation is reported against the method the caller actually used. The handle keeps no
 * state beyond that pointer.
 */
#include "dwf/publisher/EmbeddedFont.h"

#include "ostrel/Exception.h"
#include "ostrel/InputStream.h"

using namespace Ostrel;

namespace Parvane {

// Deleting a null pointer does nothing, so a font made without an implementation is destroyed
// without a check.
DWFEmbeddedFont::~DWFEmbeddedFont() { delete _pImpl; }

// The check runs before any forwarding, so a null implementation is never dereferenced. The
// function name only labels the exception.
DWFEmbeddedFontImpl& DWFEmbeddedFont::_impl(const char* zFunction) {
    if (_pImpl == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No implementation provided", zFunction);
    }
    return *_pImpl;
}

void DWFEmbeddedFont::addCharacters(const DWFString& zCharacters) {
    _impl("Parvane::DWFEmbeddedFont::addCharacters").addCharacters(zCharacters);
}

void DWFEmbeddedFont::embed() { _impl("Parvane::DWFEmbeddedFont::embed").embed(); }

DWFInputStream* DWFEmbeddedFont::getInputStream() {
    return _impl("Parvane::DWFEmbeddedFont::getInputStream").getInputStream();
}

DWFString DWFEmbeddedFont::getFaceName() { return _impl("Parvane::DWFEmbeddedFont::getFaceName").getFaceName(); }

DWFString DWFEmbeddedFont::getLogfontName() {
    return _impl("Parvane::DWFEmbeddedFont::getLogfontName").getLogfontName();
}

std::int32_t DWFEmbeddedFont::getRequest() { return _impl("Parvane::DWFEmbeddedFont::getRequest").getRequest(); }

int DWFEmbeddedFont::getPrivilege() { return _impl("Parvane::DWFEmbeddedFont::getPrivilege").getPrivilege(); }

int DWFEmbeddedFont::getCharacterCode() {
    return _impl("Parvane::DWFEmbeddedFont::getCharacterCode").getCharacterCode();
}

void DWFEmbeddedFont::load() { _impl("Parvane::DWFEmbeddedFont::load").load(); }

DWFString DWFEmbeddedFont::loadedFontName() {
    return _impl("Parvane::DWFEmbeddedFont::loadedFontName").loadedFontName();
}

void DWFEmbeddedFont::unload() { _impl("Parvane::DWFEmbeddedFont::unload").unload(); }

}  // namespace Parvane
