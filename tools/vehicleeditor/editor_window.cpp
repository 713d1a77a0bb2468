// vehicleeditorwindow: the vehicle editor's window. It loads every tab
// plug-in of the program folder's "QORVEPLUGINS" folder, creates each tab's
// page under its window and draws the pages with Dear ImGui, one tab each
// (the tab's bitmap, name and object type). Commands of a page are posted
// after the frame is rendered and reach the page procedure through the
// message loop, so a page's modal calls (the calculator, message boxes, the
// open-file dialog) never run inside an ImGui frame.
//
//   vehicleeditorwindow [--tab NAME] [--frames N] [--screenshot FILE.png|FILE.ppm] [--quiet]
//
// --tab selects a tab by name ("VPhysic", "AI"), or by name and object where
// two tabs share a name ("Tab1/Vehicle", "Tab1/Engine"); --frames draws N
// frames and exits; --screenshot draws N frames (default 3), writes the last
// one as a PNG or PPM file (as the name ends, ".png" or ".ppm"; a PNG into a
// descriptor, device or pipe such as /dev/stdout) and exits. Without either
// it runs until the window is closed, so without a display (headless) it
// needs one of them. The arguments are checked before the display.
#include <SDL2/SDL.h>
#include <dirent.h>
#include <sys/stat.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dialog_view.h"
#include "imgui.h"
#include "imgui_impl_opengl2.h"
#include "imgui_impl_sdl.h"
#include "qor/platform/address_space.h"
#include "qor/platform/dialog.h"
#include "qor/platform/sdlwindow.h"
#include "qor/utils/picture_file.h"
#include "qor/veplugins/veplugin.h"
#include "stb_image_write.h"
#include "tool_output.h"
#include "tool_quiet.h"
#include "tool_usage.h"

