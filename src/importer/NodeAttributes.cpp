/*
 * Turns a JT node's data into DWF segment attributes: its transform attributes become one
 * modelling matrix, its material's colours a colour record, and its properties named text
 * properties. ToDwfString sits under all the naming, converting JT strings into DWF strings or
 * giving an empty one when the bytes are not usable text. ApplyNodeTransform hands its matrix back
 * so that ApplyCachedMatrix can write the same values to another segment without rebuilding them.
 */
#include "importer/NodeAttributes.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/presentation/AttributeHandlerBuilder.h"
#include "dwf/publisher/model/Segment.h"

namespace {

// Geometry kinds a node's colour applies to: faces and lines.
constexpr int kFacesAndLines = 5;

// Lets go of a transform the factory made: a reference-counted one is released, any
// other is ours to delete.
struct ReleaseTransform {
    // Set by ApplyNodeTransform from isOfSubType(2); it took a reference on such a transform,
    // which unref here gives back.
    bool counted;
    void operator()(JtkTransform* transform) const {
        if (counted)
            transform->unref();
        else
            delete transform;
    }
};

// Both UTF-16 byte-order marks: text that starts with one is not 8-bit text.
bool LooksLikeUtf16(const std::string& bytes) {
    // Fewer than two bytes cannot hold a byte-order mark.
    if (bytes.size() < 2) return false;
    unsigned char first = static_cast<unsigned char>(bytes[0]);
    unsigned char second = static_cast<unsigned char>(bytes[1]);
    return (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF);
}

// Strict UTF-8 to UTF-16: overlong forms, surrogates, values beyond U+10FFFF and cut
// sequences are refused.
bool DecodeUtf8Strict(const std::string& bytes, std::u16string& text) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        int more = 0;
        char32_t value = 0;
        char32_t least = 0;
        // Leads 0xC0 and 0xC1 are refused because they can only start overlong two-byte forms, and
        // leads from 0xF5 up would pass U+10FFFF; least catches the longer overlong forms, so E0
        // 80 80 decodes to 0, below 0x800, and is refused.
        if (lead < 0x80) {
            value = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1, value = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2, value = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3, value = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // Counts the bytes after the lead; since i is below size, this cannot wrap.
        if (bytes.size() - i - 1 < static_cast<std::size_t>(more)) return false;
        for (int k = 1; k <= more; ++k) {
            unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        // Beyond the 16-bit range a surrogate pair is written: U+1F600 less 0x10000 is 0xF600,
        // giving 0xD83D then 0xDE00.
        if (value >= 0x10000) {
            value -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(value));
        }
        i += 1 + more;
    }
    return true;
}

// Writes the 16 values as the segment's modelling matrix.
void WriteMatrix(const float* matrix, Parvane::DWFAttributeHandlerBuilder& segment) {
    TK_Matrix* handler = segment.getModellingMatrixHandler();
    handler->SetMatrix(matrix);
    handler->serialize(0);
}

// Texts from the C library's formatting, with the decimal separator of no locale.
Ostrel::DWFString Formatted(char* text) {
    return Ostrel::DWFString(Ostrel::DWFString::RepairDecimalSeparators(text));
}

}  // namespace

// The text is cut at its first NUL. Pure printable ASCII, the empty text included, passes as it
// is; anything else must be strict UTF-8 not starting with a UTF-16 mark, or the result is an
// empty string rather than misread bytes.
Ostrel::DWFString ToDwfString(const JtkString& text) {
    std::ostringstream stream;
    stream << text;
    std::string bytes = stream.str();
    std::size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    bool printable = true;
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte > 126) {
            printable = false;
            break;
        }
    }
    if (printable) return Ostrel::DWFString(bytes.c_str());
    std::u16string wide;
    if (LooksLikeUtf16(bytes) || !DecodeUtf8Strict(bytes, wide)) return Ostrel::DWFString();
    return Ostrel::DWFString(wide.c_str(), wide.size() * sizeof(char16_t));
}

float* ApplyNodeTransform(JtkHierarchy* node, Parvane::DWFAttributeHandlerBuilder& segment) {
    JtkTransform* made = JtkEntityFactory::createTransform();
    if (made == nullptr) return nullptr;
    // The unique_ptr made next releases the transform on every return below, whichever way it was
    // made.
    const bool counted = made->isOfSubType(2) != 0;
    if (counted) made->ref();
    std::unique_ptr<JtkTransform, ReleaseTransform> transform(made, ReleaseTransform{counted});
    // A node with no transform attribute writes no matrix and returns null.
    int count = node->numAttribs(kJtTransformAttribute);
    if (count <= 0) return nullptr;
    // Attributes are multiplied in from the last index down to the first; one that cannot be read
    // is skipped.
    for (int index = count - 1; index >= 0; --index) {
        JtkTransform* attribute = nullptr;
        if (node->getAttrib(index, attribute, kJtTransformAttribute) == 1 && attribute != nullptr) {
            *transform *= *attribute;
        }
    }
    float* values = nullptr;
    transform->getTElements(values);
    if (values == nullptr) return nullptr;
    // Held here so the array is freed if writing throws; on success the caller owns it, to free
    // with delete[], and may pass it to ApplyCachedMatrix.
    std::unique_ptr<float[]> owned(values);
    WriteMatrix(values, segment);
    return owned.release();
}

