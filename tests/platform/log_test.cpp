/*
 * Tests the diagnostic log, which writes each line both to a UTF-16LE file and to the console as
 * UTF-8. The fixture points stderr at a file in a private folder, so the tests can read back both
 * copies. They open the log, print through the wide and narrow calls, and in most cases close it
 * before reading, because lines stay in a buffer between flushes. Return values, prefixes,
 * continued lines, cutting, flushing, ending by a signal and use from several threads are checked
 * this way.
 */
#include "platform/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "tests/platform/test_files.h"

namespace velmox::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;

// A regular expression for the time stamp that starts a line, such as "[09:05:07.042] ".
const std::string kPrefix = R"(\[\d\d:\d\d:\d\d\.\d\d\d\] )";

// Opens the log in a private folder with the console redirected to a file.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir::Create("test");
    ASSERT_TRUE(dir_);
    // Sends out what was buffered for the real stderr before the descriptor changes underneath it.
    std::fflush(stderr);
    saved_stderr_ = dup(STDERR_FILENO);
    const int console = open((dir_->path() / "console").c_str(), O_WRONLY | O_CREAT, 0600);
    dup2(console, STDERR_FILENO);
    // Descriptor 2 now refers to the same open file, so this copy is no longer needed.
    close(console);
    log_ = dir_->path() / "save.log";
  }
  void TearDown() override {
    // The log closes first, while stderr still leads to the test's file; only then does the real
    // stderr come back.
    CloseConsoleWindow();
    dup2(saved_stderr_, STDERR_FILENO);
    close(saved_stderr_);
  }
  // "save.log" decoded from UTF-16LE.
  std::string LogText() {
    const std::string bytes = ReadAll(log_);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      // The low byte comes first: the bytes 66 8F give the unit 0x8F66. An odd byte at the end is
      // ignored here.
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return Utf16ToUtf8(units);
  }

  std::optional<TempDir> dir_;
  fs::path log_;
  int saved_stderr_ = -1;
};

TEST_F(LogTest, NothingIsWrittenWithoutTheMarker) {
  {
    testing::ScopedWorkingDirectory cwd(dir_->path());
    EXPECT_FALSE(OpenLogIfMarkerPresent());
  }
  EXPECT_FALSE(IsLogOpen());
  // With the log closed the call returns 0 and neither the file nor the console gets anything.
  EXPECT_EQ(LogPrint("MODEL_NAME: %s\n", "DSP"), 0);
  EXPECT_FALSE(fs::exists(log_));
  EXPECT_EQ(ReadAll(dir_->path() / "console"), "");

  testing::WriteAll(dir_->path() / "savelog.ini", "");
  {
    testing::ScopedWorkingDirectory cwd(dir_->path());
    EXPECT_TRUE(OpenLogIfMarkerPresent());
  }
  // Counts the message "MODEL_NAME: DSP" with its line break, 15 + 1, and not the time stamp.
  EXPECT_EQ(LogPrint("MODEL_NAME: %s\n", "DSP"), 16);
  CloseConsoleWindow();
  EXPECT_TRUE(std::regex_match(LogText(), std::regex(kPrefix + "MODEL_NAME: DSP\n")));
}

TEST_F(LogTest, LinesCarryThePrefixUnlessTheyContinueALine) {
  ASSERT_EQ(InitConsoleWindow(log_), 0);
  EXPECT_EQ(LogPrint("open %s failed\n", "gain 50%_%s.spf"), 28)
      << "an argument is printed, never read as a format";
  // Has no line break, so the line stays open for the calls below.
  LogPrint("SEND:");
  {
    // While this object lives, calls add to the open line without a prefix. Its scope ends after
    // the line break, so the next message gets its prefix again.
    LogLineContinuation continuation;
    for (int byte : {0xAA, 0x01, 0x5F}) LogPrint(" %02X", byte);
    LogPrint("\n");
  }
  EXPECT_EQ(LogPrint("\u8F66 %d\n", 7), 4) << "UTF-16 units of the message";
  CloseConsoleWindow();

  const std::string expected_lines = kPrefix + "open gain 50%_%s.spf failed\n" + kPrefix +
                                     "SEND: AA 01 5F\n" + kPrefix + "\u8F66 7\n";
  EXPECT_TRUE(std::regex_match(LogText(), std::regex(expected_lines))) << LogText();
  EXPECT_TRUE(std::regex_match(ReadAll(dir_->path() / "console"), std::regex(expected_lines)))
      << "the console gets the same lines as UTF-8";
  const std::string bytes = ReadAll(log_);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("[\0", 2)) << "UTF-16LE without a byte-order mark";
}

