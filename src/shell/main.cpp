// qorShell: the engine's program. The command-line tail is the program's
// arguments joined by blanks; the shell splits it again at blanks and dashes.
#include <string>

#include "qor/platform/system.h"
#include "qor/shell/shell.h"

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return ShellMain(GetModuleHandleA(nullptr), tail.c_str());
}
