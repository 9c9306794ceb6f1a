#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "driver.h"
#include "test_support.h"

using namespace testing_support;

namespace {

struct Parsed {
    std::string openName;
    std::string shownName;
    std::string badArgument;  // empty: none
    bool switchGiven;         // /R
    bool allTerminals;        // /A
    bool json;                // /J
    bool html = false;        // /H
    bool safeCopy = false;    // /S (and /T)
    bool plainText = false;   // /T
};

Parsed parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "seqward2");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    static char shown[kNameCapacity];
    CommandLine commandLine;
    parseCommandLine(static_cast<int>(arguments.size()), argv.data(), shown, commandLine);
    return {commandLine.openName, commandLine.shownName,
            commandLine.badArgument != nullptr ? commandLine.badArgument : "",
            commandLine.options.redefinitionsOnly, commandLine.options.allTerminals, commandLine.options.json,
            commandLine.options.html, commandLine.options.safeCopy, commandLine.options.plainText};
}

// Runs each test in an empty directory of its own.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the X's in place, so the pattern must be a writable array and holds
        // the real name afterwards.
        char pattern[] = "/tmp/seqward2-driver-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        // The old directory is saved before the change below, because TearDown() needs it to get
        // back.
        ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
        ASSERT_EQ(chdir(directory_.c_str()), 0);
    }
    void TearDown() override {
        // Leaves the directory before deleting it, so that the process is not left in a directory
        // that is gone.
        ASSERT_EQ(chdir(previous_), 0);
        std::system(("rm -rf '" + directory_ + "'").c_str());
    }
    std::string directory_;
    char previous_[4096];
};

}  // namespace

