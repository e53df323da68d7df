// The data log on its own: header, one whole row per reading, the shared
// format, lost links said in words, and a file that cannot be written.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "readings_log.h"

using namespace chart;

namespace {

std::vector<std::string> linesOf(const std::string &path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Appends the process id so that runs in parallel processes do not share a file; "log_rows_" in
// process 4242 gives the temp directory plus "log_rows_4242.csv".
std::string temporaryPath(const char *name) {
    return ::testing::TempDir() + name + std::to_string(::getpid()) + ".csv";
}

}  // namespace

TEST(ReadingsLog, WritesTheHeaderAndOneRowPerReadingAsItComes) {
    const std::string path = temporaryPath("log_rows_");
    ReadingsLog log;
    ASSERT_TRUE(log.start(path)) << log.error();
    korvatep::units::UnitReading reading;
    // 1'700'000'000'250 ms lies 250 ms past a whole second, and the row must keep that fraction as
    // ".250".
    reading.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'250));
    reading.unit = 2;
    reading.voltage = 5.0001;
    reading.current = 0.25;
    reading.voltageSet = 5.0;
    reading.currentSet = 1.0;
    // The set values 5.0 and 1.0 must come out as "5" and "1", without trailing zeros, as the
    // expected row shows.
    reading.condition = 0x01 | 0x08;  // CV and OVP
    reading.outputOn = true;
    ASSERT_TRUE(log.append(reading));
    // Visible at once, before the log stops.
    EXPECT_EQ(linesOf(path).size(), 2u);

    korvatep::units::UnitReading lost;
    lost.time = reading.time + std::chrono::milliseconds(500);
    lost.unit = 2;
    // A lost link leaves the measurements unset, so its row keeps the time and unit but has empty
    // value, mode and protection columns and "lost" as its link.
    lost.link = korvatep::units::LinkState::Lost;
    ASSERT_TRUE(log.append(lost));
    EXPECT_EQ(log.rows(), 2u);
    log.stop();

    const std::vector<std::string> lines = linesOf(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "time,unit,voltage_V,current_A,voltage_set_V,current_set_A,mode,protection,link");
    EXPECT_NE(lines[1].find(",2,5.0001,0.25,5,1,CV,OVP,ok"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(",2,,,,,,,lost"), std::string::npos) << lines[2];
    EXPECT_NE(lines[1].find(".250"), std::string::npos) << "milliseconds: " << lines[1];
    std::remove(path.c_str());
}

TEST(ReadingsLog, AFileThatCannotBeWrittenIsRefusedWithTheReason) {
    ReadingsLog log;
    EXPECT_FALSE(log.start("/nonexistent-directory/readings.csv"));
    EXPECT_FALSE(log.active());
    // The reason given is the system's error text for the missing directory.
    EXPECT_EQ(log.error(), "No such file or directory");
    // Once start has failed, append refuses to write and returns false.
    EXPECT_FALSE(log.append(korvatep::units::UnitReading{}));
}
