#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

namespace tillora::test {

// The console's terminal in a test: what is typed goes through a pipe (an anonymous pipe of the C
// runtime on Windows, which the console's reader thread reads), what is printed into a temporary
// file that is read back whole.
class TConsoleTerminal {
 public:
  TConsoleTerminal() {
#ifdef _WIN32
    EXPECT_EQ(::_pipe(FInput, 4096, _O_BINARY), 0);
#else
    EXPECT_EQ(::pipe(FInput), 0);
#endif
    FOutput = std::tmpfile();
  }
  ~TConsoleTerminal() {
    ::close(FInput[0]);
    if (FInput[1] >= 0) ::close(FInput[1]);
    std::fclose(FOutput);
  }
  TConsoleTerminal(const TConsoleTerminal&) = delete;
  TConsoleTerminal& operator=(const TConsoleTerminal&) = delete;

  int Input() const { return FInput[0]; }
  FILE* OutputFile() const { return FOutput; }

  void Type(const std::string& text) {
    ASSERT_EQ(::write(FInput[1], text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  }
  // The operator's end of input (Ctrl+D, or a service without a terminal).
  void EndInput() {
    ::close(FInput[1]);
    FInput[1] = -1;
  }
  std::string Output() {
    std::fflush(FOutput);
    std::rewind(FOutput);
    std::string text;
    for (int c; (c = std::fgetc(FOutput)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  int FInput[2] = {-1, -1};
  FILE* FOutput = nullptr;
};

}  // namespace tillora::test
