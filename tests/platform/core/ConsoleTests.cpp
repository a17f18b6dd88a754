/*
 * Tests that print joins its arguments with one space and ends the line, and that an inner
 * OutputCapture takes writes away from an outer one while it exists. System log writes go only to
 * a capture aimed at the system log.
 */
#include <gtest/gtest.h>

#include "platform/core/Console.h"

using namespace platform;

TEST(ConsoleTest, PrintJoinsItemsWithOneBlankAndCapturesNest) {
    OutputCapture outer;
    print("deleteFile", "/home/x/tmp/www/profile/upload.jpg");
    {
        OutputCapture inner;
        Console::writeLine("\n COPY Error\n");
        EXPECT_EQ(inner.writes(), std::vector<std::string>{"\n COPY Error\n"});
    }
    Console::writeLine("after");
    // The inner write is absent here; text() ends each captured write with a newline.
    EXPECT_EQ(outer.text(), "deleteFile /home/x/tmp/www/profile/upload.jpg\nafter\n");
}

TEST(ConsoleTest, SystemLogCaptureIsSeparateFromTheConsole) {
    OutputCapture console;
    OutputCapture log(OutputCapture::Target::SystemLog);
    SystemLog::write("connection log line");
    EXPECT_TRUE(console.writes().empty());
    EXPECT_EQ(log.writes(), std::vector<std::string>{"connection log line"});
}
