#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keys.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The name written for a code, checking that nothing beyond it was touched.
template <typename Namer>
std::string nameOf(Namer namer, int16_t code) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    namer(code, buffer);
    size_t length = std::strlen(buffer);
    // A quoted NUL byte is a name of three bytes whose string is one quote.
    if (length == 1 && buffer[0] == '\'' && buffer[2] == '\'') length = 3;
    EXPECT_LE(length + 1, kKeyNameSize) << code;
    for (size_t i = length + 1; i < sizeof buffer; ++i) {
        EXPECT_EQ(buffer[i], '#') << "byte " << i << " written for code " << code;
    }
    return std::string(buffer, length);
}

// The items of a replacement text (what follows the key), taken apart in work.
const Reassignment& replacementOf(KeyWork& work, const std::string& text) {
    Reassignment& r = work.reassignment;
    std::memcpy(r.text, text.data(), text.size());
    r.text[text.size()] = '\0';
    parseReplacement(r, r.text);
    return r;
}

}  // namespace

TEST(NameCharKey, Names) {
    struct Case {
        int16_t code;
        std::string name;
    };
    const Case cases[] = {
        {1, "<Ctrl-A>"},     {26, "<Ctrl-Z>"},    {10, "<Ctrl-J>"},     {12, "<Ctrl-L>"},
        {8, "<Backspace>"},  {9, "<Tab>"},        {13, "<CR>"},         {27, "<ESC>"},
        {269, "<CR>"},       {283, "<ESC>"},      {-229, "<ESC>"},      {257, "<Ctrl-A>"},
        // Bytes a terminal acts on are named, the code's low byte deciding.
        {28, "<0x1C>"},      {31, "<0x1F>"},      {127, "<0x7F>"},      {128, "<0x80>"},
        {155, "<0x9B>"},     {159, "<0x9F>"},     {-101, "<0x9B>"},     {0, "<0x00>"},
        {256, "<0x00>"},     {-256, "<0x00>"},    {512, "<0x00>"},
        // Everything else stands between single quotes.
        {32, "' '"},         {65, "'A'"},         {39, "'''"},          {126, "'~'"},
        {160, "'\xa0'"},     {200, "'\xc8'"},     {-1, "'\xff'"},       {321, "'A'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nameOf(nameCharKey, c.code), c.name) << c.code;
    }
}

TEST(NameExtendedKey, Names) {
    struct Case {
        int16_t code;
        const char* name;
    };
    const char* unknown = "<**Unknown**>";
    const Case cases[] = {
        {2, unknown},          {3, "<Attempted Nul character>"},        {4, unknown},
        {14, unknown},         {15, "<Tab>"},          {16, "<Alt-Q>"},  {25, "<Alt-P>"},
        {26, unknown},         {29, unknown},          {30, "<Alt-A>"},  {38, "<Alt-L>"},
        {39, unknown},         {43, unknown},          {44, "<Alt-Z>"},  {50, "<Alt-M>"},
        {51, unknown},         {58, unknown},          {59, "<F1>"},     {68, "<F10>"},
        {69, unknown},         {70, unknown},          {71, "<Home>"},   {72, "<Up-arrow>"},
        {73, "<PgUp>"},        {74, unknown},          {75, "<Left-arrow>"},
        {76, unknown},         {77, "<Right-arrow>"},  {78, unknown},    {79, "<End>"},
        {80, "<Down-arrow>"},  {81, "<PgDn>"},         {82, "<Ins>"},    {83, "<Del>"},
        {84, "<Shift-F1>"},    {93, "<Shift-F10>"},    {94, "<Ctrl-F1>"},
        {103, "<Ctrl-F10>"},   {104, "<Alt-F1>"},      {113, "<Alt-F10>"},
        {114, "<Ctrl-Prtscrn>"},                       {115, "<Ctrl-LeftArrow>"},
        {116, "<Ctrl-RightArrow>"},                    {117, "<Ctrl-End>"},
        {118, "<Ctrl-PgDn>"},  {119, "<Ctrl-Home>"},   {120, "<Alt-1>"}, {128, "<Alt-9>"},
        {129, "<Alt-0>"},      {130, "<Alt-->"},       {131, "<Alt-=>"}, {132, "<Ctrl-PgUp>"},
        {133, unknown},        {0, unknown},           {-1, unknown},    {-32768, unknown},
        {32767, unknown},      {256 + 59, unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nameOf(nameExtendedKey, c.code), c.name) << c.code;
    }
}

TEST(NameExtendedKey, NamesThe83KeyCodesAndNoOthers) {
    int named = 0;
    for (int code = -32768; code <= 32767; ++code) {
        char name[kKeyNameSize];
        nameExtendedKey(static_cast<int16_t>(code), name);
        if (std::strcmp(name, "<**Unknown**>") != 0) ++named;
    }
    // 3 and 15, 10 + 9 + 7 Alt letters, 10 function keys, 10 cursor keys,
    // 30 shifted function keys, 6 Ctrl keys, 10 Alt digits, Alt - and =, Ctrl-PgUp.
    EXPECT_EQ(named, 2 + 26 + 10 + 10 + 30 + 6 + 10 + 2 + 1);
}

TEST(ParseReplacement, Renderings) {
    struct Case {
        std::string text;
        std::string rendered;
    };
    const Case cases[] = {
        {"\"dir\";13p", "dir<CR>"},
        {"66p", "'B'"},
        {"\"cls\";13;0;68;p", "cls<CR><F10>"},
        {"0;59;\"x\"p", "<F1>x"},
        {"0;\"x\";59;p", "x<F1>"},
        {"\"a b\" ; 66p", "a b'B'"},
        {"8;8;8;p", "<Backspace><Backspace><Backspace>"},
        {"p", ""},
        {";;;p", ""},
        {"=;59;p", "<F1>"},
        {"66;0p", "'B'"},
        {"0;0;p", "<**Unknown**>"},
        {"65 66p", "'\xa6'"},  // one number, 6566, whose low byte is 0xA6
        {"\"dir\" 13p", "dir<CR>"},
        {"\"it;s\";p", "it;s"},
        {"\"a\"\"b\"p", "ab"},
        {"\"a\" \"b\"p", "ab"},
        {"12\"a;b\"p", "<Ctrl-L>"},
        {"\"stop", "sto;"},
        {"66pp", "'B'"},
        {"66;;p", "'B'"},
        {"\"x\"\tp", "x"},  // a tab outside quotes is a number text reading 0
        // Control bytes between quotes are named, never copied.
        {"\"\x1b[2J\r\"p", "<ESC>[2J<CR>"},
        {"\"\x01\x1a\x1c\x7f\xff\"p", "<Ctrl-A><Ctrl-Z><0x1C><0x7F>\xff"},
        {"\"\xc2\x9b" "2J\"p", "\xc2<0x9B>2J"},
        {"\"\xe2\x82\xac\"p", "\xe2\x82\xac"},
        // A character cut by the closing quote is not one character.
        {"\"\xe2\x82\";\"\xac\"p", "\xe2<0x82>\xac"},
        // Codes whose low byte is a control byte are named.
        {"155;256;28p", "<0x9B><0x00><0x1C>"},
        {"269;p", "<CR>"},
    };
    static KeyWork work;
    for (const Case& c : cases) {
        EXPECT_EQ(renderItems(replacementOf(work, c.text), work.replacement), c.rendered) << c.text;
    }
}

TEST(ReassignmentTypes, TheExactBytes) {
    // What the key types, never the names the report shows for it: codes by
    // their low byte, an extended key as NUL and its code, quoted bytes as
    // they stand (controls included).
    struct Case {
        std::string text;
        std::string types;
    };
    const Case cases[] = {
        {"0;68;\"dir\";13p", "dir\r"},
        {"65;66p", "B"},
        {"0;68;0;59;0;60;p", std::string("\0;\0<", 4)},
        {"65;155;256;321p", std::string("\x9b\0A", 3)},
        {"65;\"\x1b[2J\"p", "\x1b[2J"},
        {"65;\"a b\" ; 66p", "a bB"},
        {"65;\"stop", "sto;"},
        {"65;\"\xe2\x82\";\"\xac\"p", "\xe2\x82\xac"},
        {"65;p", ""},
    };
    static KeyWork work;
    for (const Case& c : cases) {
        Reassignment& r = work.reassignment;
        parseReassignment(r, c.text.data(), static_cast<uint16_t>(c.text.size()), c.text.size());
        ASSERT_TRUE(r.decoded) << c.text;
        unsigned char typed[64];
        const size_t length = reassignmentTypes(r, typed, sizeof typed);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(typed), length), c.types) << c.text;
        // Cut to a smaller room, it still tells how many bytes the key types.
        EXPECT_EQ(reassignmentTypes(r, typed, 1), c.types.size()) << c.text;
    }
}

