/*
 * Exercises the BBaseOpcodeHandler base through SampleRecord, a handler at opcode 0xF5. It reads
 * and writes an int, three floats, a short, a length byte and a string, one primitive per stage,
 * so a Pending result resumes at the stage that stopped. make_sample fills in known values, and
 * write_into points the toolkit at a chunk of a given size before calling Write. The tests pin the
 * exact byte layout and round trip, partial writes, forced tags, the error defaults of Execute,
 * Interpret and clone, opcode names, stream-count limits, Reset, and locale-independent float
 * text.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dwf/mirrax/BOpcodeHandler.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/DispatchHandlers.h"
#include "dwf/mirrax/RecordHarness.h"

namespace {

// A small record with one value of each primitive kind, written the way every record
// handler is: one primitive call per stage.
class SampleRecord : public BBaseOpcodeHandler {
public:
    SampleRecord() : BBaseOpcodeHandler(0xF5) {}

    // Read starts at the integer: unlike Write, it has no stage for the opcode byte.
    StreamStatus Read(BStreamFileToolkit& tk) override {
        StreamStatus status;
        // A stage advances only when its primitive returns Ok, then falls through to the next. On
        // Pending the handler returns with m_stage unchanged, so the next call retries the same
        // primitive.
        switch (m_stage) {
            case 0:
                if ((status = GetData(tk, number)) != StreamStatus::Ok) return status;
                ++m_stage;
                [[fallthrough]];
            case 1:
                if ((status = ReadWords(tk, point, 3)) != StreamStatus::Ok) return status;
                ++m_stage;
                [[fallthrough]];
            case 2:
                if ((status = ReadShorts(tk, &small, 1)) != StreamStatus::Ok) return status;
                ++m_stage;
                [[fallthrough]];
            case 3:
                if ((status = ReadByte(tk, length)) != StreamStatus::Ok) return status;
                ++m_stage;
                [[fallthrough]];
            case 4:
                // length came from stage 3 as one byte, so at most 255 characters plus the
                // terminator fit in the 256-byte name.
                if ((status = GetData(tk, name, length)) != StreamStatus::Ok) return status;
                name[length] = '\0';
                // Stage -1 marks the record as complete; calling Read again reaches the default
                // branch and reports a toolkit error.
                m_stage = -1;
                break;
            default:
                return tk.Error();
        }
        return StreamStatus::Ok;
    }

    StreamStatus Write(BStreamFileToolkit& tk) override {
        StreamStatus status;
        switch (m_stage) {
            case 0:
                // Writing the opcode is what raises the toolkit's opcode and object counts, which
                // the partial-write test sees after only 3 bytes.
                if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
                ++m_stage;
                [[fallthrough]];
            case 1:
                if ((status = PutData(tk, number)) != StreamStatus::Ok) return status;
                ++m_stage;
                [[fallthrough]];
            case 2:
                if ((status = WriteWords(tk, point, 3)) != StreamStatus::Ok) return status;
                ++m_stage;
                [[fallthrough]];
            case 3:
                if ((status = WriteShorts(tk, &small, 1)) != StreamStatus::Ok) return status;
                ++m_stage;
                [[fallthrough]];
            case 4:
                // The length is taken from name at this stage and cast to one byte, the single
                // length byte that Read expects.
                length = (unsigned char)std::strlen(name);
                if ((status = PutData(tk, length)) != StreamStatus::Ok) return status;
                ++m_stage;
                [[fallthrough]];
            case 5:
                if ((status = PutData(tk, name, length)) != StreamStatus::Ok) return status;
                ++m_stage;
                [[fallthrough]];
            case 6:
                // The tag goes out only when needs_tag is true. Its failure is returned unchanged
                // and leaves m_stage at 6, which the forced-tag test checks.
                if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != StreamStatus::Ok)
                    return status;
                m_stage = -1;
                break;
            default:
                return tk.Error();
        }
        return StreamStatus::Ok;
    }

    // A fresh SampleRecord carries none of the fields, so copies start at their defaults.
    StreamStatus clone(BStreamFileToolkit&, BBaseOpcodeHandler** handler) const override {
        *handler = new SampleRecord();
        return StreamStatus::Ok;
    }

    // Fields are cleared first. The base Reset then returns the stage and progress to 0 and
    // empties the log text, as ResetClearsStagesAndLogText checks.
    void Reset() override {
        number = 0;
        point[0] = point[1] = point[2] = 0;
        small = 0;
        length = 0;
        name[0] = '\0';
        BBaseOpcodeHandler::Reset();
    }

    int number = 0;
    float point[3] = {0, 0, 0};
    short small = 0;
    unsigned char length = 0;
    char name[256] = "";
};

// The values exercise sign bytes (-2), a negative float (-2.5f), byte order (0x1234) and a 3-byte
// string.
std::unique_ptr<BBaseOpcodeHandler> make_sample() {
    auto record = std::make_unique<SampleRecord>();
    record->number = -2;
    record->point[0] = 1.0f;
    record->point[1] = -2.5f;
    record->point[2] = 0.0f;
    record->small = 0x1234;
    std::strcpy(record->name, "abc");
    return record;
}

// Writes make_sample()'s record into a chunk of the given room; returns the status.
StreamStatus write_into(BStreamFileToolkit& tk, BBaseOpcodeHandler& handler, char* chunk, int room) {
    // The room limits how many bytes this Write may emit; anything that does not fit makes Write
    // return Pending.
    tk.set_output_chunk(chunk, room);
    return handler.Write(tk);
}

}  // namespace

// The record's bytes, spelled out: little-endian integers, IEEE single floats, no padding.
TEST(MirraxHandlerBase, SampleRecordBytesAndRoundTripThroughEveryChunkSize) {
    harness::Bytes expected = harness::bytes({
        0xF5,                                            // opcode
        0xFE, 0xFF, 0xFF, 0xFF,                          // -2
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0,  // 1.0f, -2.5f
        0x00, 0x00, 0x00, 0x00,                          // 0.0f
        0x34, 0x12,                                      // 0x1234
        0x03, 'a', 'b', 'c'});
    // The harness writes make_sample's record and reads it back, then passes the reading handler
    // to the lambda. Stage -1 there shows that Read ran to its end.
    harness::Bytes written = harness::check_round_trip(
        make_sample, [](BStreamFileToolkit&, BBaseOpcodeHandler& handler) {
            auto& record = static_cast<SampleRecord&>(handler);
            EXPECT_EQ(record.number, -2);
            EXPECT_EQ(record.point[1], -2.5f);
            EXPECT_EQ(record.small, 0x1234);
            EXPECT_STREQ(record.name, "abc");
            EXPECT_EQ(record.GetStage(), -1);
        });
    EXPECT_EQ(written, expected) << harness::hex(written);
    harness::check_prefixes(expected, make_sample);
}

TEST(MirraxHandlerBase, WriteIntoFullChunkIsPendingAndResumesAtTheSameStage) {
    harness::RecordingToolkit tk;
    auto handler = make_sample();
    char chunk[64];
    // With no room nothing goes out, so the stage stays 0 and no opcode is counted.
    EXPECT_EQ(write_into(tk, *handler, chunk, 0), StreamStatus::Pending);
    EXPECT_EQ(handler->GetStage(), 0);
    EXPECT_EQ(tk.GetOpcodeCount(), 0);
    // 3 bytes of room: the opcode and the first 2 bytes of the 4-byte integer go out, the
    // other 2 wait; the next primitive finds no room.
    EXPECT_EQ(write_into(tk, *handler, chunk, 3), StreamStatus::Pending);
    // The integer stage finished because its bytes are held in the byte buffer, 2 of them still
    // pending. WriteWords then found no room and stopped at stage 2.
    EXPECT_EQ(handler->GetStage(), 2);
    EXPECT_EQ(tk.GetByteBuffer().pending(), 2);
    EXPECT_EQ(tk.GetOpcodeCount(), 1);
    EXPECT_EQ(tk.GetObjectCount(), 1);
    EXPECT_EQ(write_into(tk, *handler, chunk, 64), StreamStatus::Ok);
    // 20 bytes: the 2 held-over integer bytes, 12 for the floats, 2 for the short, 1 length byte
    // and "abc".
    EXPECT_EQ(tk.CurrentBufferLength(), 2 + 12 + 2 + 1 + 3);
    EXPECT_EQ(handler->GetStage(), -1);
}

TEST(MirraxHandlerBase, ForcedTagsWriteTheTagHandlerAfterTheFields) {
    // The Tag slot holds a placeholder until the bookkeeping records are installed; its
    // Write fails, and the failure must reach the caller unchanged from the tag stage.
    harness::RecordingToolkit tk;
    // These settings make needs_tag report true, which the check below confirms.
    tk.SetWriteFlags(0x20);
    tk.SetLastKey(77);
    auto handler = make_sample();
    EXPECT_TRUE(handler->needs_tag(tk));
    char chunk[64];
    StreamStatus status = write_into(tk, *handler, chunk, 64);
    // Which branch applies depends on what the Tag slot holds. A placeholder fails at stage 6; a
    // real tag handler writes TKE_Tag as the last byte.
    if (dynamic_cast<TK_Unavailable*>(tk.GetOpcodeHandler(TKE_Tag))) {
        EXPECT_EQ(status, StreamStatus::Error);
        EXPECT_EQ(handler->GetStage(), 6);
    } else {
        EXPECT_EQ(status, StreamStatus::Ok);
        EXPECT_EQ(chunk[tk.CurrentBufferLength() - 1], (char)TKE_Tag);
    }
}

TEST(MirraxHandlerBase, DefaultsOfExecuteInterpretAndClone) {
    harness::RecordingToolkit tk;
    SampleRecord record;
    tk.SetLastKey(5);
    // The default Execute succeeds, and the last key set beforehand leaves the last-key count at
    // 0.
    EXPECT_EQ(record.Execute(tk), StreamStatus::Ok);
    EXPECT_EQ(tk.GetLastKeyCount(), 0);

    tk.SetReadFlags(0x1);
    // TK_Unavailable stands at the Color opcode, and each default method reports an error naming
    // that opcode.
    TK_Unavailable color(TKE_Color);
    EXPECT_EQ(color.Execute(tk), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "Execute function not implemented for opcode 0x22 (\")    Color               ");
    EXPECT_EQ(color.Interpret(tk, 1, 0), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "Interpret function not implemented for opcode 0x22 (\")    Color               ");
    EXPECT_EQ(color.Interpret(tk, 1, "x"), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "Interpret(string) function not implemented for opcode 0x22 (\")    Color               ");

    // copy starts non-null to show that the base clone overwrites it with null as well as
    // returning Error.
    BBaseOpcodeHandler* copy = &record;
    EXPECT_EQ(record.BBaseOpcodeHandler::clone(tk, &copy), StreamStatus::Error);
    EXPECT_EQ(copy, nullptr);
}

TEST(MirraxHandlerBase, OpcodeNameForms) {
    char buffer[64];
    // Names have a fixed width: the hex code, the printable character in parentheses when there is
    // one, then a padded name. An opcode without a name gets "-- 0x02 --".
    EXPECT_STREQ(BBaseOpcodeHandler::opcode_name(buffer, 0x00), "0x00        Termination         ");
    EXPECT_STREQ(BBaseOpcodeHandler::opcode_name(buffer, 0x53), "0x53 (S)    Shell               ");
    EXPECT_STREQ(BBaseOpcodeHandler::opcode_name(buffer, 0x02), "0x02        -- 0x02 --          ");
}

TEST(MirraxHandlerBase, CountsFromAStreamAreChecked) {
    struct Row {
        long long value;
        unsigned long long limit;
        StreamStatus expected;
    } rows[] = {
        {0, TK_Max_Stream_Count, StreamStatus::Ok},
        {16777216, TK_Max_Stream_Count, StreamStatus::Ok},
        {16777217, TK_Max_Stream_Count, StreamStatus::Error},
        {-1, TK_Max_Stream_Count, StreamStatus::Error},
        {(long long)0xFFFFFFFFu, TK_Max_Stream_Count, StreamStatus::Error},  // a u32 read as -1
        {70000LL * 70000LL, TK_Max_Stream_Count, StreamStatus::Error},        // product in 64 bits
        {255, 255, StreamStatus::Ok},
        {256, 255, StreamStatus::Error},
    };
    // check_stream_count accepts values from 0 up to the limit inclusive. For example, 16777216
    // passes and 16777217 fails. Negative values and the 4.9e9 product fail too. last_error is set
    // to the message only on failure.
    for (const Row& row : rows) {
        harness::RecordingToolkit tk;
        EXPECT_EQ(BBaseOpcodeHandler::check_stream_count(tk, row.value, "bad count", row.limit),
                  row.expected)
            << row.value;
        EXPECT_EQ(tk.last_error(), row.expected == StreamStatus::Ok ? "" : "bad count");
    }
}

TEST(MirraxHandlerBase, ResetClearsStagesAndLogText) {
    harness::RecordingToolkit tk;
    auto handler = make_sample();
    char chunk[64];
    ASSERT_EQ(write_into(tk, *handler, chunk, 64), StreamStatus::Ok);
    // The text is longer than sixteen characters, so the log buffer must grow past that size and
    // still return the full string.
    handler->set_log_text("some log text longer than sixteen");
    EXPECT_STREQ(handler->log_text(), "some log text longer than sixteen");
    handler->Reset();
    EXPECT_EQ(handler->GetStage(), 0);
    EXPECT_EQ(handler->GetProgress(), 0);
    EXPECT_STREQ(handler->log_text(), "");
    // After Reset, setting the length to 3 still leaves a terminator at index 3.
    handler->set_log_text_length(3);
    EXPECT_STREQ(handler->log_text() + 3, "");
}

// Number texts of the text form: six significant digits, exponent with every digit and a
// sign, locale ignored. Expected texts are independent: each row is checked by strtod.
TEST(MirraxHandlerBase, FormatFloatText) {
    // The rows show the rules. 0.01 stays plain but 0.009 becomes "9e-3". 1e6 switches to an
    // exponent. 12345678 rounds to six digits. Magnitudes below 1e-38 print "0", and ±3e38 clamp
    // to ±1e+38.
    struct Row {
        float value;
        const char* text;
    } rows[] = {
        {0.0f, "0"},          {1.0f, "1"},          {-2.5f, "-2.5"},
        {0.1f, "0.1"},        {0.01f, "0.01"},      {0.009f, "9e-3"},
        {123.456f, "123.456"}, {999999.0f, "999999"}, {1000000.0f, "1e+6"},
        {12345678.0f, "1.23457e+7"}, {1e10f, "1e+10"}, {1e-39f, "0"},
        {3.0e38f, "1e+38"},  {-3.0e38f, "-1e+38"}, {1.0f / 3.0f, "0.333333"},
    };
    char buffer[32];
    for (const Row& row : rows) {
        char* end = BBaseOpcodeHandler::format_float_text(buffer, row.value);
        EXPECT_STREQ(buffer, row.text) << row.value;
        EXPECT_EQ(end, buffer + std::strlen(buffer));
        double back = std::strtod(buffer, nullptr);
        // The reference is clamped to ±1e38 the way the formatter clamps, and values below 1e-38
        // are skipped because they print as 0. Otherwise the relative error must stay within 5e-6.
        double reference = std::fabs(row.value) > 1e38 ? std::copysign(1e38, row.value) : row.value;
        if (std::fabs(reference) >= 1e-38) {
            EXPECT_LE(std::fabs(back - reference), 5e-6 * std::fabs(reference)) << buffer;
        }
    }
}

TEST(MirraxHandlerBase, ParseFloatTextAgreesWithStrtof) {
    const char* inputs[] = {"0", "1", "-1", "+2.5", "  3.25xyz", ".5", "5.", "1e3", "1E-3",
                            "-7.125e+2", "123456789", "1e40", "1e-50", "0.000001", "2.5e",
                            "4e+", "\t-0.75"};
    // Both the value and the end pointer must match strtof, including leading blanks, trailing
    // junk, overflow to 1e40 and a dangling "e" or "e+".
    for (const char* input : inputs) {
        const char* end = nullptr;
        float value = BBaseOpcodeHandler::parse_float_text(input, &end);
        char* c_end = nullptr;
        float reference = std::strtof(input, &c_end);
        EXPECT_EQ(value, reference) << input;
        EXPECT_EQ(end, c_end) << input;
    }
    // Blanks between the 'e' and the exponent belong to the number.
    const char* spaced = "1.5e 2 rest";
    const char* end = nullptr;
    // Here the parser differs from strtof: the blank after 'e' is skipped, so it reads 1.5e2 = 150
    // and stops before " rest".
    EXPECT_EQ(BBaseOpcodeHandler::parse_float_text(spaced, &end), 150.0f);
    EXPECT_STREQ(end, " rest");
    // No digits: 0 and no end.
    for (const char* none : {"", "abc", "-", ".", "  e5"}) {
        end = none;
        EXPECT_EQ(BBaseOpcodeHandler::parse_float_text(none, &end), 0.0f);
        EXPECT_EQ(end, nullptr) << none;
    }
}

TEST(MirraxHandlerBase, NumberTextsIgnoreADecimalCommaLocale) {
    // The test is skipped where the system has no de_DE.UTF-8 locale, since a decimal-comma locale
    // cannot be set otherwise.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    char buffer[32];
    BBaseOpcodeHandler::format_float_text(buffer, 2.5f);
    const char* end = nullptr;
    float value = BBaseOpcodeHandler::parse_float_text("2.5", &end);
    // The C locale is restored before the checks, so later tests run under it even if an
    // expectation here fails.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_STREQ(buffer, "2.5");
    EXPECT_EQ(value, 2.5f);
}

TEST(MirraxHandlerBase, PrefixEqualIgnoringCase) {
    // Up to n characters are compared without regard to case, and the result is true as soon as
    // the second string ends, as "ab" against "A" shows.
    EXPECT_TRUE(BBaseOpcodeHandler::PrefixEqualIgnoringCase("<tke_Shell>", "<TKE_", 5));
    EXPECT_FALSE(BBaseOpcodeHandler::PrefixEqualIgnoringCase("<HSX>", "<TKE_", 5));
    EXPECT_TRUE(BBaseOpcodeHandler::PrefixEqualIgnoringCase("ab", "A", 5));  // second ended
}