TEST_F(CommandLineTest, SwitchForms) {
    struct Case {
        std::vector<std::string> arguments;
        Parsed expected;
    };
    const Case cases[] = {
        {{"readme.ans"}, {"readme.ans", "README.ANS", "", false, false, false}},
        {{"ReadMe.Ans"}, {"ReadMe.Ans", "README.ANS", "", false, false, false}},
        {{"readme.ans", "/r"}, {"readme.ans", "README.ANS", "", true, false, false}},
        {{"readme.ans", "/R"}, {"readme.ans", "README.ANS", "", true, false, false}},
        {{"readme.ans", "/a"}, {"readme.ans", "README.ANS", "", false, true, false}},
        {{"readme.ans", "/rA"}, {"readme.ans", "README.ANS", "", true, true, false}},
        {{"readme.ans/r"}, {"readme.ans", "README.ANS", "", true, false, false}},
        {{"readme.ans/rxyz"}, {"readme.ans", "README.ANS", "", true, false, false}},
        {{"readme.ans/a"}, {"readme.ans", "README.ANS", "", false, true, false}},
        {{"readme.ans/Ar"}, {"readme.ans", "README.ANS", "", true, true, false}},
        {{"readme.ans/ra"}, {"readme.ans", "README.ANS", "", true, true, false}},
        {{"readme.ans/r/a"}, {"readme.ans", "README.ANS", "", true, false, false}},
        {{"readme.ans/a/r"}, {"readme.ans", "README.ANS", "", false, true, false}},
        {{"readme.ans/a", "/r"}, {"readme.ans", "README.ANS", "", true, true, false}},
        {{"/apps/x.ans"}, {"", "", "", false, true, false}},
        {{"c:/reports/x.ans"}, {"c:", "C:", "", true, false, false}},
        {{"c:/apps/reports/x.ans"}, {"c:", "C:", "", false, true, false}},
        // "/ARCHIVE" begins with "/AR": both switches.
        {{"c:/archive/x.ans"}, {"c:", "C:", "", true, true, false}},
        {{"readme.ans", "-r"}, {"readme.ans", "README.ANS", "-R", false, false, false}},
        {{"readme.ans", "/rx"}, {"readme.ans", "README.ANS", "/RX", false, false, false}},
        {{"readme.ans", "/r", "extra"}, {"readme.ans", "README.ANS", "EXTRA", true, false, false}},
        {{"readme.ans", "/r", "/a", "/x"}, {"readme.ans", "README.ANS", "/A", true, false, false}},
        {{"readme.ans", "/x", "/a"}, {"readme.ans", "README.ANS", "/X", false, false, false}},
        {{"/r", "readme.ans"}, {"", "", "README.ANS", true, false, false}},
        {{"/r"}, {"", "", "", true, false, false}},
        {{""}, {"", "", "", false, false, false}},
        // /J, alone or with the others, in any order and case, given or glued.
        {{"readme.ans", "/j"}, {"readme.ans", "README.ANS", "", false, false, true}},
        {{"readme.ans", "/JR"}, {"readme.ans", "README.ANS", "", true, false, true}},
        {{"readme.ans", "/ja"}, {"readme.ans", "README.ANS", "", false, true, true}},
        {{"readme.ans", "/rJa"}, {"readme.ans", "README.ANS", "", true, true, true}},
        {{"readme.ans", "/JAR"}, {"readme.ans", "README.ANS", "", true, true, true}},
        {{"readme.ans/j"}, {"readme.ans", "README.ANS", "", false, false, true}},
        {{"readme.ans/rj"}, {"readme.ans", "README.ANS", "", true, false, true}},
        {{"readme.ans/JaRx"}, {"readme.ans", "README.ANS", "", true, true, true}},
        {{"readme.ans/j/a"}, {"readme.ans", "README.ANS", "", false, false, true}},
        {{"readme.ans/j", "/ar"}, {"readme.ans", "README.ANS", "", true, true, true}},
        {{"readme.ans/jj"}, {"readme.ans", "README.ANS", "", false, false, true}},
        // A letter twice, another letter, or none at all is no switch.
        {{"readme.ans", "/jj"}, {"readme.ans", "README.ANS", "/JJ", false, false, false}},
        {{"readme.ans", "/jx"}, {"readme.ans", "README.ANS", "/JX", false, false, false}},
        {{"readme.ans", "/rar"}, {"readme.ans", "README.ANS", "/RAR", false, false, false}},
        {{"readme.ans", "/"}, {"readme.ans", "README.ANS", "/", false, false, false}},
        {{"readme.ans", "j"}, {"readme.ans", "README.ANS", "J", false, false, false}},
        {{"readme.ans", "/j", "/x"}, {"readme.ans", "README.ANS", "/X", false, false, true}},
        // /H, with R and A, given or glued; never with /J, which also replaces the report.
        {{"readme.ans", "/h"}, {"readme.ans", "README.ANS", "", false, false, false, true}},
        {{"readme.ans", "/HA"}, {"readme.ans", "README.ANS", "", false, true, false, true}},
        {{"readme.ans", "/rah"}, {"readme.ans", "README.ANS", "", true, true, false, true}},
        {{"readme.ans/ha"}, {"readme.ans", "README.ANS", "", false, true, false, true}},
        {{"readme.ans", "/hj"}, {"readme.ans", "README.ANS", "/HJ", false, false, false, false}},
        {{"readme.ans", "/jh"}, {"readme.ans", "README.ANS", "/JH", false, false, false, false}},
        {{"readme.ans", "/hh"}, {"readme.ans", "README.ANS", "/HH", false, false, false, false}},
        // /S stands alone, as the second argument.
        {{"readme.ans", "/s"}, {"readme.ans", "README.ANS", "", false, false, false, false, true}},
        {{"readme.ans", "/S"}, {"readme.ans", "README.ANS", "", false, false, false, false, true}},
        {{"readme.ans", "/SA"}, {"readme.ans", "README.ANS", "/SA", false, false, false, false}},
        {{"readme.ans", "/JS"}, {"readme.ans", "README.ANS", "/JS", false, false, false, false}},
        {{"readme.ans", "/HS"}, {"readme.ans", "README.ANS", "/HS", false, false, false, false}},
        {{"readme.ans", "/S", "x"}, {"readme.ans", "README.ANS", "X", false, false, false, false, true}},
        {{"readme.ans/s"}, {"readme.ans/s", "README.ANS/S", "", false, false, false, false}},
        // /T, the plain text, stands alone as /S does.
        {{"readme.ans", "/t"}, {"readme.ans", "README.ANS", "", false, false, false, false, true, true}},
        {{"readme.ans", "/T"}, {"readme.ans", "README.ANS", "", false, false, false, false, true, true}},
        {{"readme.ans", "/TA"}, {"readme.ans", "README.ANS", "/TA", false, false, false, false}},
        {{"readme.ans", "/ST"}, {"readme.ans", "README.ANS", "/ST", false, false, false, false}},
        {{"readme.ans", "/T", "x"}, {"readme.ans", "README.ANS", "X", false, false, false, false, true, true}},
        {{"readme.ans/t"}, {"readme.ans/t", "README.ANS/T", "", false, false, false, false}},
    };
    for (const Case& c : cases) {
        const Parsed got = parse(c.arguments);
        std::string where;
        for (const std::string& argument : c.arguments) where += argument + " ";
        EXPECT_EQ(got.openName, c.expected.openName) << where;
        EXPECT_EQ(got.shownName, c.expected.shownName) << where;
        EXPECT_EQ(got.badArgument, c.expected.badArgument) << where;
        EXPECT_EQ(got.switchGiven, c.expected.switchGiven) << where;
        EXPECT_EQ(got.allTerminals, c.expected.allTerminals) << where;
        EXPECT_EQ(got.json, c.expected.json) << where;
        EXPECT_EQ(got.html, c.expected.html) << where;
        EXPECT_EQ(got.safeCopy, c.expected.safeCopy) << where;
        EXPECT_EQ(got.plainText, c.expected.plainText) << where;
    }
}

