/*
 * Builds a command's success output as an ordered list of named fields. Each value is rendered
 * into both its plain-text form and its JSON form at the moment it is added, so print only picks
 * one form and lays the fields out. Fields keep the order they were added in. Every JSON string,
 * field names included, goes through jsonString.
 */
#include "report.h"

#include "readings_csv.h"
#include "register_words.h"

namespace tool {

std::string jsonString(const std::string &text) {
    std::string out = "\"";
    // Each byte is read as unsigned, so bytes of 0x80 and up compare as large rather than
    // negative, and they get escaped.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // The six characters of the escape and the terminating NUL fit in eight bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void Report::text(const std::string &name, const std::string &value) {
    fields_.push_back({name, value, jsonString(value)});
}

void Report::real(const std::string &name, double value) {
    const std::string shortest = readings::formatReal(value);
    // JSON has no NaN, so an empty text from formatReal becomes null in JSON and nan in plain
    // text.
    fields_.push_back({name, shortest.empty() ? "nan" : shortest, shortest.empty() ? "null" : shortest});
}

void Report::integer(const std::string &name, long long value) {
    fields_.push_back({name, std::to_string(value), std::to_string(value)});
}

void Report::word(const std::string &name, const std::string &value) { text(name, value); }

void Report::wordList(const std::string &name, const std::vector<std::string> &words) {
    std::string json = "[";
    for (std::size_t i = 0; i < words.size(); ++i) json += (i ? ", " : "") + jsonString(words[i]);
    // A list with no words gives an empty plain value, which print shows as the field name alone.
    fields_.push_back({name, readings::joinWords(words, "|"), json + "]"});
}

void Report::registerValue(const std::string &name, unsigned value, const std::vector<std::string> &words) {
    std::string plain = std::to_string(value);
    std::string json = "{\"value\": " + std::to_string(value) + ", \"words\": [";
    for (std::size_t i = 0; i < words.size(); ++i) {
        plain += ' ' + words[i];
        json += (i ? ", " : "") + jsonString(words[i]);
    }
    fields_.push_back({name, plain, json + "]}"});
}

void Report::errors(const std::vector<UnitError> &entries) {
    std::string plain, json = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Each entry ends its own line, so print can write the plain text just as it stands.
        plain += std::to_string(entries[i].code) + ' ' + entries[i].text + '\n';
        json += (i ? ", " : "") + std::string("{\"code\": ") + std::to_string(entries[i].code) +
                ", \"message\": " + jsonString(entries[i].text) + "}";
    }
    // The list-of-lines flag makes plain text show only the entries, without the field name
    // "errors".
    fields_.push_back({"errors", plain, json + "]", true});
}

void Report::print(std::FILE *out, bool json) const {
    if (json) {
        std::string object = "{";
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            // A report with no fields gives {}.
            object += (i ? ", " : "") + jsonString(fields_[i].name) + ": " + fields_[i].json;
        }
        std::fprintf(out, "%s}\n", object.c_str());
    } else {
        for (const Field &field : fields_) {
            if (field.listOfLines) {
                std::fputs(field.plain.c_str(), out);
            } else if (fields_.size() == 1) {
                std::fprintf(out, "%s\n", field.plain.c_str());
            } else if (field.plain.empty()) {
                std::fprintf(out, "%s\n", field.name.c_str());
            } else {
                std::fprintf(out, "%s %s\n", field.name.c_str(), field.plain.c_str());
            }
        }
    }
    std::fflush(out);
}

}  // namespace tool
