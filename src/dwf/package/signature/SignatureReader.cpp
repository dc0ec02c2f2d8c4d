/*
 * Turns parser callbacks for a signature document into calls of the provide hooks. Start and end
 * tags move a depth counter, and each hook fires only for its element name at a fixed depth.
 * Values held in attributes are offered at the start tag; values held as text are offered at the
 * end tag, from the character data gathered since the previous end tag. When a filter reader is
 * set, it sees each value first, and what it returns is what this reader's own hook receives.
 * X509Data, X509IssuerSerial and the key-value fields are built across several elements and handed
 * over when their parent ends.
 */
#include "dwf/package/signature/SignatureReader.h"

#include <cstring>
#include <memory>

#include "dwf/package/signature/X509Data.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// The element name with a "dwf:" or "Signatures:" prefix taken off; other prefixes stay.
const char* localName(const char* zName) {
    // Example: "dwf:Reference" gives "Reference", while "ds:Reference" is kept whole and so
    // matches no name below.
    if (std::strncmp(zName, "dwf:", 4) == 0) {
        return zName + 4;
    }
    if (std::strncmp(zName, "Signatures:", 11) == 0) {
        return zName + 11;
    }
    return zName;
}

bool is(const char* zName, const char* zWanted) { return std::strcmp(zName, zWanted) == 0; }

// The value of the first attribute named zWanted, or none.
const char* attribute(const char** ppAttributeList, const char* zWanted) {
    // The list holds name and value pairs ending in a null. The walk also stops at a name with no
    // value, and it accepts a null list.
    for (const char** pp = ppAttributeList; pp != nullptr && pp[0] != nullptr && pp[1] != nullptr; pp += 2) {
        if (is(pp[0], zWanted)) {
            return pp[1];
        }
    }
    return nullptr;
}

// XML white space: what an indented document puts between its tags.
bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text without the XML white space around it.
std::string trimmed(const std::string& sText) {
    // Example: "\n  abc \n" gives "abc"; text made only of spaces gives the empty string.
    std::size_t nBegin = 0;
    std::size_t nEnd = sText.size();
    while (nBegin < nEnd && isXMLSpace(sText[nBegin])) ++nBegin;
    while (nEnd > nBegin && isXMLSpace(sText[nEnd - 1])) --nEnd;
    return sText.substr(nBegin, nEnd - nBegin);
}

// The serial's decimal text: the leading sign and digits of the trimmed text, as written
// ("0" without digits, which reads as 0); anything after them is ignored.
std::string serialNumberText(const std::string& sText) {
    // Examples: " -42 " gives "-42", "+007x" gives "+007", and "+" or "abc" give "0".
    const std::string sValue = trimmed(sText);
    std::size_t i = 0;
    if (i < sValue.size() && (sValue[i] == '+' || sValue[i] == '-')) ++i;
    const std::size_t nSign = i;
    while (i < sValue.size() && sValue[i] >= '0' && sValue[i] <= '9') ++i;
    return i > nSign ? sValue.substr(0, i) : std::string("0");
}

}  // namespace

DWFSignatureReader::DWFSignatureReader(DWFPackageReader* pPackageReader, unsigned char nProviderFlags)
    : _pPackageReader(pPackageReader),
      _nProviderFlags(nProviderFlags),
      _pFilter(nullptr),
      _pCurrentX509Data(nullptr),
      _pCurrentIssuerSerial(nullptr) {}

// Deletes X509 objects still under construction when a document ended before their end tags.
DWFSignatureReader::~DWFSignatureReader() {
    delete _pCurrentIssuerSerial;
    delete _pCurrentX509Data;
}

void DWFSignatureReader::setFilter(DWFSignatureReader* pFilter) {
    // The new chain receives the current context text at once.
    _pFilter = pFilter;
    setContextText(_zContextText);
}

void DWFSignatureReader::setContextText(const DWFString& zText) {
    _zContextText = zText;
    // A chain that loops back is walked once.
    for (DWFSignatureReader* pReader = _pFilter; pReader != nullptr && pReader != this; pReader = pReader->_pFilter) {
        pReader->_zContextText = zText;
        // A reader that filters itself would otherwise be visited forever.
        if (pReader->_pFilter == pReader) {
            break;
        }
    }
}

DWFString DWFSignatureReader::_collectedText() const {
    // The character data since the previous end tag holds the indentation before the value's
    // start tag and after its text: none of it belongs to a digest, a name or a key.
    const std::string sValue = trimmed(_sText);
    return DWFString(sValue.data(), sValue.size());
}

