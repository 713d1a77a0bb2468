// Preloaded into the sanitizer test run: the GL driver's modules stay loaded
// once a test has opened them, so that what the driver keeps for itself is
// still reported from a module that scripts/lsan.supp names. Every other
// module is closed as usual.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <string.h>

static int is_gl_driver(void* handle) {
  struct link_map* map = NULL;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == NULL || map->l_name == NULL) return 0;
  const char* slash = strrchr(map->l_name, '/');
  const char* name = slash ? slash + 1 : map->l_name;
  static const char* const kPrefixes[] = {"libEGL", "libGL", "libglapi", "libgbm", "libgallium"};
  for (size_t i = 0; i < sizeof kPrefixes / sizeof kPrefixes[0]; ++i)
    if (strncmp(name, kPrefixes[i], strlen(kPrefixes[i])) == 0) return 1;
  return strstr(name, "_dri.so") != NULL;
}

int dlclose(void* handle) {
  static int (*real_dlclose)(void*);
  if (!real_dlclose) real_dlclose = (int (*)(void*))dlsym(RTLD_NEXT, "dlclose");
  if (is_gl_driver(handle)) return 0;
  return real_dlclose(handle);
}