namespace {

// The decoder's lines for a kept text, with the place it writes checked: it
// writes no more than the report of one sequence may take.
std::string decoded(const std::string& sequenceText) {
    static KeyWork work;
    static char out[kSequenceReportMax + 64];
    std::memset(out, '#', sizeof out);
    char* end = decodeReassignment(work, sequenceText.data(), static_cast<uint16_t>(sequenceText.size()),
                                   sequenceText.size(), out);
    EXPECT_LE(static_cast<size_t>(end - out), kSequenceReportMax);
    EXPECT_EQ(out[sizeof out - 1], '#');
    return std::string(out, end);
}

std::string redefinition(const char* keyName, const char* text) {
    char out[256];
    return std::string(out, printRedefinition(out, keyName, text));
}

}  // namespace

TEST(DecodeReassignment, Lines) {
    struct Case {
        std::string text;
        std::string line;  // without its six blanks and line end; empty: not decodable
    };
    const Case cases[] = {
        {"65;\"dir\";13p", "'A' redefinition to \"dir<CR>\""},
        {"65;66p", "'A' redefinition to 'B'"},
        {"27;\"cls\";13;0;68;p", "<ESC> redefinition to \"cls<CR><F10>\""},
        {"0;68;\"dir\";13p", "<F10> redefinition to \"dir<CR>\""},
        {"0;68;13p", "<F10> redefinition to \"<CR>\""},
        {"0;68;65;p", "<F10> redefinition to 'A'"},
        // The whole unquoted replacement, not only its first code.
        {"0;68;100;105;114;13p", "<F10> redefinition to 'd''i''r'<CR>"},
        {"0;68;100;\"ir\";13p", "<F10> redefinition to 'd'ir<CR>"},
        {"0;68;0;59;p", "<F10> redefinition to \"<F1>\""},
        {"0;68;0;59;0;60;p", "<F10> redefinition to \"<F1><F2>\""},
        {"0;68;0;59p", ""},
        {"65p", ""},
        {"\"a\";\"b\"p", ""},
        {"p", ""},
        {"65;p", "'A' redefinition to \"\""},
        {"0;68p", ""},
        {"0;68;p", ""},
        {"0;68; \"dir\"p", ""},
        {"\"a\";65;66;p", "<F7> redefinition to 'B'"},
        {"0;68;39p", "<F10> redefinition to '''"},
        {"65;39p", "'A' redefinition to '''"},
        {" 65;66p", "'A' redefinition to 'B'"},
        {"+65;66p", "'A' redefinition to 'B'"},
        {"-191;66p", "'A' redefinition to 'B'"},
        {"65;\"\x1b[2J\r\"p", "'A' redefinition to \"<ESC>[2J<CR>\""},
        {"27;\"\x1b[0;68;\"\"dir\"p", "<ESC> redefinition to \"<ESC>[0;68;dir\""},
    };
    for (const Case& c : cases) {
        // Where no redefinition line can be printed, the note shows the text.
        const std::string expected =
            c.line.empty() ? "      (what the key types could not be decoded: the sequence reads \"" + c.text + "\")\n"
                           : "      " + c.line + "\n";
        EXPECT_EQ(decoded(c.text), expected) << c.text;
    }
}

