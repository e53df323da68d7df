// The readings CSV file on disk: whole rows only, on a full disk (a
// file-size limit stands in for it) and after a torn row left by a crash.
#include "readings_csv_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "file_size_limit.h"
#include "readings_csv.h"

using namespace readings;

namespace {

// Joins the test temp directory, a name prefix and the process id, so that separate runs do not
// share a file.
std::string temporaryPath(const char *name) {
    return ::testing::TempDir() + name + std::to_string(::getpid()) + ".csv";
}

// Reads the whole file in binary mode, so that line ends compare byte for byte.
std::string contentsOf(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The temporary stream truncates, writes and closes within this one statement.
void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Each row ends with its line feed. kRow3 has only its time, unit and link fields filled.
const std::string kRow1 = "2026-12-17T11:25:09.113+00:00,1,5,0.25,5,1,CV,,ok\n";
const std::string kRow2 = "2026-12-17T11:25:09.613+00:00,1,5.001,0.25,5,1,CV,,ok\n";
const std::string kRow3 = "2026-12-17T11:25:10.113+00:00,1,,,,,,,timeout\n";

}  // namespace

// The size cap lets the header, the earlier rows and half of the failing append reach the disk, so
// that append writes part of its text and fails. The file must then cut itself back to its last
// whole row, keep the system's message as its error, and close.
TEST(ReadingsCsvFile, AFullDiskUndoesTheShortWriteAndSaysWhy) {
    const std::string path = temporaryPath("csv_full_");
    const std::string header = readingsCsvHeader();
    struct Case {
        const char *what;
        std::string rowsBeforeFull;
        std::string failing;  // one append: a row, or several rows at once
    };
    const Case cases[] = {
        {"one row cut in the middle", kRow1 + kRow2, kRow3},
        {"a block of rows cut in its second row", kRow1, kRow2 + kRow3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReadingsCsvFile file;
        ASSERT_TRUE(file.open(path, ReadingsCsvFile::OpenMode::Replace)) << file.error();
        {
            // The cap holds only inside this block, so the checks below run without it.
            FileSizeLimit full(header.size() + c.rowsBeforeFull.size() + c.failing.size() / 2);
            ASSERT_TRUE(file.append(c.rowsBeforeFull)) << file.error();
            EXPECT_FALSE(file.append(c.failing));
        }
        EXPECT_EQ(file.error(), "File too large");
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(file.append(kRow1)) << "a failed file stays closed";
        // Nothing of the failing append survives, not even a whole row at its start.
        EXPECT_EQ(contentsOf(path), header + c.rowsBeforeFull);
    }
    std::remove(path.c_str());
}

// Opening in Append mode inspects what is already there. An empty file gets the header. An
// unterminated tail, whether part of a row or part of the header, is cut off and counted by
// trimmedBytes, so kRow3 starts on a fresh line.
TEST(ReadingsCsvFile, AppendingNeverGluesOntoAPartialRow) {
    const std::string path = temporaryPath("csv_append_");
    const std::string header = readingsCsvHeader();
    struct Case {
        const char *what;
        std::string before;
        std::string after;  // once kRow3 is appended
        std::uint64_t trimmed;
    };
    const Case cases[] = {
        {"empty file gets the header", "", header + kRow3, 0},
        {"whole rows are kept", header + kRow1, header + kRow1 + kRow3, 0},
        {"torn last row is cut off", header + kRow1 + kRow2.substr(0, 20), header + kRow1 + kRow3, 20},
        {"torn header is replaced", header.substr(0, 7), header + kRow3, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.before);
        ReadingsCsvFile file;
        ASSERT_TRUE(file.open(path, ReadingsCsvFile::OpenMode::Append)) << file.error();
        EXPECT_EQ(file.trimmedBytes(), c.trimmed);
        ASSERT_TRUE(file.append(kRow3)) << file.error();
        EXPECT_TRUE(file.close());
        EXPECT_EQ(contentsOf(path), c.after);
    }
    std::remove(path.c_str());
}

// The same object opens again after its failure. The half-written kRow2 is gone, so kRow3 lands
// directly after kRow1.
TEST(ReadingsCsvFile, AFileAfterAFullDiskTakesNewRowsWhole) {
    // The sequence of a log that hit a full disk and a later run that appends.
    const std::string path = temporaryPath("csv_again_");
    ReadingsCsvFile file;
    ASSERT_TRUE(file.open(path, ReadingsCsvFile::OpenMode::Replace));
    {
        FileSizeLimit full(readingsCsvHeader().size() + kRow1.size() + 10);
        ASSERT_TRUE(file.append(kRow1));
        ASSERT_FALSE(file.append(kRow2));
    }
    ASSERT_TRUE(file.open(path, ReadingsCsvFile::OpenMode::Append)) << file.error();
    ASSERT_TRUE(file.append(kRow3));
    file.close();
    EXPECT_EQ(contentsOf(path), readingsCsvHeader() + kRow1 + kRow3);
    std::remove(path.c_str());
}

// Replace discards everything already in the file, including an unterminated last line, and starts
// with the header.
TEST(ReadingsCsvFile, ReplacingEmptiesTheFile) {
    const std::string path = temporaryPath("csv_replace_");
    writeFile(path, "old contents\nmore");
    ReadingsCsvFile file;
    ASSERT_TRUE(file.open(path, ReadingsCsvFile::OpenMode::Replace));
    ASSERT_TRUE(file.append(kRow1));
    file.close();
    EXPECT_EQ(contentsOf(path), readingsCsvHeader() + kRow1);
    std::remove(path.c_str());
}

// A failed open leaves the file closed and puts the system's error text in error(). Here that is
// checked for a missing directory and for a path that is a directory.
TEST(ReadingsCsvFile, WhatCannotBeOpenedIsRefusedWithTheReason) {
    struct Case {
        std::string path;
        const char *error;
    };
    const Case cases[] = {
        {"/nonexistent-directory/readings.csv", "No such file or directory"},
        {::testing::TempDir(), "Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ReadingsCsvFile file;
        EXPECT_FALSE(file.open(c.path, ReadingsCsvFile::OpenMode::Append));
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.error(), c.error);
    }
}
