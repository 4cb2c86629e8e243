// Step 5 of the README's Try it, run as a user runs it: the command the README shows, against
// a real gateway; the README's table header, its rule and its csv lines must be those the
// tool prints now (the figures aside), so that the README never shows an older tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "RelayFixture.h"
#include "TestFiles.h"

namespace {

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find('\n', begin);
        std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t begin = 0;
    for (size_t comma; (comma = line.find(',', begin)) != std::string::npos; begin = comma + 1)
        fields.push_back(line.substr(begin, comma - begin));
    fields.push_back(line.substr(begin));
    return fields;
}

// A measured figure: digits with a point or a sign, or "-" where none was measured.
bool IsFigure(const std::string& field)
{
    return !field.empty() && field.find_first_not_of("0123456789.-") == std::string::npos;
}

// Step 5 of the README: its command's arguments after "fanoutbench.exe", and the lines the
// README shows for its output (the indented block after the command, indent removed).
struct ReadmeStep {
    std::string arguments;
    std::vector<std::string> output;
};

ReadmeStep StepFive(const std::string& readme)
{
    const std::string command = "    $ wine_env_run fanoutbench.exe ";
    ReadmeStep step;
    std::vector<std::string> lines = LinesOf(readme);
    size_t i = 0;
    while (i < lines.size() && lines[i].compare(0, command.size(), command) != 0)
        ++i;
    if (i == lines.size())
        return step;
    step.arguments = lines[i].substr(command.size());
    // The block ends at the first line that is neither indented nor empty.
    for (++i; i < lines.size() && (lines[i].empty() || lines[i].compare(0, 4, "    ") == 0); ++i)
        step.output.push_back(lines[i].empty() ? lines[i] : lines[i].substr(4));
    return step;
}

// The lines that begin with the prefix.
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

using ReadmeFanoutTest = RelayFixture;

TEST_F(ReadmeFanoutTest, StepFiveShowsWhatTheToolPrintsNow)
{
    std::string readme = ReadWholeFile(std::string("Z:") + ZORB_SOURCE_DIR + "/README.md");
    ASSERT_FALSE(readme.empty()) << "README.md of " << ZORB_SOURCE_DIR;
    ReadmeStep step = StepFive(readme);
    ASSERT_FALSE(step.arguments.empty()) << "no fanoutbench command in the README";
    // The README's gateway address, this gateway's here.
    std::string arguments = step.arguments;
    size_t address = arguments.find("127.0.0.1:");
    ASSERT_NE(std::string::npos, address) << arguments;
    size_t end = arguments.find(' ', address);
    arguments.replace(address, end - address, "127.0.0.1:" + std::to_string(m_port));

    SetEnvironmentVariableA("ZORB_BENCH_KEY", m_key.text.c_str());
    ProgramRun run = RunProgram("\"" + ProgramFolder() + "fanoutbench.exe\" " + arguments, ChildOptions(), 120000);
    SetEnvironmentVariableA("ZORB_BENCH_KEY", nullptr);
    ASSERT_EQ(0u, run.exitCode) << run.output;
    std::vector<std::string> printed = LinesOf(run.output);

    // The header and its rule, whole.
    std::vector<std::string> header = Starting(printed, "target ");
    ASSERT_EQ(1u, header.size()) << run.output;
    std::vector<std::string> readmeHeader = Starting(step.output, "target ");
    EXPECT_EQ(std::vector<std::string>{header[0]}, readmeHeader);
    std::vector<std::string> rule = Starting(printed, "-----");
    EXPECT_EQ(rule, Starting(step.output, "-----"));

    // The csv lines: as many, each with the tool's fields, a figure where the tool has one.
    std::vector<std::string> csv = Starting(printed, "csv,");
    std::vector<std::string> readmeCsv = Starting(step.output, "csv,");
    ASSERT_EQ(csv.size(), readmeCsv.size()) << run.output;
    for (size_t i = 0; i < csv.size(); ++i) {
        SCOPED_TRACE(readmeCsv[i]);
        std::vector<std::string> tool = Fields(csv[i]), shown = Fields(readmeCsv[i]);
        ASSERT_EQ(tool.size(), shown.size()) << csv[i];
        for (size_t f = 0; f < tool.size(); ++f) {
            if (IsFigure(tool[f])) {
                EXPECT_TRUE(IsFigure(shown[f])) << "field " << f << " of " << csv[i];
            } else if (f < 4 || tool[f] == "ok" || tool[f] == "deliver" || tool[f] == "report") {
                EXPECT_EQ(tool[f], shown[f]) << "field " << f << " of " << csv[i];
            }
        }
    }
}

}  // namespace