TEST(DecodeReassignment, LongRenderingIsShownWhole) {
    // The longest text the scanner keeps, every quoted byte a control byte.
    const std::string text = "65;\"" + std::string(1017, '\b') + "\"p";
    ASSERT_EQ(text.size(), kSequenceCapacity - 1);
    std::string names;
    for (int i = 0; i < 1017; ++i) names += "<Backspace>";
    EXPECT_EQ(decoded(text), "      'A' redefinition to \"" + names + "\"\n");

    std::string codes = "0;68;";
    std::string rendered;
    while (codes.size() < 1010) {
        codes += "0;3;";
        rendered += "<Attempted Nul character>";
    }
    EXPECT_GT(rendered.size(), 1000u);
    EXPECT_EQ(decoded(codes + "p"), "      <F10> redefinition to \"" + rendered + "\"\n");
}

TEST(PrintRedefinition, FormByFirstByte) {
    EXPECT_EQ(redefinition("<F1>", "'A'<CR>"), "      <F1> redefinition to 'A'<CR>\n");
    EXPECT_EQ(redefinition("<F1>", "<CR>'A'"), "      <F1> redefinition to \"<CR>'A'\"\n");
    EXPECT_EQ(redefinition("'A'", ""), "      'A' redefinition to \"\"\n");
}
