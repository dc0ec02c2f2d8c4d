/*
 * Tests the text form of resource records: URLs, external references, XML, user data, clip shapes,
 * fonts, glyphs, line styles, W3D and TK_Image images, textures and thumbnails. field and element
 * build the expected lines, and at() fixes the writer and reader version. Table-driven tests pass
 * each record through check_binary_round_trip and compare pinned text where a row gives it. Other
 * tests check that older targets write nothing, that malformed text yields exact errors, and that
 * images hold only the bytes their lines actually carry.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/ClipRecords.h"
#include "dwf/mirrax/FontRecords.h"
#include "dwf/mirrax/ImageRecords.h"
#include "dwf/mirrax/PayloadRecords.h"
#include "dwf/mirrax/TextureRecords.h"
#include "dwf/mirrax/W3DImage.h"
#include "dwf/mirrax/text/HSXTestSupport.h"
#include "support/TestSupport.h"

namespace {

using harness::Configure;
using harness::HandlerFactory;
using harness::with;

// Gives the writer and the reader the same version, as in the rendering options test.
Configure at(int version) {
    return [version](BStreamFileToolkit& tk) {
        tk.SetTargetVersion(version);
        tk.SetFileVersion(version);
    };
}

// Builds one field line, e.g. field("Length", "9") gives "\t\t<Length> \"9\" </Length>\r\n".
std::string field(const char* tag, const std::string& value) {
    return std::string("\t\t<") + tag + "> \"" + value + "\" </" + tag + ">\r\n";
}

// Wraps field lines in the one-tab TKE_ open and close lines of an element.
std::string element(const char* name, const std::string& fields) {
    return std::string("\t<TKE_") + name + ">\r\n" + fields + "\t</TKE_" + name + ">\r\n";
}

TEST(HsxResources, RecordsSurviveTheTextForm) {
    struct Row {
        const char* name;
        HandlerFactory make;
        int version;
        std::string pinned;
        // Passed as the fourth argument of check_binary_round_trip; only the W3D_Image rows set
        // it.
        HandlerFactory empty = nullptr;  // for records without a clone
    };
    const HandlerFactory empty_image = [] { return std::make_unique<W3D_Image>(); };
    const std::string url300(300, 'u');
    const std::vector<Row> rows = {
        {"url", with<TK_URL>([](TK_URL& u) { u.SetURL("http://x/"); }), 1555,
         element("URL", field("Length", "9") + field("String", "http://x/"))},
        {"long url", with<TK_URL>([&](TK_URL& u) { u.SetURL(url300.c_str()); }), 1555,
         element("URL", field("Length", "254") + field("Real_Length", "300") + field("String", url300))},
        {"empty url", with<TK_URL>([](TK_URL& u) { u.SetURL(""); }), 1555,
         element("URL", field("Length", "0") + field("String", ""))},
        {"external reference", with<TK_External_Reference>([&](TK_External_Reference& e) { e.SetString(url300.c_str()); }),
         1555, ""},
        {"xml", with<TK_XML>([](TK_XML& x) { x.SetXML(11, "<a b=\"1\"/>\n"); }), 1555,
         "\t<TKE_XML>\r\n" + field("Size", "11") + field("Data", "<a b=\"1\"/>\n") + "\t</TKE_XML>\r\n"},
        {"user data", with<TK_User_Data>([](TK_User_Data& u) {
             // A NUL, a double quote and 0xFF are written raw between the Data quotes, so the text
             // carries bytes that would otherwise end the value.
             const unsigned char bytes[3] = {0, '"', 0xFF};
             u.SetUserData(3, bytes);
         }),
         1555,
         element("Start_User_Data", field("Size", "3") + field("Data", std::string("\0\"\xFF", 3)) +
                                        field("Stop_User_Data", "93"))},
        {"clip rectangle", with<TK_Clip_Rectangle>([](TK_Clip_Rectangle& c) {
             // Options is written as eight-digit hex and Rect as four space-separated numbers, so
             // -1, 0, 0, 0.5 gives "-1 0 0 0.5".
             c.Options = 1;
             c.Rect[0] = -1;
             c.Rect[3] = 0.5f;
         }),
         1555, element("Clip_Rectangle", field("Options", "0x00000001") + field("Rect", "-1 0 0 0.5"))},
        {"clip region", with<TK_Clip_Region>([](TK_Clip_Region& c) {
             // Two points of three floats each.
             const float points[6] = {0, 0, 0, 1, 1, 0};
             c.SetPoints(2, points);
         }),
         1555, ""},
        {"font", with<TK_Font>([](TK_Font& f) {
             f.SetName("serif");
             f.SetLookup("ab");
             // The head of a TrueType font: version 1.0, 20 tables, the first three records.
             static const unsigned char head[48] = {
                 0x00, 0x01, 0x00, 0x00, 0x00, 0x14, 0x01, 0x00, 0x00, 0x04, 0x00, 0x40, 0x46, 0x46, 0x54, 0x4d,
                 0xa0, 0x4f, 0x1e, 0x24, 0x00, 0x00, 0x01, 0x4c, 0x00, 0x00, 0x00, 0x1c, 0x47, 0x44, 0x45, 0x46,
                 0x8e, 0xec, 0x94, 0xc3, 0x00, 0x00, 0x01, 0x68, 0x00, 0x00, 0x02, 0x92, 0x47, 0x50, 0x4f, 0x53};
             // Length is set to match the 48 bytes given to SetBytes.
             f.SetBytes(48, head);
             f.Length = 48;
         }),
         1555, ""},
        {"font without lookup or data", with<TK_Font>([](TK_Font& f) { f.SetName("mono"); }), 1555,
         element("Font", field("Type", "0x00000000") + field("Name_Length", "4") + field("Name", "mono") +
                             field("Encoding", "0") + field("LookUp_Length", "0") + field("Length", "0"))},
        {"glyph", with<TK_Glyph_Definition>([](TK_Glyph_Definition& g) {
             g.SetName("g1");
             // The definition has an embedded NUL, so its length of 3 is passed rather than found
             // by scanning.
             g.SetDefinition(3, "a\0b");
         }),
         1555, ""},
        {"line style", with<TK_Line_Style>([](TK_Line_Style& l) {
             l.SetName("dashdot");
             l.SetDefinition("10 px dash, 2 px blank");
         }),
         1555, ""},
        {"named image", with<W3D_Image>([](W3D_Image& w) {
             // "texture-1" gives Name_Length 9. The unnamed row below has no name lines and starts
             // at Width.
             w.SetName("texture-1");
             w.SetSize(64, 32);
             w.SetBitsPerPixel(24);
         }),
         1555,
         element("W3D_Image", field("Name_Length", "9") + field("Name", "texture-1") + field("Width", "64") +
                                  field("Height", "32") + field("Bits_Per_Pixel", "24")),
         empty_image},
        {"unnamed image", with<W3D_Image>([](W3D_Image& w) { w.SetSize(2, 3); w.SetBitsPerPixel(32); }), 1555,
         element("W3D_Image", field("Width", "2") + field("Height", "3") + field("Bits_Per_Pixel", "32")), empty_image},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows with no pinned text are checked only through the round trip.
        std::string text = hsxtest::check_binary_round_trip(row.make, at(row.version), nullptr, row.empty);
        if (!row.pinned.empty()) {
            EXPECT_EQ(text, row.pinned);
        }
    }
}

TEST(HsxResources, OlderTargetsAndRefusals) {
    // At these older targets the URL, XML and line style records write nothing at all.
    EXPECT_EQ(hsxtest::write_text(with<TK_URL>([](TK_URL& u) { u.SetURL("x"); }), at(800)), "");
    EXPECT_EQ(hsxtest::write_text(with<TK_XML>([](TK_XML& x) { x.SetXML(1, "x"); }), at(704)), "");
    EXPECT_EQ(hsxtest::write_text(with<TK_Line_Style>([](TK_Line_Style& l) { l.SetName("x"); }), at(1150)), "");
    auto long_glyph = with<TK_Glyph_Definition>([](TK_Glyph_Definition& g) {
        // A name length of 260 makes the write fail with no bytes emitted; the reader rejects a
        // 300 in HostileResourceText.
        g.SetNameLength(260);
        g.SetDefinition(1, "x");
    });
    harness::Written w = harness::write_record(long_glyph, 4096, hsxtest::text());
    EXPECT_EQ(w.status, StreamStatus::Error);
    EXPECT_TRUE(w.bytes.empty());
}

TEST(HsxResources, HostileResourceText) {
    struct Case {
        const char* name;
        HandlerFactory make;
        std::string text;
        const char* message;
    };
    // Each text stops partway into the record. The user data row uses a Stop_User_Data value other
    // than the one written above, and still expects Error but with an empty message.
    const std::vector<Case> cases = {
        {"font of another type", with<TK_Font>([](TK_Font&) {}), "\t<TKE_Font>\r\n" + field("Type", "0x00000001"),
         "Unknown font type"},
        {"user data without its end", with<TK_User_Data>([](TK_User_Data&) {}),
         "\t<TKE_Start_User_Data>\r\n" + field("Size", "1") + field("Data", "x") + field("Stop_User_Data", "92"), ""},
        {"huge clip region", with<TK_Clip_Region>([](TK_Clip_Region&) {}),
         "\t<TKE_Clip_Region>\r\n" + field("Options", "0x00000000") + field("Count", "-7"), "bad Clip Region count"},
        {"huge url", with<TK_URL>([](TK_URL&) {}),
         "\t<TKE_URL>\r\n" + field("Length", "255") + field("Real_Length", "99999999"), "bad URL length"},
        {"huge xml", with<TK_XML>([](TK_XML&) {}), "\t<TKE_XML>\r\n" + field("Size", "-1"), "bad XML size"},
        {"image without width or name", [] { return std::make_unique<W3D_Image>(); },
         "\t<TKE_W3D_Image>\r\n" + field("Height", "2"), "expected Name_Length or Width not found"},
        {"long glyph name", with<TK_Glyph_Definition>([](TK_Glyph_Definition&) {}),
         "\t<TKE_Glyph Definition>\r\n" + field("Name_Length", "300"), "bad Glyph name length"},
    };
    for (const Case& c : cases) {
        // Each case must end in StreamStatus::Error with exactly its message.
        hsxtest::ReadResult r = hsxtest::read_text(c.text, c.make);
        EXPECT_EQ(r.status, StreamStatus::Error) << c.name;
        EXPECT_EQ(r.error, c.message) << c.name;
    }
}

TEST(HsxResources, ImagesTravelAsRawPixels) {
    const unsigned char pixels[12] = {0, 1, 2, 3, 4, 5, 250, 251, 252, 253, 254, 255};
    // Builds one image from the same 12 pixel bytes, varying only the compression and the format
    // options.
    auto image = [&](unsigned char compression, unsigned char options) {
        return with<TK_Image>([&, compression, options](TK_Image& i) {
            i.SetFormat(2);
            i.Size[0] = i.Size[1] = 2;
            i.SetData(12, pixels);
            i.Compression = compression;
            i.Format_Options = options;
            i.Position[1] = 1.5f;
            i.Explicit_Size[0] = 10;
            i.Explicit_Units[1] = 3;
        });
    };
    // A compression the text form cannot do is written as raw pixels.
    std::string jpeg = hsxtest::write_text(image(TK_Image::Compression_JPEG, 0));
    // Raw pixels go as two-digit uppercase hex pairs, so 250 becomes FA and 255 becomes FF.
    EXPECT_NE(jpeg.find(field("Compression", "0") + field("Data", "00 01 02 03 04 05 FA FB FC FD FE FF")),
              std::string::npos)
        << jpeg;
    hsxtest::check_binary_round_trip(image(TK_Image::Compression_None, 0x10), at(1555));
    auto named = with<TK_Image>([&](TK_Image& i) {
        i.SetFormat(0);
        i.Size[0] = 3;
        i.Size[1] = 1;
        i.SetData(3, pixels);
        i.SetName("icon");
    });
    // Format_Options is never set in this fill, yet the text carries 0x00000080 just before
    // Name_Length, so the flag comes with having a name.
    std::string text = hsxtest::check_binary_round_trip(named, at(1555));
    EXPECT_NE(text.find(field("Format_Options", "0x00000080") + field("Name_Length", "4")), std::string::npos);
    // At 1000, options of 0x10 are written as 0x00000002 and no Explicit lines appear.
    std::string old = hsxtest::write_text(image(TK_Image::Compression_None, 0x10), at(1000));
    EXPECT_NE(old.find(field("Format_Options", "0x00000002")), std::string::npos);
    EXPECT_EQ(old.find("Explicit"), std::string::npos);

    const std::string head = "\t<TKE_Image>\r\n" + field("Position", "0 0 0");
    // Format_Options 9 is rejected with "bad image format"; a 100000 by 100000 size is rejected
    // with "bad image size".
    hsxtest::ReadResult bad_format =
        hsxtest::read_text(head + field("Format_Options", "0x00000009"), [] { return std::make_unique<TK_Image>(); });
    EXPECT_EQ(bad_format.error, "bad image format");
    hsxtest::ReadResult huge = hsxtest::read_text(
        head + field("Format_Options", "0x00000003") + field("Size", "100000 100000"),
        [] { return std::make_unique<TK_Image>(); });
    EXPECT_EQ(huge.status, StreamStatus::Error);
    EXPECT_EQ(huge.error, "bad image size");
}

// An image element read into a handler the test keeps, so that what the reader made
// for it can be seen afterwards.
struct ImageRead {
    // Starts as Error so that a result whose Read status is never copied in does not pass as
    // success.
    StreamStatus status = StreamStatus::Error;
    std::string error;
    int pixel_bytes = 0;
    int data_area = 0;
    int alpha_area = 0;
    std::string reference;
};

ImageRead read_image(const std::string& text) {
    // Drives one TK_Image handler directly in HSX mode, rather than through a whole parse. The raw
    // pointer stays in the test, so the pixels and work areas the reader made can be inspected
    // afterwards.
    harness::RecordingToolkit tk;
    tk.SetFileVersion(TK_File_Format_Version);
    tk.SetHSXMode(true);
    auto* image = new TK_Image();
    tk.SetOpcodeHandler(TKE_Image, image);
    tk.GetByteBuffer().set_input(reinterpret_cast<const unsigned char*>(text.data()), (int)text.size());
    ImageRead read;
    // A single Read call, so text that ends partway leaves the handler Pending instead of being
    // retried.
    read.status = tk.GetCurrentHandler()->Read(tk);
    read.error = tk.last_error();
    tk.SetCurrentHandler(tk.GetDefaultHandler());
    read.pixel_bytes = image->GetBytesSize();
    read.data_area = image->GetWorkArea(0).size;
    read.alpha_area = image->GetWorkArea(1).size;
    // Copied only when non-null, since building a std::string from a null pointer is undefined.
    if (image->GetReference()) read.reference = image->GetReference();
    return read;
}

// Large images whose elements announce more than they carry: the reader makes pixels and
// work areas only from bytes that have arrived, and an image by reference gets no pixels.
TEST(HsxResources, ImagesHoldOnlyWhatTheirLinesCarry) {
    // rgba builds the head of a 4096 by 4096 image with Format_Options 3 and the given
    // compression.
    const std::string head = "\t<TKE_Image>\r\n" + field("Position", "0 0 0");
    auto rgba = [&](int compression) {
        return head + field("Format_Options", "0x00000003") + field("Size", "4096 4096") +
               field("Compression", std::to_string(compression));
    };
    struct Row {
        const char* what;
        std::string text;
        StreamStatus status;
        std::string error;
        std::string reference;
        // For the alpha row this is 2, the two bytes "FF D8" that fully arrived; other rows
        // announce large lengths whose data never ends.
        int data_area = 0;  // bytes of coded data that did arrive
    };
    const Row rows[] = {
        {"reference", rgba(99) + field("Reference_Length_Or_Used_Work_Area", "1") + field("Data", "a") +
                          "\t</TKE_Image>\r\n",
         StreamStatus::Ok, "", "a"},
        {"run-length code cut short",
         head + field("Format_Options", "0x00000000") + field("Size", "4096 4096") + field("Compression", "1") +
             field("Reference_Length_Or_Used_Work_Area", "1000000") + "\t\t<Data> \"FD 00",
         StreamStatus::Pending, "", ""},
        {"JPEG cut short", rgba(2) + field("Reference_Length_Or_Used_Work_Area", "100000") + "\t\t<Data> \"FF D8",
         StreamStatus::Pending, "", ""},
        {"alpha code cut short",
         rgba(2) + field("Reference_Length_Or_Used_Work_Area", "2") + field("Data", "FF D8") +
             field("Alpha_Format", "1") + field("Alpha_RLE_Length", "1000000") + "\t\t<Alpha_Data> \"FD",
         StreamStatus::Pending, "", "", 2},
        {"compression the format has no decoder for", rgba(1) + field("Reference_Length_Or_Used_Work_Area", "1000"),
         StreamStatus::Error, "Unexpected image compression/format combination", ""},
        {"run-length code longer than the picture can need",
         head + field("Format_Options", "0x00000000") + field("Size", "16 16") + field("Compression", "1") +
             field("Reference_Length_Or_Used_Work_Area", "1000"),
         StreamStatus::Error, "bad image data length", ""},
    };
    // Every row must end with no pixel bytes and no alpha work area, whatever its announced sizes.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ImageRead read = read_image(row.text);
        EXPECT_EQ(read.status, row.status) << read.error;
        EXPECT_EQ(read.error, row.error);
        EXPECT_EQ(read.reference, row.reference);
        EXPECT_EQ(read.pixel_bytes, 0);
        EXPECT_EQ(read.data_area, row.data_area);
        EXPECT_EQ(read.alpha_area, 0);
    }

    // An image by reference goes through the text form and back to the same binary record.
    auto reference = with<TK_Image>([](TK_Image& i) {
        // A 4096 by 4096 image by reference carries only the 17-character path
        // "pictures/wood.png", which the text gives as Reference_Length_Or_Used_Work_Area 17.
        i.SetFormat(3);
        i.Size[0] = i.Size[1] = 4096;
        i.Compression = TK_Image::Compression_Reference;
        i.SetReference("pictures/wood.png");
    });
    std::string text = hsxtest::check_binary_round_trip(reference, at(1555));
    EXPECT_NE(text.find(field("Reference_Length_Or_Used_Work_Area", "17") + field("Data", "pictures/wood.png")),
              std::string::npos)
        << text;
}

// Counts the images a document holds and the pixel bytes each brings.
class PixelCountingImage : public TK_Image {
public:
    // Counts each record and the pixel bytes it holds before delegating, so a whole document can
    // be audited without inspecting every record.
    StreamStatus Execute(BStreamFileToolkit& tk) override {
        ++records;
        pixel_bytes += GetBytesSize();
        return TK_Image::Execute(tk);
    }
    int records = 0;
    long long pixel_bytes = 0;
};

// The text form of 100 images of 4096 x 4096 RGBA by the reference "a": the document reads
// to its end and no image is given pixels.
TEST(HsxResources, DocumentOfLargeReferenceImagesHoldsNoPixels) {
    // The whole file is parsed in one ParseChunk call and must reach Complete, not stop on an
    // error or wait for more input.
    const std::vector<unsigned char> file =
        testsupport::readFile(std::string(KESTRIN_TEST_DATA_DIR) + "/mirrax/hsx-image-reference-records.hsx");
    const std::string text(file.begin(), file.end());
    harness::RecordingToolkit tk;
    tk.SetHSXMode(true);
    auto* counting = new PixelCountingImage();
    tk.SetOpcodeHandler(TKE_Image, counting);
    EXPECT_EQ(tk.ParseChunk(text.data(), (int)text.size()), StreamStatus::Complete) << tk.last_error();
    EXPECT_EQ(counting->records, 100);
    // With 100 records counted, a zero total shows that none of them was given pixels.
    EXPECT_EQ(counting->pixel_bytes, 0);
}

TEST(HsxResources, TexturesAndThumbnails) {
    struct Row {
        const char* name;
        HandlerFactory make;
        std::string pinned;
    };
    const std::string long_name(300, 'n');
    const std::vector<Row> rows = {
        {"tiling as one raw byte",
         with<TK_Texture>([](TK_Texture& t) {
             t.SetName("wood");
             t.SetImage("wood");
             t.Flags = TK_Texture::Tiling;
             t.Texture_Tiling = 2;
         }),
         element("Texture", field("Name_Length", "4") + field("Name", "wood") + field("Image_Length", "4") +
                                field("Image", "wood") + field("Flags", "0x00000002") +
                                field("Texture_Tiling", std::string(1, '\x02')))},
        {"long name",
         with<TK_Texture>([&](TK_Texture& t) {
             // A 300-character name gives two Name_Length lines, 255 and then 300, before the name
             // itself.
             t.SetName(long_name.c_str());
             t.SetImage("img");
         }),
         element("Texture", field("Name_Length", "255") + field("Name_Length", "300") + field("Name", long_name) +
                                field("Image_Length", "3") + field("Image", "img") + field("Flags", "0x00000000"))},
        {"every option",
         with<TK_Texture>([](TK_Texture& t) {
             t.SetName("t");
             t.SetImage("i");
             t.Flags = 0x4FFFF & ~0x20000u;
             t.Texture_Param_Source = 1;
             t.Texture_Tiling = 2;
             t.Texture_Interpolation = 3;
             t.Texture_Decimation = 4;
             t.Texture_Red_Mapping = 5;
             t.Texture_Green_Mapping = 6;
             t.Texture_Blue_Mapping = 7;
             t.Texture_Alpha_Mapping = 8;
             t.Texture_Parameter_Function = 9;
             t.Texture_Layout = 10;
             t.Texture_Value_Scale[0] = 0.5f;
             t.Texture_Value_Scale[1] = 2;
             t.SetTransform("spin");
             t.Apply_Mode = 1;
             t.Texture_Param_Offset = 3;
         }),
         ""},
        {"thumbnail of 256 by 1",
         with<TK_Thumbnail>([](TK_Thumbnail& t) {
             t.Format = 0;
             t.Size[0] = 256;
             t.Size[1] = 1;
             // 256 by 1 pixels at 3 bytes each give the 768 bytes, counting up from 0 and wrapping
             // at 256.
             std::vector<unsigned char> pixels(768);
             for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (unsigned char)i;
             t.SetBytes(768, pixels.data());
         }),
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = hsxtest::check_binary_round_trip(row.make, at(1555));
        if (!row.pinned.empty()) {
            EXPECT_EQ(text, row.pinned);
        }
    }
    auto own_image = with<TK_Texture>([](TK_Texture& t) {
        t.SetName("wood");
        t.SetImage("wood");
    });
    // A texture whose image name is its own name writes no text at all.
    EXPECT_EQ(hsxtest::write_text(own_image), "");
    std::string thumbnail = hsxtest::write_text(rows[3].make);
    // The thumbnail's Size goes as hex byte text, unlike the decimal "Size" line of TK_Image.
    EXPECT_NE(thumbnail.find(field("Size", "00 01")), std::string::npos);

    // Format 2 is rejected with "invalid thumbnail format".
    hsxtest::ReadResult bad = hsxtest::read_text("\t<TKE_Thumbnail>\r\n" + field("Format", "2"),
                                                 with<TK_Thumbnail>([](TK_Thumbnail&) {}));
    EXPECT_EQ(bad.status, StreamStatus::Error);
    EXPECT_EQ(bad.error, "invalid thumbnail format");
}

}  // namespace
