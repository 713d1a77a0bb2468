// Every block of the shader (lights, fog layers, casters, shadow maps and the
// per-caster terms of the lights) is made and released here, so one running
// total covers them all.
#include "qor/utils/memory.h"
#include "terrashader_internal.h"

namespace qorterrashader {

int32_t g_failAllocations = 0;

void* ShaderAlloc(uint32_t size) {
  if (g_failAllocations > 0) {
    --g_failAllocations;
    return nullptr;
  }
  if (size == 0) return nullptr;
  void* block = qorBlockAlloc(size);  // a refusal is reported to the caller, not asserted
  if (block) g_qorBlockBytes += size;
  return block;
}

void ShaderFree(void* block) {
  if (block) FreeBlock(block);
}

uint32_t ShaderBytesHeld() { return BlockBytesHeld(); }

}  // namespace qorterrashader
