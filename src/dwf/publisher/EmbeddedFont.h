#pragma once
// DWFEmbeddedFont: the handle through which a font is embedded into a package.
#include <cstdint>

#include "ostrel/Core.h"
#include "ostrel/String.h"

namespace Ostrel {
class DWFInputStream;
}

namespace Parvane {

// The font machinery behind an embedded font: which characters are used, the embedded bytes
// and what the package says about the font. Fonts come from the host system, so each
// platform (or a test) supplies its own.
class DWFEmbeddedFontImpl : virtual public Ostrel::OstrelMemory {
public:
    virtual ~DWFEmbeddedFontImpl() {}

    // Adds characters that the published drawing uses.
    virtual void addCharacters(const Ostrel::DWFString& zCharacters) = 0;
    // Prepares the bytes to embed (a subset with the characters added so far).
    virtual void embed() = 0;
    // The embedded bytes, in a new stream the caller deletes.
    virtual Ostrel::DWFInputStream* getInputStream() = 0;
    virtual Ostrel::DWFString getFaceName() = 0;
    virtual Ostrel::DWFString getLogfontName() = 0;
    virtual std::int32_t getRequest() = 0;
    // A DWFFontResource privilege (1 preview and print ... 4 no embedding).
    virtual int getPrivilege() = 0;
    // A DWFFontResource character code (1 unicode, 2 symbol, 3 glyph index).
    virtual int getCharacterCode() = 0;
    // Makes the font available under a name of its own, then answers that name.
    virtual void load() = 0;
    virtual Ostrel::DWFString loadedFontName() = 0;
    virtual void unload() = 0;
};

// A font to embed. Every operation goes to the implementation, which the font owns; a font
// made without one refuses everything with DWFNullPointerException "No implementation
// provided".
class DWFEmbeddedFont : virtual public Ostrel::OstrelMemory {
public:
    // pImpl may be null; it is deleted with the font.
    explicit DWFEmbeddedFont(DWFEmbeddedFontImpl* pImpl = nullptr) : _pImpl(pImpl) {}
    virtual ~DWFEmbeddedFont();

    DWFEmbeddedFont(const DWFEmbeddedFont&) = delete;
    DWFEmbeddedFont& operator=(const DWFEmbeddedFont&) = delete;

    virtual void addCharacters(const Ostrel::DWFString& zCharacters);
    virtual void embed();
    // A new stream the caller deletes.
    virtual Ostrel::DWFInputStream* getInputStream();
    virtual Ostrel::DWFString getFaceName();
    virtual Ostrel::DWFString getLogfontName();
    virtual std::int32_t getRequest();
    virtual int getPrivilege();
    virtual int getCharacterCode();
    virtual void load();
    virtual Ostrel::DWFString loadedFontName();
    virtual void unload();

private:
    DWFEmbeddedFontImpl& _impl(const char* zFunction);

    DWFEmbeddedFontImpl* _pImpl;
};

// Receives the embedded fonts of a publishable. The base hands each font on to an optional
// chained visitor (not owned), so visitors can be stacked.
class DWFEmbeddedFontVisitor {
public:
    explicit DWFEmbeddedFontVisitor(DWFEmbeddedFontVisitor* pChained = nullptr) : _pChainedFontVisitor(pChained) {}
    virtual ~DWFEmbeddedFontVisitor() {}

    virtual void visitEmbeddedFont(DWFEmbeddedFont& rFont) {
        if (_pChainedFontVisitor != nullptr) {
            _pChainedFontVisitor->visitEmbeddedFont(rFont);
        }
    }

    DWFEmbeddedFontVisitor* chainedFontVisitor() const { return _pChainedFontVisitor; }
    void setChainedFontVisitor(DWFEmbeddedFontVisitor* pChained) { _pChainedFontVisitor = pChained; }

private:
    DWFEmbeddedFontVisitor* _pChainedFontVisitor;
};

}  // namespace Parvane
