/*
 * Checks the MIME table's two static queries. LookupExtension is run over a table of types, each
 * with its expected extension or none, and IsCompressible is checked on a few types.
 */
#include <gtest/gtest.h>

#include <string>

#include "ostrel/MIME.h"

using namespace Ostrel;

TEST(StreamsMIME, LookupExtension) {
    struct Row {
        const char16_t* type;
        const char16_t* extension;  // null: unknown
    };
    const Row rows[] = {
        {u"image/png", u"png"},
        {u"image/png-s", u"png_s"},
        {u"application/x-font", u"ef_"},
        {u"application/x-font-s", u"ef__s"},
        {u"model/vnd.dwf", u"dwf"},
        {u"application/x-dwf", u"dwf"},
        {u"drawing/x-dwf", u"dwf"},
        {u"application/x-w3d", u"w3d"},
        {u"application/x-w3d-s", u"w3d_s"},
        {u"text/xml", u"xml"},
        {u"application/vnd.ms-package.xps-resourcedictionary+xml", u"xml"},
        {u"application/vnd.ms-package.xps-fixedpage+xml-s", u"fpage_s"},
        {u"application/vnd.openxmlformats-package.relationships+xml", u"rels"},
        {u"application/vnd.ms-package.obfuscated-opentype-s", u"odttf_s"},
        {u"model/vnd.dwf-s", nullptr},  // twins exist only for some types
        {u"IMAGE/PNG", nullptr},
        {u"image/svg+xml", nullptr},
        {u"", nullptr},
        {nullptr, nullptr},
    };
    for (const Row& row : rows) {
        // The iterator constructor narrows each UTF-16 unit to a char, which is enough to label
        // these ASCII types. A null type is labelled "null" because length() cannot take a null
        // pointer.
        SCOPED_TRACE(row.type ? std::string(row.type, row.type + std::char_traits<char16_t>::length(row.type)) : "null");
        const DWFWChar* found = DWFMIME::LookupExtension(row.type);
        if (row.extension == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            // ASSERT_NE returns from the test on failure, so a missing extension never reaches the
            // u16string construction from a null pointer below.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(std::u16string(found), std::u16string(row.extension));
        }
    }
}

TEST(StreamsMIME, IsCompressible) {
    EXPECT_FALSE(DWFMIME::IsCompressible(u"application/x-dwf"));
    EXPECT_FALSE(DWFMIME::IsCompressible(u"image/jpeg"));
    EXPECT_FALSE(DWFMIME::IsCompressible(u"image/png"));
    // The "-s" form of jpeg is expected to be compressible even though plain jpeg and png are not.
    EXPECT_TRUE(DWFMIME::IsCompressible(u"image/jpeg-s"));
    EXPECT_TRUE(DWFMIME::IsCompressible(u"text/xml"));
    EXPECT_TRUE(DWFMIME::IsCompressible(u"application/x-w3d"));
}
