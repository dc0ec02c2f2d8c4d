/*
 * Tests the single-line text primitives that handlers use to write and read fields, without any
 * real record. A Probe handler lends them, write_with runs one write step into a 4096-byte chunk
 * at a chosen indent level, and read_with feeds text in pieces. After each Pending, read_with
 * keeps the unread bytes and calls the read step again. The tables pin down the exact line shape,
 * number formats, truncation into small integer types, error messages, resumption at any cut,
 * independence from the locale, and the lookup from element names to opcodes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dwf/mirrax/text/HSXText.h"
#include "dwf/mirrax/text/HSXTestSupport.h"

namespace {

// A handler that only lends its primitives to the tests.
class Probe : public BBaseOpcodeHandler {
public:
    // Its opcode is TKE_File_Info, so an element line it writes carries that name; its own Read
    // and Write only report an error.
    Probe() : BBaseOpcodeHandler(TKE_File_Info) {}
    StreamStatus Read(BStreamFileToolkit& tk) override { return tk.Error(); }
    StreamStatus Write(BStreamFileToolkit& tk) override { return tk.Error(); }
};

using Step = std::function<StreamStatus(Probe&, BStreamFileToolkit&)>;

std::string write_with(const Step& step, int indent = 0) {
    harness::RecordingToolkit tk;
    // The indent level is set before the step, so an element line gets that many TABs and a field
    // line one more.
    tk.SetIndentLevel(indent);
    std::vector<char> chunk(4096);
    tk.set_output_chunk(chunk.data(), (int)chunk.size());
    Probe probe;
    // A step must finish within the one chunk, and only the bytes it wrote are returned.
    EXPECT_EQ(step(probe, tk), StreamStatus::Ok) << tk.last_error();
    return std::string(chunk.data(), tk.CurrentBufferLength());
}

// Reads text with step, handing it over in pieces of `piece` bytes; returns the final status,
// the last message and how many bytes were left unread.
struct Outcome {
    StreamStatus status;
    std::string error;
    // Input handed over but not consumed; 0 means the step took the whole text, the line ending
    // included.
    int left;
};

Outcome read_with(const std::string& text, const Step& step, int piece = 1 << 20) {
    harness::RecordingToolkit tk;
    Probe probe;
    StreamByteBuffer& buffer = tk.GetByteBuffer();
    StreamStatus status = StreamStatus::Pending;
    size_t position = 0;
    // A do-while, so empty text still runs the step once, and with no bytes the step must say
    // Pending.
    do {
        size_t n = std::min(text.size() - position, (size_t)piece);
        buffer.set_input(reinterpret_cast<const unsigned char*>(text.data()) + position, (int)n);
        position += n;
        status = step(probe, tk);
        // After Pending the step is called again from scratch with the saved tail plus the next
        // piece, so it must resume through its own stage state.
        if (status == StreamStatus::Pending) buffer.save_input();
    } while (status == StreamStatus::Pending && position < text.size());
    // room plus pending counts the input bytes the buffer still holds.
    return {status, tk.last_error(), buffer.room() + buffer.pending()};
}

TEST(HsxPrimitives, FieldLinesAreWrittenExactly) {
    struct Row {
        const char* name;
        Step write;
        const char* line;
    };
    static const float list[] = {0.0f, 0.5f, 1.0f};
    static const int ints[] = {1, -2, 3};
    static const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    // A field line is a TAB, the tag, a blank, the value in double quotes, a blank, the closing
    // tag and CR LF. A single float takes six decimals, so 1e-7 prints as 0.000000. List items
    // take a short form with six significant digits, so 1234567 becomes 1.23457e+06. An empty list
    // leaves a lone quote, hex is eight upper-case digits after 0x, hex bytes are two digits each,
    // and text is written raw with no escaping.
    const std::vector<Row> rows = {
        {"integer", [](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "T", -5); },
         "\t<T> \"-5\" </T>\r\n"},
        {"unsigned", [](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "T", 4294967295u); },
         "\t<T> \"4294967295\" </T>\r\n"},
        {"byte", [](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "T", (unsigned char)200); },
         "\t<T> \"200\" </T>\r\n"},
        {"short", [](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "T", (short)-300); },
         "\t<T> \"-300\" </T>\r\n"},
        {"float field has six decimals",
         [](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "T", 2.5f); },
         "\t<T> \"2.500000\" </T>\r\n"},
        {"tiny float field is zero",
         [](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "T", 1e-7f); },
         "\t<T> \"0.000000\" </T>\r\n"},
        {"float list",
         [](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "Points", list, 3); },
         "\t<Points> \"0 0.5 1\" </Points>\r\n"},
        {"float list item in exponent form",
         [](Probe& p, BStreamFileToolkit& tk) {
             const float v[] = {1e-7f, 1234567.0f};
             return p.WriteTaggedValue(tk, "T", v, 2);
         },
         "\t<T> \"1e-07 1.23457e+06\" </T>\r\n"},
        {"integer list", [](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "T", ints, 3); },
         "\t<T> \"1 -2 3\" </T>\r\n"},
        {"empty list has a lone quote",
         [](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "T", ints, 0); },
         "\t<T> \" </T>\r\n"},
        {"hex", [](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedHex(tk, "Flags", 0x9A06u); },
         "\t<Flags> \"0x00009A06\" </Flags>\r\n"},
        {"hex bytes",
         [](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedHexBytes(tk, "Data", bytes, 3); },
         "\t<Data> \"00 AB 7F\" </Data>\r\n"},
        {"text is raw", [](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "S", "a\"<&b", 5); },
         "\t<S> \"a\"<&b\" </S>\r\n"},
        {"wrapper lines",
         [](Probe& p, BStreamFileToolkit& tk) {
             StreamStatus s = p.WriteOpenTag(tk, "W");
             return s == StreamStatus::Ok ? p.WriteCloseTag(tk, "W") : s;
         },
         "\t<W>\r\n\t</W>\r\n"},
    };
    for (const Row& row : rows) EXPECT_EQ(write_with(row.write), row.line) << row.name;
}

TEST(HsxPrimitives, ElementLinesFollowTheIndentLevel) {
    // At indent level 2 a record's element lines have 3 TABs once its write raised the level.
    std::string open = write_with([](Probe& p, BStreamFileToolkit& tk) { return p.WriteHSXOpcode(tk, 1); }, 3);
    EXPECT_EQ(open, "\t\t\t<TKE_File_Info>\r\n");
    // Field lines carry one TAB more than the level, so level 3 gives 4 TABs.
    std::string field = write_with([](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "A", 1); }, 3);
    EXPECT_EQ(field, "\t\t\t\t<A> \"1\" </A>\r\n");
    std::string close =
        write_with([](Probe& p, BStreamFileToolkit& tk) { return p.WriteHSXOpcode(tk, 1, true); }, 1);
    EXPECT_EQ(close, "\t</TKE_File_Info>\r\n");
}

TEST(HsxPrimitives, FieldValuesReadBack) {
    {
        unsigned char b = 0;
        // 300 scans as an integer and the byte keeps 300 - 256 = 44, with no range error.
        Outcome o = read_with("<T> \"300\" </T>\r\n", [&](Probe& p, BStreamFileToolkit& tk) {
            return p.ReadTaggedValue(tk, "T", b);
        });
        EXPECT_EQ(o.status, StreamStatus::Ok);
        EXPECT_EQ(b, 44) << "a byte keeps the low 8 bits";
        EXPECT_EQ(o.left, 0);
    }
    {
        int v = 0;
        // Leading TABs before the tag are skipped on reading.
        Outcome o = read_with("\t\t<T> \"4294967295\" </T>\r\n",
                              [&](Probe& p, BStreamFileToolkit& tk) { return p.ReadTaggedValue(tk, "T", v); });
        EXPECT_EQ(o.status, StreamStatus::Ok);
        EXPECT_EQ(v, -1) << "an unsigned text reads back through the signed scan";
    }
    {
        unsigned short v = 0;
        // Hex read into an unsigned short keeps the low 16 bits, so 0x00012345 becomes 0x2345.
        Outcome o = read_with("<T> \"0x00012345\" </T>\r\n",
                              [&](Probe& p, BStreamFileToolkit& tk) { return p.ReadTaggedHex(tk, "T", v); });
        EXPECT_EQ(o.status, StreamStatus::Ok);
        EXPECT_EQ(v, 0x2345);
    }
    {
        float v[2] = {};
        // 1.23457e+06 reads as 1234570, not as 1234567, because the list text holds only six
        // significant digits.
        Outcome o = read_with("<T> \"1e-07 1.23457e+06\" </T>\r\n",
                              [&](Probe& p, BStreamFileToolkit& tk) { return p.ReadTaggedValue(tk, "T", v, 2); });
        EXPECT_EQ(o.status, StreamStatus::Ok);
        EXPECT_EQ(v[0], 1e-7f);
        EXPECT_EQ(v[1], 1234570.0f);
    }
    {
        // An empty list, then the next field: the lone quote and the closing tag are taken.
        int none[1] = {7};
        int next = 0;
        int stage = 0;
        // The stage variable keeps the finished first field from being read again if the step is
        // called anew after a Pending. The count of 0 leaves the array untouched, as the 7 shows.
        Outcome o = read_with("<T> \" </T>\r\n<N> \"4\" </N>\r\n", [&](Probe& p, BStreamFileToolkit& tk) {
            StreamStatus s;
            if (stage == 0) {
                if ((s = p.ReadTaggedValue(tk, "T", none, 0)) != StreamStatus::Ok) return s;
                stage = 1;
            }
            return p.ReadTaggedValue(tk, "N", next);
        });
        EXPECT_EQ(o.status, StreamStatus::Ok) << o.error;
        EXPECT_EQ(next, 4);
        EXPECT_EQ(none[0], 7);
    }
    {
        char c[3] = {};
        int stage = 0;
        // A one-character text field takes exactly one byte between the quotes, so a blank, a
        // quote and a NUL all read back as data; only the quote and blank after it end the value.
        Outcome o = read_with("<C> \" \" </C>\r\n<C> \"\"\" </C>\r\n<C> \"" + std::string(1, '\0') + "\" </C>\r\n",
                              [&](Probe& p, BStreamFileToolkit& tk) {
                                  for (; stage < 3; ++stage) {
                                      StreamStatus s = p.ReadTaggedValue(tk, "C", c + stage, 1);
                                      if (s != StreamStatus::Ok) return s;
                                  }
                                  return StreamStatus::Ok;
                              });
        EXPECT_EQ(o.status, StreamStatus::Ok) << o.error;
        EXPECT_EQ(c[0], ' ');
        EXPECT_EQ(c[1], '"');
        EXPECT_EQ(c[2], '\0');
    }
}

TEST(HsxPrimitives, ByteAtATimeReadsTheSameAsWhole) {
    // Tags may hold blanks, and so may text values. Pieces of 1, 2 and 3 bytes split every tag,
    // quote and CR LF pair, yet the values and the zero bytes left must match the whole-text read.
    const std::string text = "\t\t<Join Cutoff Angle> \"-17\" </Join Cutoff Angle>\r\n\t\t<S> \"ab c\" </S>\r\n";
    for (int piece : {1, 2, 3, 1000}) {
        int angle = 0;
        // Five bytes, so the four characters read stay zero-terminated for EXPECT_STREQ.
        char s[5] = {};
        int stage = 0;
        Outcome o = read_with(text, [&](Probe& p, BStreamFileToolkit& tk) {
            StreamStatus st;
            if (stage == 0) {
                if ((st = p.ReadTaggedValue(tk, "Join Cutoff Angle", angle)) != StreamStatus::Ok) return st;
                stage = 1;
            }
            return p.ReadTaggedValue(tk, "S", s, 4);
        }, piece);
        EXPECT_EQ(o.status, StreamStatus::Ok) << "piece " << piece << ": " << o.error;
        EXPECT_EQ(angle, -17) << "piece " << piece;
        EXPECT_STREQ(s, "ab c") << "piece " << piece;
        EXPECT_EQ(o.left, 0) << "piece " << piece;
    }
}

TEST(HsxPrimitives, BadFieldsGiveTheToolkitsError) {
    struct Row {
        const char* name;
        const char* text;
        Step read;
        const char* message;
    };
    // These are static so that the captureless lambdas in the table can name them.
    static int i;
    static unsigned int u;
    static char s[8];
    // Tag names compare with case. Failures inside a value, such as hex without 0x, text that is
    // not a number or a decimal comma, give Error with an empty message. A missing quote-and-blank
    // or a wrong closing tag names what was expected.
    const std::vector<Row> rows = {
        {"tag case counts", "<flags> \"0x00000001\" </flags>\r\n",
         [](Probe& p, BStreamFileToolkit& tk) { return p.ReadTaggedHex(tk, "Flags", u); }, "expected Flags not found"},
        {"hex without 0x", "<Flags> \"00000001\" </Flags>\r\n",
         [](Probe& p, BStreamFileToolkit& tk) { return p.ReadTaggedHex(tk, "Flags", u); }, ""},
        {"not a number", "<T> \"x1\" </T>\r\n",
         [](Probe& p, BStreamFileToolkit& tk) { return p.ReadTaggedValue(tk, "T", i); }, ""},
        {"decimal comma is not a float", "<T> \",5\" </T>\r\n",
         [](Probe& p, BStreamFileToolkit& tk) {
             static float f;
             return p.ReadTaggedValue(tk, "T", f);
         },
         ""},
        {"text not followed by quote and blank", "<S> \"abcd\"</S>\r\n",
         [](Probe& p, BStreamFileToolkit& tk) { return p.ReadTaggedValue(tk, "S", s, 4); }, "expected \"  not found"},
        {"text under another closing tag", "<S> \"abcd\" </X>\r\n",
         [](Probe& p, BStreamFileToolkit& tk) { return p.ReadTaggedValue(tk, "S", s, 4); }, "expected S not found"},
    };
    for (const Row& row : rows) {
        Outcome o = read_with(row.text, row.read);
        EXPECT_EQ(o.status, StreamStatus::Error) << row.name;
        EXPECT_EQ(o.error, row.message) << row.name;
    }
}

TEST(HsxPrimitives, TruncatedLinesAskForMore) {
    const std::string line = "<T> \"1 2 3\" </T>\r\n";
    // Every cut from the empty text up to one byte short of the whole line must give Pending
    // rather than Error, since the rest could still arrive.
    for (size_t cut = 0; cut < line.size(); ++cut) {
        int v[3];
        Outcome o = read_with(line.substr(0, cut), [&](Probe& p, BStreamFileToolkit& tk) {
            return p.ReadTaggedValue(tk, "T", v, 3);
        });
        EXPECT_EQ(o.status, StreamStatus::Pending) << "cut at " << cut;
    }
}

TEST(HsxPrimitives, NumberTextIsTheSameUnderADecimalCommaLocale) {
    hsxtest::CommaLocale locale;
    if (!locale.ok()) GTEST_SKIP() << "no decimal-comma locale";
    // Under the comma locale the output still uses a decimal point, in both the six-decimal and
    // the short list forms, and text with points still reads back to the exact floats.
    EXPECT_EQ(write_with([](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "T", 2.5f); }),
              "\t<T> \"2.500000\" </T>\r\n");
    static const float list[] = {0.25f, -1.5e-5f};
    EXPECT_EQ(write_with([](Probe& p, BStreamFileToolkit& tk) { return p.WriteTaggedValue(tk, "T", list, 2); }),
              "\t<T> \"0.25 -1.5e-05\" </T>\r\n");
    float v[2] = {};
    Outcome o = read_with("<T> \"2.500000 -1.5e-05\" </T>\r\n",
                          [&](Probe& p, BStreamFileToolkit& tk) { return p.ReadTaggedValue(tk, "T", v, 2); });
    EXPECT_EQ(o.status, StreamStatus::Ok);
    EXPECT_EQ(v[0], 2.5f);
    EXPECT_EQ(v[1], -1.5e-5f);
}

TEST(HsxPrimitives, ElementNamesMatchIgnoringCaseAndWhole) {
    // Names are given without the TKE_ prefix and are matched ignoring case, and a blank inside a
    // name counts. The spelling Geometry_Attibutes maps to TKE_Geometry_Attributes. A prefix, a
    // name with one character more or the empty name gives -1.
    auto opcode = [](const char* name) { return hsx::opcode_of_element_name(name, std::strlen(name)); };
    EXPECT_EQ(opcode("File_Info"), TKE_File_Info);
    EXPECT_EQ(opcode("file_info"), TKE_File_Info);
    EXPECT_EQ(opcode("Glyph Definition"), TKE_Glyph_Definition);
    EXPECT_EQ(opcode("Geometry_Attibutes"), TKE_Geometry_Attributes);
    EXPECT_EQ(opcode("File_Inf"), -1);
    EXPECT_EQ(opcode("File_Info_"), -1);
    EXPECT_EQ(opcode(""), -1);
}

}  // namespace