void ApplyCachedMatrix(const float* matrix, Parvane::DWFAttributeHandlerBuilder& segment) {
    if (matrix != nullptr) WriteMatrix(matrix, segment);
}

void ApplyMaterial(JtkMaterial* material, Parvane::DWFAttributeHandlerBuilder& segment) {
    if (material == nullptr) return;
    float* rawDiffuse = nullptr;
    float* rawSpecular = nullptr;
    float* rawEmission = nullptr;
    bool hasDiffuse = material->getDiffuseColor(rawDiffuse) == 1 && rawDiffuse != nullptr;
    std::unique_ptr<float[]> diffuse(rawDiffuse);
    bool hasSpecular = material->getSpecularColor(rawSpecular) == 1 && rawSpecular != nullptr;
    std::unique_ptr<float[]> specular(rawSpecular);
    bool hasEmission = material->getEmissionColor(rawEmission) == 1 && rawEmission != nullptr;
    std::unique_ptr<float[]> emission(rawEmission);
    // A material with none of the three colours leaves the segment without a colour record.
    if (!hasDiffuse && !hasSpecular && !hasEmission) return;

    TK_Color* color = segment.getColorHandler();
    color->SetGeometryMask(kFacesAndLines);
    if (hasDiffuse) {
        // The diffuse alpha becomes transmission, 1 - alpha on each channel: alpha 0.25 gives
        // 0.75.
        color->channels |= TK_Color::Diffuse | TK_Color::Transmission;
        for (int i = 0; i < 3; ++i) {
            color->diffuse.RGB[i] = diffuse[i];
            color->transmission.RGB[i] = 1.0f - diffuse[3];
        }
    }
    if (hasSpecular) {
        color->channels |= TK_Color::Specular;
        for (int i = 0; i < 3; ++i) color->specular.RGB[i] = specular[i];
    }
    if (hasEmission) {
        color->channels |= TK_Color::Emission;
        for (int i = 0; i < 3; ++i) color->emission.RGB[i] = emission[i];
    }
    color->serialize(0);
}

Ostrel::DWFString FormatFloatProperty(float value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.10g", static_cast<double>(value));
    // A whole number keeps its decimal point: "3.", never "3".
    bool whole = true;
    // Only signs and digits count as whole: 3.0 prints "3" and becomes "3.", while "1e+20", "-0.5"
    // and "nan" are left as they are.
    for (const char* c = text; *c != '\0'; ++c) {
        if (!(*c == '-' || (*c >= '0' && *c <= '9'))) whole = false;
    }
    // The bound leaves room for the terminator in the 64-byte buffer.
    if (whole) std::strncat(text, ".", sizeof(text) - std::strlen(text) - 1);
    return Formatted(text);
}

bool MakeDwfProperty(JtkProperty* jtProperty, Parvane::DWFProperty& property) {
    if (jtProperty == nullptr) return false;
    JtkString key;
    char text[96];
    // Kinds 0 to 3 are text, int, float and six shorts; any other kind, or a failed read, gives
    // false and no property.
    switch (jtProperty->valueKind()) {
    case 0: {
        JtkString value;
        if (jtProperty->get(key, value) != 1) return false;
        property.setName(ToDwfString(key));
        property.setValue(ToDwfString(value));
        return true;
    }
    case 1: {
        int value = 0;
        if (jtProperty->get(key, value) != 1) return false;
        std::snprintf(text, sizeof(text), "%d", value);
        property.setName(ToDwfString(key));
        property.setValue(Ostrel::DWFString(text));
        return true;
    }
    case 2: {
        float value = 0.0f;
        if (jtProperty->get(key, value) != 1) return false;
        property.setName(ToDwfString(key));
        property.setValue(FormatFloatProperty(value));
        return true;
    }
    case 3: {
        short date[6] = {};
        if (jtProperty->get(key, date) != 1) return false;
        // The last three fields are padded to two digits after two spaces, so 7, 8, 9 print as
        // "07:08:09".
        std::snprintf(text, sizeof(text), "%d.%d.%d  %.2d:%.2d:%.2d", date[0], date[1], date[2],
                      date[3], date[4], date[5]);
        property.setName(ToDwfString(key));
        property.setValue(Ostrel::DWFString(text));
        return true;
    }
    default:
        return false;
    }
}

void TranslateProperty(JtkProperty* jtProperty, Parvane::DWFSegment& segment) {
    Parvane::DWFProperty property;
    // A property that could not be made is left out and the segment is untouched.
    if (MakeDwfProperty(jtProperty, property)) segment.addProperty(property);
}
