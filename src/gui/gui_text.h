#pragma once
// GUI fonts and texts, shared by the text exports and the test hooks.
#include <cstddef>
#include <cstring>
#include <vector>

#include "gui_internal.h"

namespace qorgui {

class GuiFont : public ListNode {
 public:
  explicit GuiFont(TextureHandle handle) : ListNode(handle) {}
  TextureHandle Handle() const { return static_cast<TextureHandle>(value); }
  float glyphs[256][4] = {};  // left, top, right, bottom in texture units
  float referenceWidth = 0, inverseReferenceWidth = 0, spaceRatio = 0;

  float Width(unsigned char c) const { return glyphs[c][2] - glyphs[c][0]; }
  float TextWidth(const char* text) const {
    float w = 0;
    for (const char* p = text; *p; ++p) w += Width((unsigned char)*p);
    return w;
  }
};

class TextParagraph : public ListNode {
 public:
  explicit TextParagraph(const char* line, size_t length) : copy(length + 1) {
    std::memcpy(copy.data(), line, length);
    copy[length] = 0;
  }
  void AddWord(size_t offset) {
    if (!words.empty() && offset > 0) copy[offset - 1] = 0;
    words.push_back(offset);
  }
  const char* Word(size_t i) const { return copy.data() + words[i]; }
  std::vector<char> copy;
  std::vector<size_t> words;
};

class GuiText : public ListNode {
 public:
  GuiText() : ListNode(nullptr) {}
  ~GuiText() override { delete paragraphs; }
  TextParagraph* paragraphs = nullptr;
  std::vector<std::vector<char>> lines;
};

inline GuiFont* AsFont(void* handle) { return static_cast<GuiFont*>(handle); }
inline GuiText* AsText(void* handle) { return static_cast<GuiText*>(handle); }

// Glyph rectangles in pixels from a glyph table in memory: tokens split at
// blanks, ',', tabs, line ends and '='; tokens not starting with a digit are
// skipped; every five numbers set one code 0..255 (others are ignored); an
// incomplete group at the end is ignored; over-long digit runs saturate.
void ParseGlyphTable(const char* data, size_t size, float glyphs[256][4]);

}  // namespace qorgui
