// The profile parser against the table of cases it shares with the Python
// package's parser (tests/profiles/cases.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exit_status.h"
#include "profile.h"

using namespace tool;

namespace {

struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> steps;
    std::string error;
};

// A line starting with "=== " opens a case named by the rest. Following lines form the profile
// text, newlines kept. "--- steps" switches to one expected step per line, and "--- error" to the
// expected message. Lines before the first case are skipped, and of several error lines the last
// wins.
std::vector<Case> readCases() {
    std::ifstream file(PROFILE_CASES);
    std::vector<Case> cases;
    std::string line;
    enum { Profile, Steps, Error } part = Profile;
    while (std::getline(file, line)) {
        if (line.rfind("=== ", 0) == 0) {
            cases.push_back({line.substr(4), "", {}, ""});
            part = Profile;
        } else if (cases.empty()) {
            continue;  // the file's own comment
        } else if (line == "--- steps") {
            part = Steps;
        } else if (line == "--- error") {
            part = Error;
        } else if (part == Profile) {
            cases.back().text += line + "\n";
        } else if (part == Steps) {
            cases.back().steps.push_back(line);
        } else {
            cases.back().error = line;
        }
    }
    return cases;
}

// Up to 12 significant digits with trailing zeros dropped, so 2.5 gives "2.5" and 10.0 gives "10".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", value);
    return text;
}

// A step as the table writes it.
std::string described(const Step &step) {
    // Indexed by the quantity's enum value, so this order must match the enum's order.
    static const char *const quantities[] = {"volt", "curr", "ovp"};
    const std::string quantity = quantities[static_cast<int>(step.quantity)];
    // The label is step.text from index 5 up to its first colon; a text such as "step 12: …"
    // yields "12". A unit of 0 is written as "-".
    std::string text = step.text.substr(5, step.text.find(':') - 5) + ": " +
                       (step.unit ? std::to_string(step.unit) : "-") + " ";
    switch (step.kind) {
    case StepKind::Set:
        return text + "set " + quantity + " " + number(step.value);
    case StepKind::Output:
        return text + "output " + (step.on ? "on" : "off");
    case StepKind::Ramp:
        return text + "ramp " + quantity + " " + number(step.value) + " " + number(step.seconds);
    case StepKind::Dwell:
        return text + "dwell " + number(step.seconds);
    case StepKind::Wait:
        return text + "wait " + quantity + (step.below ? " < " : " > ") + number(step.value) +
               (step.limit ? " limit " + number(*step.limit) : "");
    case StepKind::Log:
        return text + "log";
    }
    return text;
}

}  // namespace

// Cases with an error must throw UsageError with exactly that text. The others must give the
// listed steps, numbered 1, 2, 3 and so on in order.
TEST(ProfileParser, GivesTheTablesStepsAndErrors) {
    const std::vector<Case> cases = readCases();
    // Requiring at least ten cases keeps a missing or misread table from passing with nothing
    // checked.
    ASSERT_GE(cases.size(), 10u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error.empty()) {
            try {
                parseProfile(c.text, "p");
                ADD_FAILURE() << "parsed";
            } catch (const UsageError &error) {
                EXPECT_EQ(error.what(), c.error);
            }
            continue;
        }
        std::vector<std::string> steps;
        std::size_t number = 0;
        for (const Step &step : parseProfile(c.text, "p")) {
            steps.push_back(described(step));
            EXPECT_EQ(step.number, ++number);
        }
        EXPECT_EQ(steps, c.steps);
    }
}