TEST_F(CommandLineTest, LongOptions) {
    struct Case {
        std::vector<std::string> arguments;
        Parsed expected;
        bool nameGiven;
    };
    const Case cases[] = {
        {{"--terminals", "x.ans"}, {"x.ans", "X.ANS", "", false, true, false}, true},
        {{"x.ans", "--harmful"}, {"x.ans", "X.ANS", "", true, false, false}, true},
        {{"--json", "x.ans", "--harmful", "--terminals"}, {"x.ans", "X.ANS", "", true, true, true}, true},
        {{"x.ans", "--html"}, {"x.ans", "X.ANS", "", false, false, false, true}, true},
        {{"x.ans", "--safe"}, {"x.ans", "X.ANS", "", false, false, false, false, true}, true},
        {{"x.ans", "/j", "--harmful"}, {"x.ans", "X.ANS", "", true, false, true}, true},
        {{"x.ans", "--json", "--json"}, {"x.ans", "X.ANS", "", false, false, true}, true},
        // "--" ends them: what follows is the classic line.
        {{"--json", "--", "--harmful", "/a"}, {"--harmful", "--HARMFUL", "", false, true, true}, true},
        {{"--json"}, {"", "", "", false, false, true}, false},
        {{"--"}, {"", "", "", false, false, false}, false},
        // Bad: unknown, in another case, or not joining; the first in the line is named.
        {{"x.ans", "--frob"}, {"x.ans", "X.ANS", "--FROB", false, false, false}, true},
        {{"x.ans", "--Json"}, {"x.ans", "X.ANS", "--JSON", false, false, false}, true},
        {{"x.ans", "--json", "--html"}, {"x.ans", "X.ANS", "--HTML", false, false, true}, true},
        {{"x.ans", "--safe", "--terminals"}, {"x.ans", "X.ANS", "--TERMINALS", false, false, false, false, true}, true},
        {{"x.ans", "/a", "--safe"}, {"x.ans", "X.ANS", "--SAFE", false, true, false}, true},
        {{"x.ans", "/x", "--frob"}, {"x.ans", "X.ANS", "/X", false, false, false}, true},
        {{"--frob", "x.ans", "/x"}, {"x.ans", "X.ANS", "--FROB", false, false, false}, true},
        {{"x.ans", "/r", "--json", "extra"}, {"x.ans", "X.ANS", "EXTRA", true, false, true}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "seqward2");
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        static char shown[kNameCapacity];
        CommandLine commandLine;
        parseCommandLine(static_cast<int>(arguments.size()), argv.data(), shown, commandLine);
        std::string where;
        for (const std::string& argument : c.arguments) where += argument + " ";
        EXPECT_EQ(std::string(commandLine.openName), c.expected.openName) << where;
        EXPECT_EQ(std::string(commandLine.shownName), c.expected.shownName) << where;
        EXPECT_EQ(std::string(commandLine.badArgument != nullptr ? commandLine.badArgument : ""),
                  c.expected.badArgument) << where;
        EXPECT_EQ(commandLine.options.redefinitionsOnly, c.expected.switchGiven) << where;
        EXPECT_EQ(commandLine.options.allTerminals, c.expected.allTerminals) << where;
        EXPECT_EQ(commandLine.options.json, c.expected.json) << where;
        EXPECT_EQ(commandLine.options.html, c.expected.html) << where;
        EXPECT_EQ(commandLine.options.safeCopy, c.expected.safeCopy) << where;
        EXPECT_EQ(commandLine.nameGiven, c.nameGiven) << where;
    }
    // A file of an option's name is a name.
    ASSERT_EQ(std::system("touch -- --json"), 0);
    const Parsed named = parse({"--json", "--harmful"});
    EXPECT_EQ(named.openName, "--json");
    EXPECT_TRUE(named.switchGiven);
    EXPECT_FALSE(named.json);
}

