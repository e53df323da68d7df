// What a command prints on success: named fields, written either as plain
// text (a single field as its bare value, several as "name value" lines) or
// as one JSON object.
#ifndef KORVATEP_TOOL_REPORT_H
#define KORVATEP_TOOL_REPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"

namespace tool {

class Report {
public:
    void text(const std::string &name, const std::string &value);
    void real(const std::string &name, double value);  // shortest text that reads back the same
    void integer(const std::string &name, long long value);
    void word(const std::string &name, const std::string &value);  // "on", "CV": a string in JSON
    // Words: plain "OVP|FOLD", JSON ["OVP", "FOLD"]; none gives the name
    // alone in plain text (no trailing blank) and [] in JSON.
    void wordList(const std::string &name, const std::vector<std::string> &words);
    // A register: plain "20 EAV MAV", JSON {"value": 20, "words": ["EAV", "MAV"]}.
    void registerValue(const std::string &name, unsigned value, const std::vector<std::string> &words);
    // Error-queue entries: plain one "code text" line each, JSON an array of
    // {"code": -222, "message": "..."}.
    void errors(const std::vector<UnitError> &entries);

    void print(std::FILE *out, bool json) const;

private:
    struct Field {
        std::string name;
        std::string plain;  // may hold several lines (errors)
        std::string json;
        bool listOfLines = false;
    };
    std::vector<Field> fields_;
};

// A JSON string literal: quotes, backslashes, control characters and bytes
// beyond ASCII escaped, so any instrument reply gives valid JSON.
std::string jsonString(const std::string &text);

}  // namespace tool

#endif
