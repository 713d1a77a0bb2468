// Dear ImGui's OpenGL 2 renderer back end, from the package's example sources;
// its GL calls resolve through libepoxy (epoxy's header stands in for GL/gl.h).
#include <epoxy/gl.h>

#include "imgui_impl_opengl2.cpp"