// Text arriving in several calls is joined. Since every end tag clears it, it spans from the
// previous end tag to the current one.
void DWFSignatureReader::notifyCharacterData(const char* zCData, int nLength) {
    if (zCData != nullptr && nLength > 0) {
        _sText.append(zCData, static_cast<std::size_t>(nLength));
    }
}

void DWFSignatureReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    const char* zLocal = localName(zName);
    // nDepth counts the elements above this one, so 0 is the root and the names matched at 2 are
    // the root's grandchildren.
    const unsigned int nDepth = _nElementDepth++;
    if (nDepth == 0) {
        if (is(zLocal, "Signature")) {
            // Only the root's id attribute is offered, and only when the flags ask for it.
            if ((_nProviderFlags & eProvideSignatureId) != 0) {
                const char* zId = attribute(ppAttributeList, "id");
                if (zId != nullptr) {
                    DWFString zValue(zId);
                    if (_pFilter != nullptr) {
                        zValue = _pFilter->provideSignatureId(zValue);
                    }
                    provideSignatureId(zValue);
                }
            }
        } else {
            // A root other than Signature clears the flags for the rest of the document; the
            // root's end tag restores them.
            _nProviderFlags = 0;
        }
    } else if (nDepth == 2) {
        if (is(zLocal, "SignatureMethod")) {
            const char* zAlgorithm = attribute(ppAttributeList, "Algorithm");
            DWFString zValue(zAlgorithm != nullptr ? zAlgorithm : "");
            if (_pFilter != nullptr) {
                // The filter sees the value first, and its return is what this reader's hook
                // receives. Empty text stands for a missing attribute.
                zValue = _pFilter->provideSignatureMethod(zValue);
            }
            provideSignatureMethod(zValue);
        } else if (is(zLocal, "Reference")) {
            const char* zURI = attribute(ppAttributeList, "uri");
            DWFString zValue(zURI != nullptr ? zURI : "");
            if (_pFilter != nullptr) {
                zValue = _pFilter->provideReference(zValue);
            }
            provideReference(zValue);
        } else if (is(zLocal, "X509Data")) {
            // A second X509Data start before the first one ended drops the unfinished one.
            delete _pCurrentX509Data;
            _pCurrentX509Data = nullptr;
            _pCurrentX509Data = new X509Data;
        }
    } else if (nDepth == 3) {
        if (is(zLocal, "X509IssuerSerial")) {
            delete _pCurrentIssuerSerial;
            _pCurrentIssuerSerial = nullptr;
            _pCurrentIssuerSerial = new X509IssuerSerial;
        } else if (is(zLocal, "DigestMethod")) {
            const char* zAlgorithm = attribute(ppAttributeList, "Algorithm");
            DWFString zValue(zAlgorithm != nullptr ? zAlgorithm : "");
            if (_pFilter != nullptr) {
                zValue = _pFilter->provideDigestMethod(zValue);
            }
            provideDigestMethod(zValue);
        }
    }
}

void DWFSignatureReader::notifyEndElement(const char* zName) {
    // Decrementing first makes the level passed on equal the element's own start depth. Extra end
    // tags stop at zero.
    if (_nElementDepth > 0) {
        --_nElementDepth;
    }
    // The text belongs to this element only, whatever the offer below raises.
    struct ClearText {
        std::string& rText;
        ~ClearText() { rText.clear(); }
    } oClear{_sText};
    _offerText(_nElementDepth, localName(zName));
}

