// qorDisplayReach: the platform's answer to whether the display the
// environment names can be reached (qorSystem_ReachDisplay), for
// scripts/run/display.sh, which runs before any window: one line on standard
// output, "<kind>\t<words>", kind one of x11 and wayland (a server answers on
// that display; the words name it, "':0' (DISPLAY)"), none (neither DISPLAY
// nor WAYLAND_DISPLAY is set) and unreached (the words say which cannot be
// reached and why). Exit code 0, or 1 when the line could not be written.
// A line end or tab in a display's name is written as a blank.
#include <cstdio>
#include <string>

#include "qor/platform/system.h"

int main() {
  char said[2048] = "";
  const int reached = qorSystem_ReachDisplay(said, sizeof said);
  const char* kind = reached == QOR_DISPLAY_X11       ? "x11"
                     : reached == QOR_DISPLAY_WAYLAND ? "wayland"
                     : reached == QOR_DISPLAY_NONE_NAMED ? "none"
                                                         : "unreached";
  std::string words = said;
  for (char& c : words)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return std::printf("%s\t%s\n", kind, words.c_str()) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