TEST_F(LogTest, NarrowLinesLandInTheFilesOwnEncoding) {
  ASSERT_EQ(InitConsoleWindow(log_), 0);
  LogPrint("mixer open\n");
  EXPECT_EQ(LogPrintA("STATUS_READ_TIMER reaching ...\n"), 31) << "bytes of the message";
  // In UTF-8 the first character takes 3 bytes and the accented one 2, so the 9 characters and the
  // line break make 12 bytes rather than the 9 units a wide call would count.
  EXPECT_EQ(LogPrintA("%s caf\u00E9 %d\n", "\u8F66", 3), 12);
  LogPrint("SEND:");
  {
    LogLineContinuation continuation;
    LogPrintA(" %02X", 0xAA);
    LogPrint("\n");
  }
  CloseConsoleWindow();
  const std::string bytes = ReadAll(log_);
  // Narrow bytes written as they are could leave an odd length and shift the units after them by
  // one byte.
  ASSERT_EQ(bytes.size() % 2, 0u) << "whole UTF-16 units only";
  const std::string expected_lines = kPrefix + "mixer open\n" + kPrefix +
                                     "STATUS_READ_TIMER reaching ...\n" + kPrefix +
                                     "\u8F66 caf\u00E9 3\n" + kPrefix + "SEND: AA\n";
  EXPECT_TRUE(std::regex_match(LogText(), std::regex(expected_lines)))
      << "the whole file reads as UTF-16LE: " << LogText();
  EXPECT_TRUE(std::regex_match(ReadAll(dir_->path() / "console"), std::regex(expected_lines)))
      << "the console gets the same lines as UTF-8";
}

TEST_F(LogTest, LongMessagesAreCutToTheBufferSize) {
  ASSERT_EQ(InitConsoleWindow(log_), 0);
  const std::string long_text(3000, 'x');
  EXPECT_EQ(LogPrint("%s", long_text), 1023);
  // 1022 bytes and a two-byte character make 1024, one more than the 1023 that fit. Cutting at
  // 1023 would leave half a character, so the result is 1022.
  EXPECT_EQ(LogPrintA("%s", std::string(1022, 'y') + "\u00E9"), 1022)
      << "a two-byte character that does not fit is left out whole";
}

TEST_F(LogTest, TheFileIsFlushedOnTheTwelfthCallAndEveryEleventhAfter) {
  ASSERT_EQ(InitConsoleWindow(log_), 0);
  std::vector<std::uintmax_t> sizes;
  for (int call = 1; call <= 23; ++call) {
    LogPrint("line %d\n", call);
    // The size on disk leaves out what is still buffered, so it grows only at a flush. Index 10
    // holds the size after call 11, index 11 after call 12, and 12 + 11 gives call 23.
    sizes.push_back(fs::file_size(log_));
  }
  EXPECT_EQ(sizes[10], 0u) << "11 calls stay in the buffer";
  EXPECT_GT(sizes[11], 0u) << "the 12th call flushes";
  EXPECT_EQ(sizes[21], sizes[11]);
  EXPECT_GT(sizes[22], sizes[21]) << "the 23rd call flushes again";
}

// A session ended by SIGTERM (a shutdown, "kill") or SIGINT (Ctrl+C in its
// console) leaves every line it logged, though fewer than 12 calls never
// reach a regular flush.
// The thread sanitizer runs signal handlers late, from its own handler, and
// now and then loses the signal the handler raises again to end the process:
// the child then never ends. The test holds one thread, so the sanitizer has
// nothing to check here; the other builds run it.
#if !defined(__SANITIZE_THREAD__)
TEST_F(LogTest, ASessionEndedBySigtermOrSigintKeepsItsLines) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    const fs::path log = dir_->path() / ("killed-" + std::to_string(signal_number) + ".log");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      if (InitConsoleWindow(log) != 0) _exit(2);
      // Eleven lines, one short of the first regular flush, so they reach the file only if the
      // ending signal causes them to be written.
      for (int line = 1; line <= 11; ++line) LogPrint("line %d\n", line);
      const char go = 'r';
      if (write(ready[1], &go, 1) != 1) _exit(3);
      for (;;) pause();  // until the signal ends it
    }
    // With the parent's write end closed, the read below returns 0 if the child exits early,
    // instead of waiting for ever.
    close(ready[1]);
    char got = 0;
    // Holds the signal back until the child has logged all its lines.
    ASSERT_EQ(read(ready[0], &got, 1), 1) << "the child logged its lines";
    close(ready[0]);
    ASSERT_EQ(kill(child, signal_number), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The process must end by the signal itself, not by a normal exit, so that its parent sees the
    // true cause.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << "the signal still ends the process";
    // LogText() reads the file log_ names, so it is pointed at the child's log.
    log_ = log;
    const std::string text = LogText();
    for (int line = 1; line <= 11; ++line) {
      EXPECT_NE(text.find("line " + std::to_string(line) + "\n"), std::string::npos)
          << "line " << line << " of: " << text;
    }
  }
}
#endif

TEST_F(LogTest, EightThreadsNeverInterleaveALine) {
  ASSERT_EQ(InitConsoleWindow(log_), 0);
  constexpr int kThreads = 8, kLines = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // One line in three calls, as the frame trace writes them.
        LogPrint("T%d line %d:", t, i);
        // The line opened by the call above is still unfinished, so no other thread's text may
        // land in it before " end".
        LogLineContinuation continuation;
        LogPrint(" payload");
        LogPrint(" end\n");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  CloseConsoleWindow();

  const std::string text = LogText();
  const std::regex line_pattern(kPrefix + R"(T(\d) line (\d+): payload end)");
  std::vector<int> next(kThreads, 0);
  std::size_t start = 0, lines = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, line_pattern)) << "broken line: " << line;
    const int thread = std::stoi(match[1]);
    // Each thread numbers its lines from 0, so a lost, repeated or swapped line breaks the count
    // for that thread.
    EXPECT_EQ(std::stoi(match[2]), next[thread]++) << "lines of one thread stay in order";
    ++lines;
  }
  // After the last line break nothing may be left over, so the text ends with a whole line.
  EXPECT_EQ(start, text.size());
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace velmox::platform