void DWFSignatureReader::_offerText(unsigned int nLevel, const char* zLocal) {
    if (nLevel == 0) {
        // End of the root: the flags go back to eProvideAll and the context text is cleared, ready
        // for another document.
        _nProviderFlags = eProvideAll;
        _zContextText.clear();
    } else if (nLevel == 1) {
        if (is(zLocal, "SignatureValue")) {
            // SignatureValue is matched as a child of the root, at level 1.
            DWFString zValue = _collectedText();
            if (_pFilter != nullptr) {
                zValue = _pFilter->provideSignatureValue(zValue);
            }
            provideSignatureValue(zValue);
        }
    } else if (nLevel == 2) {
        if (is(zLocal, "X509Data")) {
            // The reader holds the data until a provide operation hands back something else:
            // what comes back last was not taken over and is deleted here.
            std::unique_ptr<X509Data> pData(_pCurrentX509Data);
            _pCurrentX509Data = nullptr;
            if (_pFilter != nullptr) {
                X509Data* pBack = _pFilter->provideX509Data(pData.get());
                if (pBack != pData.get()) {
                    pData.release();
                    pData.reset(pBack);
                }
            }
            // With DWFSignature as the final hook, provideX509Data returns null, so pData lets go
            // of the data without deleting it.
            X509Data* pBack = provideX509Data(pData.get());
            if (pBack != pData.get()) {
                pData.release();
                pData.reset(pBack);
            }
        } else if (is(zLocal, "KeyName")) {
            DWFString zValue = _collectedText();
            if (_pFilter != nullptr) {
                zValue = _pFilter->provideKeyName(zValue);
            }
            provideKeyName(zValue);
        }
    } else if (nLevel == 3) {
        if (is(zLocal, "X509IssuerSerial")) {
            // The serial goes into the open X509Data; with none open, pSerial deletes it.
            std::unique_ptr<X509IssuerSerial> pSerial(_pCurrentIssuerSerial);
            _pCurrentIssuerSerial = nullptr;
            if (pSerial && _pCurrentX509Data != nullptr) {
                _pCurrentX509Data->addItem(pSerial.release());
            }
        } else if (is(zLocal, "X509SKI") || is(zLocal, "X509SubjectName") || is(zLocal, "X509Certificate") ||
                   is(zLocal, "X509CRL")) {
            if (_pCurrentX509Data != nullptr) {
                // The item type follows the element name. The unique_ptr covers a throw from
                // setValue or addItem until the item is released to the data.
                std::unique_ptr<X509ValueItem> pItem;
                if (is(zLocal, "X509SKI")) {
                    pItem.reset(new X509SKI);
                } else if (is(zLocal, "X509SubjectName")) {
                    pItem.reset(new X509SubjectName);
                } else if (is(zLocal, "X509Certificate")) {
                    pItem.reset(new X509Certificate);
                } else {
                    pItem.reset(new X509CRL);
                }
                pItem->setValue(_collectedText());
                _pCurrentX509Data->addItem(pItem.get());
                pItem.release();
            }
        } else if (is(zLocal, "RSAKeyValue")) {
            if (_pFilter != nullptr) {
                // The key fields were filled by level-4 children before this end tag; the filter's
                // returned value is what reaches this reader's hook.
                provideRSAKeyValue(_pFilter->provideRSAKeyValue(_oRSAKeyValue));
            } else {
                provideRSAKeyValue(_oRSAKeyValue);
            }
        } else if (is(zLocal, "DSAKeyValue")) {
            if (_pFilter != nullptr) {
                provideDSAKeyValue(_pFilter->provideDSAKeyValue(_oDSAKeyValue));
            } else {
                provideDSAKeyValue(_oDSAKeyValue);
            }
        } else if (is(zLocal, "DigestValue")) {
            // DWFSignature attaches this value to the reference most recently started.
            DWFString zValue = _collectedText();
            if (_pFilter != nullptr) {
                zValue = _pFilter->provideDigestValue(zValue);
            }
            provideDigestValue(zValue);
        }
    } else if (nLevel == 4) {
        if (is(zLocal, "X509IssuerName")) {
            if (_pCurrentIssuerSerial != nullptr) {
                _pCurrentIssuerSerial->setIssuerName(_collectedText());
            }
        } else if (is(zLocal, "X509SerialNumber")) {
            if (_pCurrentIssuerSerial != nullptr) {
                // Uses the raw text, trimmed and cut by serialNumberText rather than
                // _collectedText, so the stored serial is only a sign and digits.
                const std::string sSerial = serialNumberText(_sText);
                _pCurrentIssuerSerial->setSerialNumberText(DWFString(sSerial.data(), sSerial.size()));
            }
        } else if (is(zLocal, "Modulus")) {
            // Key fields are only stored here; nothing is offered until RSAKeyValue or DSAKeyValue
            // ends.
            _oRSAKeyValue.zModulus = _collectedText();
        } else if (is(zLocal, "Exponent")) {
            _oRSAKeyValue.zExponent = _collectedText();
        } else if (is(zLocal, "P")) {
            _oDSAKeyValue.zP = _collectedText();
        } else if (is(zLocal, "Q")) {
            _oDSAKeyValue.zQ = _collectedText();
        } else if (is(zLocal, "G")) {
            _oDSAKeyValue.zG = _collectedText();
        } else if (is(zLocal, "Y")) {
            _oDSAKeyValue.zY = _collectedText();
        } else if (is(zLocal, "J")) {
            _oDSAKeyValue.zJ = _collectedText();
        } else if (is(zLocal, "Seed")) {
            _oDSAKeyValue.zSeed = _collectedText();
        } else if (is(zLocal, "PgenCounter")) {
            _oDSAKeyValue.zPgenCounter = _collectedText();
        }
    }
}

}  // namespace Parvane