// The directory separator and the "r" of "run.txt" look just like the switch, so only the file's
// existence tells the two readings apart.
TEST_F(CommandLineTest, ExistingPathIsTakenWhole) {
    // Both paths are relative to the fixture's directory and must exist before parse() is called.
    ASSERT_EQ(mkdir("logs", 0755), 0);
    ASSERT_EQ(std::system("touch logs/run.txt"), 0);
    // It exists as typed: no switch is looked for in it.
    const Parsed whole = parse({"logs/run.txt"});
    EXPECT_EQ(whole.openName, "logs/run.txt");
    EXPECT_EQ(whole.shownName, "LOGS/RUN.TXT");
    EXPECT_FALSE(whole.switchGiven);
    // It does not exist: the name is cut at the first "/R", as ever.
    const Parsed cut = parse({"logs/run.txt/r"});
    EXPECT_EQ(cut.openName, "logs");
    EXPECT_EQ(cut.shownName, "LOGS");
    EXPECT_TRUE(cut.switchGiven);
}

TEST_F(CommandLineTest, OnlyANameTheSystemSaysIsNotThereIsCut) {
    // A loop of links or a name too long to look up: whether it exists
    // cannot be known, so it is taken whole (and fails to open with its
    // reason); a missing name and one below a file are cut.
    ASSERT_EQ(symlink("loop", "loop"), 0);
    ASSERT_EQ(std::system("touch file.ans"), 0);
    const std::string tooLong = std::string(300, 'r') + "/x.ans/a";
    struct Case {
        std::string typed;
        PathLookup lookup;
        std::string openName;
    };
    const Case cases[] = {
        {"loop/reports.ans/a", kPathUnknown, "loop/reports.ans/a"},
        {tooLong, kPathUnknown, tooLong},
        {"missing/reports.ans", kPathMissing, "missing"},
        {"file.ans/a", kPathMissing, "file.ans"},
        {"file.ans", kPathExists, "file.ans"},
        {"loop", kPathExists, "loop"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platformLookUpPath(c.typed.c_str()), c.lookup) << c.typed;
        EXPECT_EQ(parse({c.typed}).openName, c.openName) << c.typed;
    }
}

TEST(PrintNameMessage, TheReasonGoesUnderTheClassicLine) {
    EXPECT_EQ(captureReport([](ReportSink& sink) {
                  printNameMessage(sink, NameMessage::kCannotOpen, "X.ANS", "No such file or directory");
              }),
              "Error - Can't open infile \"X.ANS\"\n      (No such file or directory)\n\n");
    EXPECT_EQ(captureReport([](ReportSink& sink) {
                  printNameMessage(sink, NameMessage::kCannotRead, "-", "Bad file descriptor");
              }),
              "Error - Can't read infile \"-\"\n      (Bad file descriptor)\n\n");
    // Without a reason the classic message stands alone, as ever.
    EXPECT_EQ(captureReport([](ReportSink& sink) { printNameMessage(sink, NameMessage::kCannotOpen, "X.ANS"); }),
              "Error - Can't open infile \"X.ANS\"\n\n");
    EXPECT_EQ(captureReport([](ReportSink& sink) { printNameMessage(sink, NameMessage::kEmptyFile, "E"); }),
              "File \"E\" is empty!\n\n");
    EXPECT_EQ(captureReport([](ReportSink& sink) { printNameMessage(sink, NameMessage::kInvalidArgument, "/X"); }),
              "\aError - Invalid Argument: \"/X\"\n");
    // The system's words come from outside too: they are rendered.
    EXPECT_EQ(captureReport([](ReportSink& sink) {
                  printNameMessage(sink, NameMessage::kCannotOpen, "X", "bad\x1b[2J\nwords");
              }),
              "Error - Can't open infile \"X\"\n      (bad<ESC>[2J<Ctrl-J>words)\n\n");
}

