// Text shown on a terminal: every control character, every byte that is not well-formed
// UTF-8 and the backslash itself are escaped; well-formed text stays; a line is written
// whole, a NUL inside a piece included, with only its own newline.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ostrel/TerminalText.h"

namespace {

using namespace std::string_literals;

TEST(TerminalText, EscapesWhatATerminalWouldActOnAndKeepsTheRest) {
    struct Case {
        const char* name;
        // Literals holding a NUL use the s suffix, so the std::string keeps the bytes after the
        // NUL instead of stopping at it.
        std::string text, shown;
    } cases[] = {
        {"plain text", "Bracket 12 'a' \"b\" ~", "Bracket 12 'a' \"b\" ~"},
        {"empty", "", ""},
        {"a backslash is doubled", "C:\\parts\\x1b", "C:\\\\parts\\\\x1b"},
        {"NUL, tab, line feed, carriage return", "a\0b\tc\nd\re"s, "a\\0b\\tc\\nd\\re"},
        {"a NUL first and last", "\0x\0"s, "\\0x\\0"},
        {"other C0 controls and DEL", "\x01\x07\x08\x0b\x0c\x1b\x1f\x7f", "\\x01\\x07\\x08\\x0b\\x0c\\x1b\\x1f\\x7f"},
        {"a title sequence and a screen clear", "\x1b]0;PWNED\x07\x1b[2J", "\\x1b]0;PWNED\\x07\\x1b[2J"},
        {"a forged diagnostic line", "x\nerror: forged", "x\\nerror: forged"},
        {"C1 controls in UTF-8", "\xc2\x80 \xc2\x9b[2J \xc2\x9f", "\\u0080 \\u009b[2J \\u009f"},
        {"well-formed UTF-8 stays", "\xc2\xa0 \xc3\xa9 \xe2\x82\xac \xef\xbf\xbd \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
         "\xc2\xa0 \xc3\xa9 \xe2\x82\xac \xef\xbf\xbd \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
        {"a lone 8-bit CSI and other lone bytes", "\x9b[2J \x80 \xbf \xff", "\\x9b[2J \\x80 \\xbf \\xff"},
        {"a sequence cut by the end", "a\xe2\x82", "a\\xe2\\x82"},
        {"a sequence cut by a quote", "'\xe2\x82'", "'\\xe2\\x82'"},
        {"a sequence cut by a control", "\xf0\x9f\x1b[2J", "\\xf0\\x9f\\x1b[2J"},
        {"overlong forms", "\xc0\xaf \xc1\xbf \xe0\x80\xaf \xf0\x80\x80\xaf",
         "\\xc0\\xaf \\xc1\\xbf \\xe0\\x80\\xaf \\xf0\\x80\\x80\\xaf"},
        {"an overlong escape", "\xc0\x9b", "\\xc0\\x9b"},
        {"surrogates", "\xed\xa0\x80 \xed\xbf\xbf", "\\xed\\xa0\\x80 \\xed\\xbf\\xbf"},
        {"past U+10FFFF", "\xf4\x90\x80\x80 \xf5\x80\x80\x80", "\\xf4\\x90\\x80\\x80 \\xf5\\x80\\x80\\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE adds the case name to any failure, so the failing row can be told from the
        // others.
        EXPECT_EQ(Ostrel::TerminalText(c.text), c.shown);
    }
}

// What is shown reads back as the text, byte for byte: the escapes are unambiguous.
TEST(TerminalText, WhatIsShownReadsBackAsTheText) {
    // Each byte value is followed by the four literal characters of an escape, so the shown text
    // reads back unambiguously only if real backslashes are doubled.
    std::string every;
    for (int byte = 0; byte < 256; ++byte) {
        every += static_cast<char>(byte);
        every += "\\x1b";
    }
    every += "\xc2\x9b\xe2\x82\xac\\0\\";
    const std::string shown = Ostrel::TerminalText(every);
    std::string back;
    // hex handles only digits and lowercase letters, matching the lowercase escapes in the cases
    // above.
    auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t at = 0; at < shown.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(shown[at]);
        // No C0 control or DEL may appear in the shown text; bytes from 0x80 up are allowed
        // because well-formed UTF-8 passes through.
        ASSERT_TRUE(c >= 0x20 && c != 0x7f) << at;
        if (c != '\\') {
            back += shown[at];
            continue;
        }
        ASSERT_LT(at + 1, shown.size());
        const char e = shown[++at];
        if (e == '\\') {
            back += '\\';
        } else if (e == '0' || e == 't' || e == 'n' || e == 'r') {
            back += e == '0' ? '\0' : e == 't' ? '\t' : e == 'n' ? '\n' : '\r';
        } else if (e == 'x') {
            // The decoder takes exactly two hex digits after \x.
            back += static_cast<char>(hex(shown[at + 1]) * 16 + hex(shown[at + 2]));
            at += 2;
        } else {
            ASSERT_EQ(e, 'u');
            ASSERT_EQ(shown.substr(at + 1, 2), "00");
            back += '\xc2';
            back += static_cast<char>(hex(shown[at + 3]) * 16 + hex(shown[at + 4]));
            at += 4;
        }
    }
    // Equality shows that each escape maps back to its own input bytes and that no raw byte was
    // lost or added.
    EXPECT_EQ(back, every);
}

TEST(TerminalText, ALineIsWrittenWholeWithItsOwnNewlineOnly) {
    // tmpfile opens the file for update, so the same handle can be rewound and read back.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string name = "W\x1b[31m\r\0\nerror: forged"s;
    // The pieces are written in order and the name is escaped; its NUL is kept because name is
    // built with the s suffix.
    Ostrel::WriteTerminalLine(file, {"warning: part '", name, "': ", "left out"});
    // An empty list still writes a line made of just its newline, which gives the second \n in the
    // expected text.
    Ostrel::WriteTerminalLine(file, {});
    std::rewind(file);
    std::string written;
    for (int c; (c = std::fgetc(file)) != EOF;) written += static_cast<char>(c);
    std::fclose(file);
    // The newline inside the name shows as a backslash and n, so the file holds exactly two real
    // newlines.
    EXPECT_EQ(written, "warning: part 'W\\x1b[31m\\r\\0\\nerror: forged': left out\n\n");
}

}  // namespace
