// Dear ImGui's SDL2 platform back end, from the package's example sources.
#include "imgui_impl_sdl.cpp"