TEST(PlatformErrorText, TheSystemsWordsCutToTheRoom) {
    char text[kReasonCapacity];
    EXPECT_STREQ(platformErrorText(ENOENT, text, sizeof text), std::strerror(ENOENT));
    EXPECT_STREQ(platformErrorText(EISDIR, text, sizeof text), "Is a directory");
    char small[5];
    EXPECT_STREQ(platformErrorText(EACCES, small, sizeof small), "Perm");
}

TEST(PlatformInputReady, AReadThatWouldWaitIsTold) {
    // A pipe with nothing in it would make its reader wait; with bytes in
    // it, or with its writing end closed (the read gives its end), it would not.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    InputFile file{ends[0], 0};
    EXPECT_FALSE(platformInputReady(&file));
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    EXPECT_TRUE(platformInputReady(&file));
    unsigned char byte = 0;
    ASSERT_EQ(platformReadInput(&file, &byte, 1), 1);
    EXPECT_FALSE(platformInputReady(&file));
    close(ends[1]);
    EXPECT_TRUE(platformInputReady(&file));
    EXPECT_EQ(platformReadInput(&file, &byte, 1), 0);
    close(ends[0]);

    // A regular file never waits, at its end too.
    char name[] = "/tmp/seqward2-ready-XXXXXX";
    const int stored = mkstemp(name);
    ASSERT_GE(stored, 0);
    unlink(name);
    InputFile regular{stored, 0};
    EXPECT_TRUE(platformInputReady(&regular));
    close(stored);

    // A descriptor poll cannot watch tells nothing: taken as waiting, so the output goes out.
    EXPECT_FALSE(platformInputReady(&regular));
}

TEST(FormatStartLine, SampleDates) {
    struct Case {
        unsigned char mode;
        DateTime when;
        const char* line;
    };
    // The time values run hour, minute, second, hundredths, day, month, year, a value that is 0 in
    // each row, and the weekday counted from Sunday as 0. The last two rows go out of range:
    // months 0 and 13 give an empty name, which leaves three blanks before the 5, and weekday 7
    // gives "xxxday". The year is padded to four digits, so 88 prints as 0088.
    const Case cases[] = {
        {0, {9, 5, 3, 7, 21, 12, 1988, 0, 3},
         "Program started under DOS on Wednesday, December 21, 1988 at 09:05:03.07\n"},
        {1, {0, 0, 0, 0, 5, 5, 1989, 0, 5}, "Program started under OS/2 on Friday, May  5, 1989 at 00:00:00.00\n"},
        {2, {23, 59, 59, 99, 31, 1, 2026, 0, 6},
         "Program started under OS/2 on Saturday, January 31, 2026 at 23:59:59.99\n"},
        {1, {12, 0, 0, 0, 5, 0, 1988, 0, 0}, "Program started under OS/2 on Sunday,   5, 1988 at 12:00:00.00\n"},
        {1, {12, 0, 0, 0, 5, 13, 88, 0, 7}, "Program started under OS/2 on xxxday,   5, 0088 at 12:00:00.00\n"},
    };
    for (const Case& c : cases) {
        char line[kStartLineMax];
        // The returned value bounds the string, so exactly the text written is compared and no
        // closing NUL is needed.
        EXPECT_EQ(std::string(line, formatStartLine(line, c.mode, c.when)), c.line);
    }
}

// With no sequences a single sentence replaces both counts; once there is one, the harmful count
// is printed even when it is 0.
TEST(PrintSummary, CountsInFull) {
    const std::string rule(78, '-');
    RunCounters clean = {};
    clean.bytesChecked = 10;
    EXPECT_EQ(captureReport([&](ReportSink& sink) { printSummary(sink, clean); }),
              "\n" + rule + "\n\nNo escape sequences detected\n\ntotal bytes checked=10\n");

    RunCounters found = {};
    // Too large for 16 bits, where it would wrap to 4464.
    found.totalSequences = 70000;
    found.harmfulSequences = 0;
    // This is 2 to the power 32 plus 100, so a count cut to 32 bits would print 100.
    found.bytesChecked = 4294967396LL;  // past 4 GiB
    EXPECT_EQ(captureReport([&](ReportSink& sink) { printSummary(sink, found); }),
              "\n" + rule +
                  "\n\n70000 total escape sequences detected\n"
                  "0 potentially harmful escape sequences detected\n\ntotal bytes checked=4294967396\n");
}