namespace {

struct Tab {
  HMODULE module = nullptr;
  std::string tabName, objectName;
  HBITMAP bitmap = nullptr;
  GLuint texture = 0;
  int bitmapW = 0, bitmapH = 0;
  HWND page = nullptr;
#define QORVE_TAB_FIELD(name) qorVETab_##name##Fn name = nullptr;
  QORVE_TAB_EXPORTS(QORVE_TAB_FIELD)
#undef QORVE_TAB_FIELD
};

// Pixels per dialog unit: ImGui's font is wider than the pages' 8-point one.
const float kUnitX = 2.0f, kUnitY = 1.8f;

bool g_quit = false;
Uint32 g_windowId = 0;

LRESULT MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CLOSE) {
    g_quit = true;
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

// ImGui sees the events of the editor's window as SDL queues them, whoever
// takes them off the queue afterwards (the platform's message pump does).
int WatchEvents(void*, SDL_Event* e) {
  Uint32 id = 0;
  switch (e->type) {
    case SDL_WINDOWEVENT: id = e->window.windowID; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: id = e->key.windowID; break;
    case SDL_TEXTINPUT: id = e->text.windowID; break;
    case SDL_MOUSEMOTION: id = e->motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = e->button.windowID; break;
    case SDL_MOUSEWHEEL: id = e->wheel.windowID; break;
    default: return 0;
  }
  if (id == g_windowId && ImGui::GetCurrentContext()) ImGui_ImplSDL2_ProcessEvent(e);
  return 0;
}

std::vector<std::string> TabFiles(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 9 && strcasecmp(n.c_str() + n.size() - 9, ".qorVETab") == 0) files.push_back(folder + n);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool Bind(Tab& t) {
#define QORVE_TAB_BIND(name)                                                                   \
  t.name = reinterpret_cast<qorVETab_##name##Fn>(GetProcAddress(t.module, "qorVETab_" #name)); \
  if (!t.name) return false;
  QORVE_TAB_EXPORTS(QORVE_TAB_BIND)
#undef QORVE_TAB_BIND
  return true;
}

// The tab plug-ins of the program folder, with their names and bitmaps.
void LoadTabs(std::vector<Tab>& tabs) {
  char folder[4096] = "";
  qorSystem_GetProgramFolder(folder, sizeof folder);
  std::string dir = folder;
  std::replace(dir.begin(), dir.end(), '\\', '/');
  for (const std::string& path : TabFiles(dir + "QORVEPLUGINS/")) {
    Tab t;
    t.module = LoadLibraryA(path.c_str());
    if (!t.module || !Bind(t)) {
      std::fprintf(stderr, "vehicleeditorwindow: %s: no tab plug-in\n", path.c_str());
      if (t.module) FreeLibrary(t.module);
      continue;
    }
    char name[32] = "", object[32] = "";
    t.GetTabName(name);
    t.GetObjectName(object);
    t.tabName.assign(name, strnlen(name, sizeof name));
    t.objectName.assign(object, strnlen(object, sizeof object));
    void* bitmap = nullptr;
    t.GetBitmap(&bitmap);
    t.bitmap = static_cast<HBITMAP>(bitmap);
    tabs.push_back(t);
  }
}

// Each tab's page under the window, with the page's empty data.
void CreatePages(HWND parent, std::vector<Tab>& tabs) {
  for (Tab& t : tabs) {
    if (t.CreateDialog(parent, &t.page) != 0) t.page = nullptr;
    if (t.page) t.LoadData(nullptr, 0);
  }
}

void FreeTabs(std::vector<Tab>& tabs) {
  for (Tab& t : tabs) {
    if (t.texture) glDeleteTextures(1, &t.texture);
    if (t.bitmap) DeleteObject(t.bitmap);
    if (t.page) t.DestroyDialog();
    FreeLibrary(t.module);
  }
  tabs.clear();
}

// How a tab is named on the command line: its name, or its name and object
// ("Tab1/Engine") where another tab has the same name.
std::string TabArgument(const std::vector<Tab>& tabs, const Tab& t) {
  size_t same = 0;
  for (const Tab& other : tabs) same += strcasecmp(other.tabName.c_str(), t.tabName.c_str()) == 0;
  return same > 1 ? t.tabName + "/" + t.objectName : t.tabName;
}

// The index of the tab --tab names: its name, or its name and object after a
// slash, in any letter case. -1 (said) when it names none or more than one.
int FindTab(const std::vector<Tab>& tabs, const std::string& wanted) {
  std::vector<int> found;
  for (size_t i = 0; i < tabs.size(); ++i) {
    const Tab& t = tabs[i];
    if (strcasecmp(wanted.c_str(), t.tabName.c_str()) == 0 ||
        strcasecmp(wanted.c_str(), (t.tabName + "/" + t.objectName).c_str()) == 0)
      found.push_back(int(i));
  }
  if (found.size() == 1) return found[0];
  std::string names;
  for (const Tab& t : tabs) names += (names.empty() ? "" : ", ") + TabArgument(tabs, t);
  std::fprintf(stderr, "vehicleeditorwindow: --tab %s names %s; the tabs: %s\n", wanted.c_str(),
               found.empty() ? "no tab" : "more than one tab", names.empty() ? "none" : names.c_str());
  return -1;
}

void MakeTextures(std::vector<Tab>& tabs) {
  for (Tab& t : tabs) {
    const DWORD* px = nullptr;
    if (!t.bitmap || !qorDialog_GetBitmap(t.bitmap, &t.bitmapW, &t.bitmapH, &px)) continue;
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.bitmapW, t.bitmapH, 0, GL_BGRA, GL_UNSIGNED_BYTE, px);
  }
}

