// Where readings rows go: standard output, or a CSV file appended to through
// the one durable writer (whole rows only: a full disk leaves the file
// ending with its last whole row, and a torn last row of an earlier run is
// cut off before appending). The header goes only into an empty file, so a
// second run adds to the first.
#ifndef KORVATEP_TOOL_ROW_OUTPUT_H
#define KORVATEP_TOOL_ROW_OUTPUT_H

#include <string>

#include "readings_csv_file.h"

namespace tool {

class RowOutput {
public:
    // Throws OtherFailure when the file cannot be opened.
    explicit RowOutput(const std::string &path);

    // False when the reader of standard output has gone (a closed pipe):
    // nobody is left to write for. Throws OtherFailure when a file write
    // fails (the file then holds only whole rows).
    bool write(const std::string &rows);

private:
    readings::ReadingsCsvFile file_;
    bool toFile_ = false;
};

}  // namespace tool

#endif
