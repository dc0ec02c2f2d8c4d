/*
 * Tests the translations that turn a loaded model's node attributes into segment records and text:
 * transforms, materials, strings and properties. RecordingBuilder stands in for a segment. The
 * translation asks it for its colour and matrix handlers, and each handler notifies it when a
 * record is emitted. It copies that record into a public list and resets the handler. Each test
 * builds a text model through LoadedModel, passes one child or the root to the function under
 * test, and compares the recorded copies or returned values with expectations.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/Opcodes.h"
#include "dwf/presentation/AttributeHandlerBuilder.h"
#include "importer/ImportTestSupport.h"
#include "importer/NodeAttributes.h"
#include "support/TestSupport.h"

namespace {

// A builder whose handlers report to a recorder: what a segment's stream would receive.
class RecordingBuilder : public Parvane::DWFAttributeHandlerBuilder, public BaseOpcodeHandlerObserver {
public:
    // The matrix handler is built for the modelling-matrix opcode. Registering this object as the
    // observer of both handlers sends every record they emit to notify.
    RecordingBuilder() : _matrix(TKE_Modelling_Matrix) {
        _color.SetObserver(this);
        _matrix.SetObserver(this);
    }
    TK_Color* getColorHandler() override { return &_color; }
    TK_Matrix* getModellingMatrixHandler() override { return &_matrix; }

    // Copies the record before Reset, so each emitted record appears once in colors or matrices
    // and no field carries over into the next one. Notifications from any other handler are
    // ignored.
    void notify(BBaseOpcodeHandler* handler, int) override {
        if (handler == &_color) {
            colors.emplace_back(new TK_Color(_color));
            _color.Reset();
        } else if (handler == &_matrix) {
            // The handler's 16 floats are copied out, because Reset would otherwise clear them.
            matrices.emplace_back(_matrix.Matrix, _matrix.Matrix + 16);
            _matrix.Reset();
        }
    }

    std::vector<std::unique_ptr<TK_Color>> colors;
    std::vector<std::vector<float>> matrices;

private:
    TK_Color _color;
    TK_Matrix _matrix;
};

// Multiplies row-major 4x4 matrices, with m[r*4+c] as the sum of a[r][k]*b[k][c]. With the test's
// values, row 3 of multiply(b, a) is a's translation row (1,2,3,1), because b's row 3 is
// (0,0,0,1). Row 3 of multiply(a, b) is (-2,1,3,1), which is why the two orders differ.
std::vector<float> multiply(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> m(16, 0.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) m[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
    return m;
}

TEST(NodeAttributes, TransformsComposeTheLastAttributeFirstAndCacheWhatWasWritten) {
    // A: a translation, B: a quarter turn about z; they do not commute.
    const std::vector<float> a = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    const std::vector<float> b = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    importtest::LoadedModel model(
        "node r assembly \"R\" { child p child q }\n"
        "node p part \"P\" { transform 1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1 "
        "transform 0 1 0 0 -1 0 0 0 0 0 1 0 0 0 0 1 }\n"
        "node q part \"Q\" { }\nroot r\n");
    RecordingBuilder segment;
    // The returned array is owned by the caller and released through unique_ptr<float[]>. Its
    // contents are the same matrix that was written to the segment.
    std::unique_ptr<float[]> values(ApplyNodeTransform(model.child(0), segment));
    ASSERT_NE(values, nullptr);
    // Node p lists A first and B second, so the written matrix puts the later attribute on the
    // left: B times A.
    const std::vector<float> expected = multiply(b, a);
    ASSERT_EQ(segment.matrices.size(), 1u);
    EXPECT_EQ(segment.matrices[0], expected);
    EXPECT_EQ(std::vector<float>(values.get(), values.get() + 16), expected);
    EXPECT_NE(expected, multiply(a, b));

    // Writing the cached values emits a second record, identical to the first, without recomputing
    // the transform.
    ApplyCachedMatrix(values.get(), segment);
    ASSERT_EQ(segment.matrices.size(), 2u);
    EXPECT_EQ(segment.matrices[1], expected);

    // No transform attributes: nothing written, nothing to cache.
    EXPECT_EQ(ApplyNodeTransform(model.child(1), segment), nullptr);
    // A null cache must write nothing, so the count stays at the two records from before.
    ApplyCachedMatrix(nullptr, segment);
    EXPECT_EQ(segment.matrices.size(), 2u);
    // The transform made for the composition is gone again.
    EXPECT_EQ(JtkStandin::liveObjects(), 1);  // the loaded document only
}

// Only colours a material actually sets should turn on channel bits. The diffuse colour's fourth
// value 0.25 comes out as a transmission of 0.75 (1 - 0.25) in every channel.
TEST(NodeAttributes, MaterialBecomesOneColourRecordForFacesAndLines) {
    importtest::LoadedModel model(
        "node r assembly \"R\" { child a child b child c child d }\n"
        "node a part \"A\" { material diffuse 0.2 0.4 0.6 0.25 specular 1 0.5 0 emission 0.1 0.2 0.3 }\n"
        "node b part \"B\" { material specular 0.3 0.3 0.3 }\n"
        "node c part \"C\" { material emission 0 1 0 }\n"
        "node d part \"D\" { }\nroot r\n");
    struct Case {
        int child;
        int channels;
    } cases[] = {
        {0, TK_Color::Diffuse | TK_Color::Transmission | TK_Color::Specular | TK_Color::Emission},
        {1, TK_Color::Specular},
        {2, TK_Color::Emission},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        RecordingBuilder segment;
        JtkMaterial* material = nullptr;
        ASSERT_EQ(model.child(c.child)->getMaterial(material), 1);
        ApplyMaterial(material, segment);
        ASSERT_EQ(segment.colors.size(), 1u);
        const TK_Color& color = *segment.colors[0];
        // Only the low byte of channels is compared, so bits outside the channels listed in the
        // cases do not affect the check.
        EXPECT_EQ(color.channels & 0xFF, c.channels);
        EXPECT_EQ(color.geometry_mask & 0x7F, 5);
        if (c.child == 0) {
            EXPECT_FLOAT_EQ(color.diffuse.RGB[0], 0.2f);
            EXPECT_FLOAT_EQ(color.diffuse.RGB[1], 0.4f);
            EXPECT_FLOAT_EQ(color.diffuse.RGB[2], 0.6f);
            for (float t : color.transmission.RGB) EXPECT_FLOAT_EQ(t, 0.75f);
            EXPECT_FLOAT_EQ(color.specular.RGB[1], 0.5f);
            EXPECT_FLOAT_EQ(color.emission.RGB[2], 0.3f);
        } else if (c.child == 1) {
            EXPECT_FLOAT_EQ(color.specular.RGB[0], 0.3f);
        } else {
            EXPECT_FLOAT_EQ(color.emission.RGB[1], 1.0f);
        }
    }
    // A node without a material, or a material without colours: no record.
    RecordingBuilder segment;
    JtkMaterial* none = nullptr;
    // The return value is ignored here. The pointer stays null for a node without a material, and
    // ApplyMaterial must then write no colour record.
    model.child(3)->getMaterial(none);
    ApplyMaterial(none, segment);
    EXPECT_TRUE(segment.colors.empty());
}

// Valid UTF-8 of one to four bytes per character converts to UTF-16, with the four-byte sequence
// becoming a surrogate pair. Control characters pass through unchanged. Any malformed input yields
// an empty string rather than a partial conversion.
TEST(NodeAttributes, TextConversion) {
    struct Case {
        const char* bytes;
        std::u16string expected;
    } cases[] = {
        {"Plain name 42", u"Plain name 42"},
        {"", u""},
        {"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x94\xA7", u"Gr\u00F6\u00DFe \u20AC \U0001F527"},
        {"tab\there\nline\x01", u"tab\there\nline\x01"},
        {"Latin-1 \xF6", u""},               // not UTF-8: refused
        {"\xFF\xFEh\x00i", u""},             // a UTF-16 byte-order mark
        {"\xC0\xAF", u""},                   // overlong
        {"\xED\xA0\x80", u""},               // a surrogate
        {"cut \xE2\x82", u""},               // cut sequence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Ostrel::DWFString text = ToDwfString(JtkString(c.bytes));
        // An empty result is turned into an empty u16string without reading the DWFString's
        // character buffer.
        std::u16string got = text.chars() == 0 ? std::u16string()
                                               : std::u16string(static_cast<const char16_t*>(text));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(NodeAttributes, PropertiesOfEveryKind) {
    importtest::LoadedModel model(
        "node r part \"R\" {\n"
        "  property text \"Maker\" \"ACME \\xC3\\xA9tude\"\n"
        "  property text \"Note\" \"a\\x09b\"\n"
        "  property int \"Count\" -42\n"
        "  property float \"Mass\" 2.5\n"
        "  property float \"Whole\" 3\n"
        "  property float \"Tenth\" 0.1\n"
        "  property float \"Huge\" 1180591620717411303424\n"
        "  property date \"Made\" 2004 5 7 9 3 0\n"
        "  property kind=9 \"Odd\"\n"
        "}\nroot r\n");
    struct Case {
        std::u16string name, value;
    } expected[] = {
        {u"Maker", u"ACME \u00E9tude"}, {u"Note", u"a\tb"},     {u"Count", u"-42"},
        {u"Mass", u"2.5"},             {u"Whole", u"3."},      {u"Tenth", u"0.1000000015"},
        {u"Huge", u"1.180591621e+21"},           {u"Made", u"2004.5.7  09:03:00"},
    };
    // Nine properties are counted, including the one of unknown kind, although expected has only
    // eight entries.
    ASSERT_EQ(model.root->numProperties(), 9);
    for (int i = 0; i < 9; ++i) {
        JtkString key;
        JtkProperty* jt = nullptr;
        ASSERT_EQ(model.root->getProperty(i, key, jt), 1);
        Parvane::DWFProperty property;
        bool made = MakeDwfProperty(jt, property);
        // Index 8 is handled before expected[i] is read, so the eight-entry table is never read
        // past its end.
        if (i == 8) {
            EXPECT_FALSE(made);  // an unknown kind adds nothing
            continue;
        }
        // The floats show how values are formatted: a whole 3 is written as "3.", 0.1 as the
        // float's ten significant digits, a huge value in exponent form. Dates are written as
        // year.month.day, then two spaces, then zero-padded time.
        ASSERT_TRUE(made);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(property.name())), expected[i].name);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(property.value())), expected[i].value);
        EXPECT_TRUE(property.category().empty());
        EXPECT_TRUE(property.type().empty());
        EXPECT_TRUE(property.units().empty());
    }
}

TEST(NodeAttributes, FloatTextIgnoresTheLocale) {
    // setlocale returns a pointer that a later setlocale call may overwrite, so the current name
    // is copied into a std::string first.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old != nullptr ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
    Ostrel::DWFString text = FormatFloatProperty(2.5f);
    // The locale is restored before the check, so a failing expectation still leaves the C locale
    // as it was for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(text)), u"2.5");
}

}  // namespace