void Draw(std::vector<Tab>& tabs, qorimgui::DialogView& view, int select, bool first) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->WorkPos);
  ImGui::SetNextWindowSize(vp->WorkSize);
  ImGui::Begin("Vehicle Editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  if (tabs.empty()) ImGui::TextUnformatted("No tab plug-ins in QORVEPLUGINS.");
  if (ImGui::BeginTabBar("tabs")) {
    for (size_t i = 0; i < tabs.size(); ++i) {
      Tab& t = tabs[i];
      std::string label = t.tabName + " (" + t.objectName + ")##" + std::to_string(i);
      ImGuiTabItemFlags flags = first && int(i) == select ? ImGuiTabItemFlags_SetSelected : 0;
      if (!ImGui::BeginTabItem(label.c_str(), nullptr, flags)) continue;
      if (t.texture) {
        ImGui::Image((ImTextureID)(intptr_t)t.texture, ImVec2((float)t.bitmapW, (float)t.bitmapH));
        ImGui::SameLine();
      }
      ImGui::Text("%s tab of \"%s\" objects", t.tabName.c_str(), t.objectName.c_str());
      ImGui::Separator();
      ImGui::BeginChild("page", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
      if (!t.page || !view.Draw(t.page, kUnitX, kUnitY)) ImGui::TextUnformatted("This tab has no page.");
      ImGui::EndChild();
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  ImGui::End();
}

// The frame drawn last as a PNG or binary PPM file, as its name says, written
// whole before it takes the path's place.
bool WritePicture(const char* path, int w, int h) {
  std::vector<unsigned char> rgb((size_t)w * h * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  // GL's rows run bottom up; the picture's top down.
  const std::vector<unsigned char> top = qorutils::FlipRows(rgb, w, h);
  const qorutils::PictureFormat format = qorutils::PictureFormatOf(path) == qorutils::PictureFormat::kPpm
                                             ? qorutils::PictureFormat::kPpm
                                             : qorutils::PictureFormat::kPng;
  std::vector<unsigned char> file;
  if (!qorutils::EncodePicture(format, top, w, h, stbi_write_png_to_func, &file)) {
    std::fprintf(stderr, "vehicleeditorwindow: the frame could not be encoded as a PNG\n");
    return false;
  }
  qortool::Outputs out("vehicleeditorwindow");
  return out.Add(path, file) && out.Commit();
}

constexpr const char* kUsage =
    "vehicleeditorwindow [--tab NAME] [--frames N] [--screenshot FILE.png|FILE.ppm] [--quiet]\n"
    "  --tab names a tab (VPhysic, AI, ...), or a tab and its object where two tabs share a name (Tab1/Engine).\n"
    "  --frames N (1 to 100000) draws N frames and exits; --screenshot draws N frames (default 3), writes the\n"
    "  last one (a PNG or a binary PPM, as the name ends; a PNG into /dev/stdout, a device or a pipe) and\n"
    "  exits. Without a display one of them is needed.";

}  // namespace

namespace {

// What the command line asks for.
struct Options {
  bool quiet = false;
  const char* select = nullptr;      // --tab
  const char* screenshot = nullptr;  // --screenshot
  int frames = 0;                    // --frames; 0: until the window is closed
};

// Whether name is a stream that takes a picture as it is written (a
// descriptor of the tool such as /dev/stdout, a device, a pipe): its name
// says no format, and it gets a PNG.
bool NamesAStream(const char* name) {
  struct stat st;
  return qorFileIO_NamedDescriptor(name, QOR_SAVE_AS_GIVEN) >= 0 ||
         (stat(name, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)));
}

// Reads the options into *out; the exit status of a wrong one, or -1 when all are right.
int ReadOptions(int argc, char** argv, Options* out) {
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    const bool known =
        !std::strcmp(option, "--tab") || !std::strcmp(option, "--screenshot") || !std::strcmp(option, "--frames");
    if (!known) return qortool::UnknownArgument("vehicleeditorwindow", option, kUsage);
    if (i + 1 >= argc)
      return qortool::WrongArguments("vehicleeditorwindow", (std::string(option) + " needs its value").c_str(), kUsage);
    const char* value = argv[++i];
    if (!std::strcmp(option, "--tab")) {
      out->select = value;
    } else if (!std::strcmp(option, "--screenshot")) {
      // The name says the picture's format.
      if (qorutils::PictureFormatOf(value) == qorutils::PictureFormat::kNone && !NamesAStream(value))
        return qortool::WrongValue("vehicleeditorwindow", "--screenshot", value,
                                   "a file name ending in .png (a PNG picture) or .ppm (a binary PPM)", kUsage);
      out->screenshot = value;
    } else {
      long n = 0;
      if (!qortool::ReadNumber(value, 1, 100000, &n))
        return qortool::WrongValue("vehicleeditorwindow", "--frames", value, "a number from 1 to 100000", kUsage);
      out->frames = int(n);
    }
  }
  if (out->screenshot && out->frames == 0) out->frames = 3;
  return -1;
}

// Whether the window asked for can be had: a display is named and no
// headless run asked for, and SDL's video reaches it; false (said on standard
// error, in the platform's words from its one check of the display,
// qorSystem_ReachedDisplay) when no server answers on it or SDL's video could
// not start on it, where SDL would draw offscreen and nobody would see the
// window. A headless run draws offscreen as asked.
bool WindowCanBeHad() {
  if (qorSystem_IsHeadless()) return true;
  char said[1024] = "";
  if (qorSystem_ReachedDisplay(said, sizeof said) != QOR_DISPLAY_UNREACHED) return true;
  std::fprintf(stderr,
               "vehicleeditorwindow: %s, so no window can be shown; "
               "draw offscreen with QOR_HEADLESS=1 and --frames N or --screenshot FILE.png\n",
               said);
  return false;
}

// The editor's window with its GL context and the ImGui context on it.
struct EditorWindow {
  HWND main = nullptr;
  SDL_Window* sdl = nullptr;
  SDL_GLContext gl = nullptr;
};

// Makes the window, its context and ImGui's; false (said on standard error,
// nothing left open) when the system gives no window or no context.
bool OpenEditorWindow(EditorWindow* w) {
  const int width = 640, height = 1000;
  WNDCLASSA wc{};
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = "QorVehicleEditor";
  RegisterClassA(&wc);
  RECT r{0, 0, width, height};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  w->main = CreateWindowExA(0, "QorVehicleEditor", "Vehicle Editor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  w->sdl = w->main ? qorSystem_GetSDLWindow(w->main) : nullptr;
  if (!w->sdl) {
    std::fprintf(stderr, "vehicleeditorwindow: no window (%s)\n", SDL_GetError());
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  w->gl = qorSystem_CreateGLContext(w->sdl);
  if (!w->gl) {
    std::fprintf(stderr, "vehicleeditorwindow: no GL context (%s)\n", SDL_GetError());
    DestroyWindow(w->main);
    return false;
  }
  SDL_GL_MakeCurrent(w->sdl, w->gl);
  SDL_GL_SetSwapInterval(1);
  g_windowId = SDL_GetWindowID(w->sdl);
  ShowWindow(w->main, SW_SHOW);

  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::StyleColorsLight();
  ImGui_ImplSDL2_InitForOpenGL(w->sdl, w->gl);
  ImGui_ImplOpenGL2_Init();
  SDL_AddEventWatch(WatchEvents, nullptr);
  return true;
}

// After the pages are gone (FreeTabs), with the event watch already removed.
void CloseEditorWindow(EditorWindow& w) {
  ImGui_ImplOpenGL2_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(w.gl);
  if (IsWindow(w.main)) DestroyWindow(w.main);
}

// Runs the window's frames until it is closed or the frames asked for are
// drawn, the last one written to the screenshot when one is asked for; the
// exit status: 1 when the display went away (the platform said so), with no
// screenshot.
int RunFrames(const EditorWindow& w, std::vector<Tab>& tabs, int selected, const Options& o) {
  qorimgui::DialogView view;
  int status = 0;
  for (int frame = 0; !g_quit; ++frame) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) g_quit = true;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    // A display's loss noted anywhere (by the pump, a swap, Xlib's handler)
    // ends the frames even when no quit reached this loop.
    if (g_quit || qorSystem_DisplayLost()) break;
    SDL_GL_MakeCurrent(w.sdl, w.gl);  // a calculator run had its own context
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    Draw(tabs, view, selected, frame < 2);
    ImGui::Render();
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(w.sdl, &dw, &dh);
    glViewport(0, 0, dw, dh);
    glClearColor(0.94f, 0.94f, 0.94f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    if (o.frames > 0 && frame + 1 >= o.frames) {
      if (o.screenshot && !qorSystem_DisplayLost()) {
        status = WritePicture(o.screenshot, dw, dh) ? 0 : 1;
        if (status == 0 && !o.quiet) std::printf("vehicleeditorwindow: wrote %s\n", o.screenshot);
      }
      qorSystem_SwapGLWindow(w.sdl);
      break;
    }
    qorSystem_SwapGLWindow(w.sdl);
    view.PostCommands();
  }
  return qorSystem_DisplayLost() ? 1 : status;
}

}  // namespace

// The tool's work; main runs it guarded.
static int Run(int argc, char** argv) {
  if (qortool::AsksForHelp(argc, argv)) return qortool::Help(kUsage);
  Options o;
  o.quiet = qortool::TakeQuiet(&argc, argv);
  if (o.quiet) qortool::SilenceCompletionBox();
  if (const int wrong = ReadOptions(argc, argv, &o); wrong >= 0) return wrong;
  // The tab asked for, an argument, before the display; then the picture's
  // place, before any window is made.
  std::vector<Tab> tabs;
  LoadTabs(tabs);
  int selected = 0;
  if (o.select && (selected = FindTab(tabs, o.select)) < 0) {
    FreeTabs(tabs);
    return 2;
  }
  // Headless nothing would ever close the window: the loop would run for ever.
  if (o.frames == 0 && qorSystem_IsHeadless()) {
    std::fprintf(stderr,
                 "vehicleeditorwindow: no display (DISPLAY is not set, or the run is headless); "
                 "draw offscreen with --frames N or --screenshot FILE.png\n");
    FreeTabs(tabs);
    return 1;
  }
  if (!WindowCanBeHad()) {
    FreeTabs(tabs);
    return 1;
  }
  if (o.screenshot && !qortool::CheckWritable("vehicleeditorwindow", o.screenshot)) {
    FreeTabs(tabs);
    return 1;
  }
  EditorWindow w;
  if (!OpenEditorWindow(&w)) {
    FreeTabs(tabs);
    return 1;
  }
  CreatePages(w.main, tabs);
  MakeTextures(tabs);
  const int status = RunFrames(w, tabs, selected, o);
  SDL_DelEventWatch(WatchEvents, nullptr);
  FreeTabs(tabs);
  CloseEditorWindow(w);
  return status;
}

// The address space the editor's window needs, measured as its peak (VmPeak)
// drawing 3 or 300 frames offscreen, on any of its tabs: 280 MB with the
// rasteriser running no threads (LP_NUM_THREADS=0), each thread adding its
// two stacks (which the check counts): 297 MB with one, 415 MB with 8 and 818
// MB with 32. Its need: the first figure with a margin (its window's size is
// its own).
constexpr QorAddressSpaceNeed kAddressSpaceNeed{295, 0, true};

int main(int argc, char** argv) {
  if (!qorSystem_FitsAddressSpace("vehicleeditorwindow", kAddressSpaceNeed)) return 1;
  // Memory run out inside ImGui (its font atlas, its buffers) is named as any
  // other, not a crash on the null it would be given.
  ImGui::SetAllocatorFunctions(
      [](size_t size, void*) {
        void* block = std::malloc(size);
        if (!block && size) throw std::bad_alloc();
        return block;
      },
      [](void* block, void*) { std::free(block); });
  return qortool::Guarded("vehicleeditorwindow", [&] { return Run(argc, argv); });
}
