// pipe_driver PROGRAM [ARGUMENTS...]
//
// Starts PROGRAM with its standard input and output on pipes made here with
// CreatePipe, the way a Windows chess interface connects an engine, and
// relays: this process's standard input to the program's, line by line as
// it comes, and the program's output to this process's standard output. At
// the end of this input the program's input pipe is closed. The exit status
// is the program's.
//
// The Windows integration test runs the engine through it under Wine, where
// a pipe that comes from the host system cannot be peeked: through this
// driver the engine sees a real Windows pipe.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

HANDLE toProgram = nullptr;  // write end of the program's input

bool WriteAll(HANDLE h, const char* data, DWORD n) {
  while (n > 0) {
    DWORD written = 0;
    if (!WriteFile(h, data, n, &written, nullptr) || written == 0) return false;
    data += written;
    n -= written;
  }
  return true;
}

DWORD WINAPI RelayInput(void*) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  DWORD n;
  while (ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0)
    if (!WriteAll(toProgram, buffer, n)) break;
  CloseHandle(toProgram);  // the program reads the end of its input
  return 0;
}

// One argument of a command line, quoted when it has blanks.
void AppendArgument(std::string& line, const char* argument) {
  if (!line.empty()) line += ' ';
  if (*argument && !std::strpbrk(argument, " \t\"")) {
    line += argument;
    return;
  }
  line += '"';
  for (const char* p = argument; *p; ++p) {
    if (*p == '"') line += '\\';
    line += *p;
  }
  line += '"';
}

int Fail(const char* what) {
  std::fprintf(stderr, "pipe_driver: %s failed, error %lu\n", what, GetLastError());
  return 125;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pipe_driver PROGRAM [ARGUMENTS...]\n");
    return 125;
  }
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE programIn, programOut, fromProgram;
  if (!CreatePipe(&programIn, &toProgram, &inheritable, 0)) return Fail("CreatePipe");
  if (!CreatePipe(&fromProgram, &programOut, &inheritable, 0)) return Fail("CreatePipe");
  // Only the program's own ends are inherited.
  SetHandleInformation(toProgram, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(fromProgram, HANDLE_FLAG_INHERIT, 0);

  std::string commandLine;
  for (int i = 1; i < argc; ++i) AppendArgument(commandLine, argv[i]);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = programIn;
  startup.hStdOutput = programOut;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION program;
  if (!CreateProcessA(argv[1], &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &program))
    return Fail("CreateProcessA");
  CloseHandle(program.hThread);
  CloseHandle(programIn);
  CloseHandle(programOut);

  if (!CreateThread(nullptr, 0, RelayInput, nullptr, 0, nullptr)) return Fail("CreateThread");
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  char buffer[4096];
  DWORD n;
  while (ReadFile(fromProgram, buffer, sizeof buffer, &n, nullptr) && n > 0)
    if (!WriteAll(out, buffer, n)) break;
  WaitForSingleObject(program.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(program.hProcess, &status);
  // The input relay may still wait for a line; ending the process ends it.
  ExitProcess(status);
}
