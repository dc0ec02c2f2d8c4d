/*
 * Checks that the vocabulary constants hold exactly the expected text, which prefix a serializable
 * object picks for a given set of section flags, and which prefix and URI pairs the namespace
 * constructor refuses. The prefix test builds throwaway Plain objects that carry only their own
 * namespace, so the choice comes from `namespaceXML` alone. The namespace test compares refusal
 * messages word for word, so changing the wording in the library breaks it.
 */
#include <gtest/gtest.h>

#include <string>

#include "dwf/package/XMLNamespace.h"
#include "dwf/package/XMLSerializable.h"
#include "dwf/package/XMLVocabulary.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// An empty `DWFString` maps straight to an empty `u16string` without converting its character
// pointer.
std::u16string text(const DWFString& z) { return z.empty() ? std::u16string() : std::u16string(static_cast<const DWFWChar*>(z)); }

// A serializable with nothing to write, to reach the common prefix rule.
class Plain : public DWFXMLSerializable {
public:
    // The namespace given here is the object's own. `namespaceXML` falls back to it only when the
    // flags pick no fixed prefix.
    explicit Plain(const char* zNamespace) : DWFXMLSerializable(DWFString(zNamespace)) {}
    void serializeXML(DWFXMLSerializer&, unsigned int) override {}
};

}  // namespace

// `EXPECT_STREQ` compares contents, not pointers. The prefixes keep their trailing colon, and one
// property name keeps a leading underscore.
TEST(XMLVocabulary, IdentifiersNameTheirTexts) {
    struct Row {
        const char* zConstant;
        const char* zText;
    } const kRows[] = {
        {DWFXMLVocabulary::Prefix::dwf, "dwf:"},
        {DWFXMLVocabulary::Prefix::ePlot, "ePlot:"},
        {DWFXMLVocabulary::Prefix::eModel, "eModel:"},
        {DWFXMLVocabulary::Prefix::Data, "Data:"},
        {DWFXMLVocabulary::Prefix::eCommon, "eCommon:"},
        {DWFXMLVocabulary::Prefix::Signatures, "Signatures:"},
        {DWFXMLVocabulary::Element::Object, "Object"},
        {DWFXMLVocabulary::Attribute::object, "object"},
        {DWFXMLVocabulary::Element::Color, "Color"},
        {DWFXMLVocabulary::Attribute::color, "color"},
        {DWFXMLVocabulary::Element::P, "P"},
        {DWFXMLVocabulary::Element::Plane, "Plane"},
        {DWFXMLVocabulary::Element::X509CRL, "X509CRL"},
        {DWFXMLVocabulary::Attribute::a, "a"},
        {DWFXMLVocabulary::Attribute::useDefaultPropertyIfMissing, "useDefaultPropertyIfMissing"},
        {DWFXMLVocabulary::Attribute::Algorithm, "Algorithm"},
        {DWFXMLVocabulary::CameraAnimation::LockCamera, "LockCamera"},
        {DWFXMLVocabulary::PropertyName::PasswordEncryptedDocument, "_PasswordEncryptedDocument"},
        {DWFXMLVocabulary::PropertyName::ParvaneVersion, "ParvaneVersion"},
    };
    for (const Row& r : kRows) {
        EXPECT_STREQ(r.zText, r.zConstant);
    }
}

// The rows show the order: 0x03 gives ePlot:, so 0x01 is tested before 0x02; 0x18 gives Data:, so
// 0x08 is tested before 0x10. 0x10 gives Signatures: even with an own namespace. 0x04 and 0x1000
// give dwf: only when the object's own namespace is empty, otherwise "own:".
TEST(XMLVocabulary, PrefixFollowsTheSectionFlagsThenTheObjectsOwnNamespace) {
    struct Row {
        unsigned int nFlags;
        const char* zOwn;
        const char16_t* zExpected;
    } const kRows[] = {
        {0x01, "", u"ePlot:"},        {0x03, "", u"ePlot:"},   {0x02, "", u"eModel:"},
        {0x0A, "own:", u"eModel:"},   {0x08, "", u"Data:"},    {0x18, "", u"Data:"},
        {0x10, "", u"Signatures:"},   {0x04, "", u"dwf:"},     {0x1000, "", u"dwf:"},
        {0x1000, "own:", u"own:"},    {0x04, "own:", u"own:"}, {0x10, "own:", u"Signatures:"},
    };
    for (const Row& r : kRows) {
        Plain oObject(r.zOwn);
        // On a failure the flags are printed in hex, matching the row table.
        EXPECT_EQ(std::u16string(r.zExpected), text(oObject.namespaceXML(r.nFlags))) << std::hex << r.nFlags;
    }
}

// Only the five colon-ended library prefixes are refused. "Signatures:" is accepted, and so are
// "dwf" without a colon and "DWF:" in other case, so the check is exact text. An empty prefix or
// an empty URI is refused with the second message.
TEST(XMLNamespace, RefusesTheLibrarysPrefixesAndIncompleteDefinitions) {
    struct Row {
        const char* zPrefix;
        const char* zURI;
        const char16_t* zError;  // null: accepted
    } const kRows[] = {
        {"dwf:", "u", u"Cannot provide a known DWF namespace to this method."},
        {"ePlot:", "u", u"Cannot provide a known DWF namespace to this method."},
        {"eModel:", "u", u"Cannot provide a known DWF namespace to this method."},
        {"Data:", "u", u"Cannot provide a known DWF namespace to this method."},
        {"eCommon:", "u", u"Cannot provide a known DWF namespace to this method."},
        {"", "u", u"The full namespace definition must be provided."},
        {"p", "", u"The full namespace definition must be provided."},
        {"dwf", "u", nullptr},
        {"Signatures:", "u", nullptr},
        {"DWF:", "u", nullptr},
    };
    for (const Row& r : kRows) {
        // An accepted pair must come back unchanged from `prefix()` and `xmlns()`.
        if (r.zError == nullptr) {
            DWFXMLNamespace oNamespace{DWFString(r.zPrefix), DWFString(r.zURI)};
            EXPECT_EQ(DWFString(r.zPrefix), oNamespace.prefix());
            EXPECT_EQ(DWFString(r.zURI), oNamespace.xmlns());
            continue;
        }
        try {
            DWFXMLNamespace oNamespace{DWFString(r.zPrefix), DWFString(r.zURI)};
            // Reached only if the constructor returned for a row that expects a refusal.
            ADD_FAILURE() << r.zPrefix << " accepted";
        } catch (const DWFInvalidArgumentException& e) {
            EXPECT_EQ(std::u16string(r.zError), std::u16string(e.message())) << r.zPrefix;
        }
    }
}
