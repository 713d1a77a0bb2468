// GUI fonts and text: bitmap fonts with glyph tables, strings, lists of
// strings, word-wrapped texts and the console font.
#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

#include "gui_text.h"
#include "qor/kernel/console_window.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/fileio.h"

namespace qorgui {

namespace {
// Loads bitmap fonts, breaks texts into lines and draws strings with them. A font joins a texture
// with a glyph table, while the current font, size, colour and alignment sit in the shared State()
// and have to be set before drawing. A long text takes three steps: loading cuts it into
// paragraphs and word offsets, formatting fills its lines for a given font and width, and drawing
// shows those lines. Fonts and texts stay in lists in State() until they are destroyed or
// unloaded.
constexpr int kIndent = 4;           // spaces before the first line of a paragraph
// The last byte is for the terminating zero, hence the strict "used + needed < kLineSize" in
// WordWrap.
constexpr size_t kLineSize = 256;    // a formatted line holds at most 255 characters
constexpr uint32_t kGlyphTableMax = 1u << 24;  // larger glyph tables are refused


template <class T>
void AppendTo(ListNode*& head, T* node) {
  if (head)
    head->Append(node);
  else
    head = node;
}

bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r' || c == '='; }

// Width in sample units of a string and of a space, for the current font size.
float SampleWidth(const GuiFont* font, const char* text) {
  // Scales the text so that an 'A' is exactly fontWidth wide. If 'A' covers 1/32 of the texture,
  // the inverse is 32, and at fontWidth 16 the string "AA" measures 2/32 * 16 * 32 = 32.
  return font->TextWidth(text) * (float)State().fontWidth * font->inverseReferenceWidth;
}
float SpaceWidth(const GuiFont* font) { return (float)State().fontWidth * font->spaceRatio; }

// Sets the font texture, cull none, z off and the blend, and opens a sprite batch.
class TextState {
 public:
  // saved_ is built before the constructor body and destroyed after the destructor body, so the
  // batch is closed and the blend reset before the saved state goes out of scope.
  TextState(const GuiFont* font, uint32_t blend) : saved_(font->Handle(), nullptr, false) {
    SetDrawBlend(blend);
    qor3DStream_SBegin(0);
  }
  ~TextState() {
    qor3DStream_SEnd();
    ResetDrawBlend();
  }

 private:
  SavedDrawState saved_;
};

// Fills text->lines greedily: a word joins the current line while the result stays narrower than
// lineWidth, otherwise the line is stored and the word is tried again on an empty one. SampleWidth
// and SpaceWidth read the font width from State(), so the caller must set it first, as
// qorGUI_FormatText does.
void WordWrap(GuiText* text, const GuiFont* font, float lineWidth) {
  text->lines.clear();
  for (ListNode* node = text->paragraphs; node; node = node->next) {
    auto* paragraph = static_cast<TextParagraph*>(node);
    char line[kLineSize];
    // Only a paragraph's first line gets the indent; flush restarts the following lines at column
    // 0.
    std::memset(line, ' ', kIndent);
    line[kIndent] = 0;
    size_t used = kIndent;
    float width = (float)kIndent * SpaceWidth(font);
    bool holdsWord = false, justBroke = false;
    auto flush = [&] {
      // Copies used + 1 characters, so each stored line carries its terminating zero and its
      // data() can be drawn as a C string.
      text->lines.emplace_back(line, line + used + 1);
      used = 0;
      line[0] = 0;
      width = 0;
      holdsWord = false;
    };
    for (size_t i = 0; i < paragraph->words.size(); ++i) {
      const char* word = paragraph->Word(i);
      size_t length = std::strlen(word);
      const float candidate = width + SampleWidth(font, word) + (holdsWord ? SpaceWidth(font) : 0);
      const size_t needed = length + (holdsWord ? 1 : 0);
      // Right after a break the width test is waived, because a word wider than lineWidth would
      // otherwise break lines forever. With lineWidth 100 and 90 used, a word 30 wide breaks once
      // and then starts the next line at width 30.
      if ((candidate < lineWidth || justBroke) && used + needed < kLineSize) {
        if (holdsWord) line[used++] = ' ';
        std::memcpy(line + used, word, length);
        used += length;
        line[used] = 0;
        width = candidate;
        holdsWord = true;
        justBroke = false;
      } else if (justBroke) {
        // A word longer than a line holds goes on in pieces of 255 characters.
        while (length > 0) {
          // A word of 600 characters becomes pieces of 255, 255 and 90. The first two are flushed,
          // while the last stays in the buffer so that later words can join it.
          const size_t piece = length < kLineSize - 1 ? length : kLineSize - 1;
          std::memcpy(line, word, piece);
          used = piece;
          line[used] = 0;
          width = SampleWidth(font, line);
          holdsWord = true;
          word += piece;
          length -= piece;
          if (length > 0) flush();
        }
        justBroke = false;
      } else {
        flush();
        justBroke = true;
        // For the first word this wraps the unsigned index to its largest value, and the loop's
        // ++i brings it back to 0.
        --i;  // the same word again, on the new line
      }
    }
    if (used > 0) flush();
  }
}
}  // namespace

}  // namespace qorgui

using namespace qorgui;

// ---------------------------------------------------------------- fonts

namespace qorgui {
// Collects numbers in groups of five: character code, left, top, right, bottom. "65=10,20,18,36"
// gives 'A' the pixel rectangle from 10,20 to 18,36. Codes that never appear keep what the caller
// put in glyphs.
void ParseGlyphTable(const char* data, size_t size, float glyphs[256][4]) {
  long numbers[5];
  int count = 0;
  size_t i = 0;
  while (i < size) {
    while (i < size && IsSeparator(data[i])) ++i;
    if (i >= size) break;
    const size_t start = i;
    while (i < size && !IsSeparator(data[i])) ++i;
    if (!std::isdigit((unsigned char)data[start])) continue;
    long value = 0;
    // Reading stops at the first character that is not a digit, so "12px" counts as 12.
    for (size_t k = start; k < i && std::isdigit((unsigned char)data[k]); ++k)
      value = value > (INT_MAX - 9) / 10 ? INT_MAX : value * 10 + (data[k] - '0');
    numbers[count++] = value;
    if (count == 5) {
      count = 0;
      if (numbers[0] >= 0 && numbers[0] <= 255)
        for (int k = 0; k < 4; ++k) glyphs[numbers[0]][k] = (float)numbers[k + 1];
    }
  }
}
}  // namespace qorgui

void* qorGUI_CreateFont(const char* image, int trueColour) {
  if (!image) return nullptr;
  // The glyph table: the image's name with ".txt" for its extension.
  char table[MAX_PATH];
  const size_t length = strnlen(image, MAX_PATH);
  // Leaves room for ".txt" and its zero even when the name has no extension to cut off. It also
  // ensures that the copy below includes the name's own terminator.
  if (length + 5 > MAX_PATH) return nullptr;
  std::memcpy(table, image, length + 1);
  char* dot = std::strrchr(table, '.');
  char* slash = std::strrchr(table, '\\');
  // The dot must come after the last backslash, so "a.b\font" becomes "a.b\font.txt" and the
  // folder name stays whole. A dot that opens the name is kept too.
  if (dot && dot != table && (!slash || dot > slash)) *dot = 0;
  std::strcat(table, ".txt");
  char path[MAX_PATH];
  if (FAILED(qor3DAPI_FindTextureFile(table, path, sizeof path))) return nullptr;
  HANDLE file = qorCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const DWORD size = qorGetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE || size > kGlyphTableMax) {
    qorCloseHandle(file);
    return nullptr;
  }
  std::vector<char> data(size);
  DWORD read = 0;
  // An empty file skips the read and counts as success; a short read counts as failure.
  const bool ok = size == 0 || (qorReadFile(file, data.data(), size, &read, nullptr) && read == size);
  qorCloseHandle(file);
  if (!ok) return nullptr;
  float glyphs[256][4] = {};
  ParseGlyphTable(data.data(), data.size(), glyphs);

  TextureHandle handle = nullptr;
  if (FAILED(qor3DAPI_CreateTexture(image, &handle, 1, trueColour ? D3DX_SF_A8R8G8B8 : D3DX_SF_A4R4G4B4, 1)) ||
      !handle)
    return nullptr;
  qor3DAPI_DestroyMipMaps(&handle);
  DWORD width = 0, height = 0;
  qor3DAPI_GetTextureSize(handle, &width, &height);
  auto* font = new GuiFont(handle);
  for (int c = 0; c < 256; ++c) {
    // Turns pixels into texture units: a left edge of 64 in a texture 256 wide becomes 0.25. A
    // zero size yields 0 instead of a division by zero.
    font->glyphs[c][0] = width ? glyphs[c][0] / (float)width : 0;
    font->glyphs[c][2] = width ? glyphs[c][2] / (float)width : 0;
    font->glyphs[c][1] = height ? glyphs[c][1] / (float)height : 0;
    font->glyphs[c][3] = height ? glyphs[c][3] / (float)height : 0;
  }
  // These measures need the glyphs already scaled to texture units. spaceRatio is the width of a
  // space relative to 'A', for example 0.5 when the space is half as wide.
  font->referenceWidth = font->Width('A');
  // A font without an 'A' measures nothing rather than dividing by zero.
  font->inverseReferenceWidth = font->referenceWidth != 0 ? 1.0f / font->referenceWidth : 0;
  font->spaceRatio = font->Width(' ') * font->inverseReferenceWidth;
  AppendTo(State().fonts, font);
  return font;
}

void qorGUI_DestroyFont(void* handle) {
  GuiFont* font = AsFont(handle);
  if (!font) return;
  ListNode* node = font;
  // A font that is not in the list is left alone, so its texture is not released here.
  if (!Unlink(State().fonts, node)) return;
  // Drawing functions return early on a null font, so clearing it keeps them from using the
  // deleted object.
  if (State().font == handle) State().font = nullptr;
  TextureHandle texture = font->Handle();
  qor3DAPI_DestroyTexture(&texture);
  delete font;
}

void qorGUI_SetFont(void* font, uint32_t colour) {
  State().font = font;
  State().textColor = colour;
}

void qorGUI_SetFontSize(int height, int width) {
  State().fontHeight = height;
  State().fontWidth = width;
}

void qorGUI_SetFontAlign(QORGUI_TEXTALIGN horizontal, QORGUI_TEXTALIGN vertical) {
  State().alignH = horizontal;
  State().alignV = vertical;
}

// Places one string in a window rectangle and pushes one textured rectangle per character. With
// setState 0 the caller must already have opened a batch with the font's texture and blend, as
// qorGUI_DrawStrings and qorGUI_DrawText do; blend is then not used here.
void qorGUI_DrawString(void* window, const char* text, int x1, int y1, int x2, int y2, uint32_t blend,
                       int setState) {
  GuiState& s = State();
  const GuiFont* font = AsFont(s.font);
  if (!font || !text || !text[0]) return;
  const ScreenRect r = ToScreenRect(window, x1, y1, x2, y2);
  const float bw = r.right - r.left, bh = r.bottom - r.top;
  const float cw = ToScreenX(s.fontWidth), ch = ToScreenY(s.fontHeight);
  const float textW = font->TextWidth(text);
  const size_t n = std::strlen(text);
  const float scale = cw * font->inverseReferenceWidth;
  float x = r.left, gap = 0, drawScale = scale;
  // 2 aligns right, 3 centres, 4 stretches the glyphs to fill the box and 5 keeps their size but
  // spreads them. For 5, a text of 5 characters and width 150 in a box of 200 gets a gap of 50 / 4
  // = 12.5 between characters.
  switch (s.alignH) {
    case 2: x = r.right - textW * scale; break;
    case 3: x = r.left + (bw - textW * scale) * 0.5f; break;
    case 4: drawScale = textW != 0 ? bw / textW : 0; break;
    case 5: gap = n > 1 ? (bw - textW * scale) / (float)(n - 1) : 0; break;
    default: break;
  }
  float h = ch, y = r.top;
  // 2 aligns at the bottom, 3 and 5 centre the single line, and 4 stretches it to the height of
  // the box.
  switch (s.alignV) {
    case 2: y = r.bottom - ch; break;
    case 3:
    case 5: y = r.top + (bh - ch) * 0.5f; break;
    case 4: h = bh; break;
    default: break;
  }
  if (s.fontHeight <= 0) return;
  auto draw = [&] {
    for (const char* p = text; *p; ++p) {
      // The cast keeps codes 128 to 255 from becoming negative indexes where char is signed.
      const float* g = font->glyphs[(unsigned char)*p];
      const float xr = x + (g[2] - g[0]) * drawScale;
      qor3DStream_SPushXYZRect(x, y, xr, y + h, 0.5f, 0.5f, g[0], g[1], g[2], g[3], s.textColor);
      x = xr + gap;
    }
  };
  if (setState) {
    TextState state(font, blend);
    draw();
  } else {
    draw();
  }
}

void qorGUI_DrawStrings(void* window, const char* const* strings, int count, int x1, int y1, int x2, int y2,
                        uint32_t blend) {
  GuiState& s = State();
  const GuiFont* font = AsFont(s.font);
  if (!font || !strings || count <= 0 || s.fontHeight <= 0) return;
  const ScreenRect r = ToScreenRect(window, x1, y1, x2, y2);
  const float bh = r.bottom - r.top, lh = ToScreenY(s.fontHeight), total = (float)count * lh;
  float first = r.top, gap = 0;
  // 5 spreads the lines over the box: three lines of 20 in a height of 100 get a gap of (100 - 60)
  // / 2 = 20, so they start at 0, 40 and 80 and the last one ends at the lower edge.
  switch (s.alignV) {
    case 2: first = r.bottom - total; break;
    case 3: first = r.top + (bh - total) * 0.5f; break;
    case 5: gap = count > 1 ? (bh - total) / (float)(count - 1) : 0; break;
    default: break;
  }
  float bx1, by1, bx2, by2;
  // The block is placed in screen units, but qorGUI_DrawString takes window units, so the first
  // line's slot is converted back and its height becomes the pitch.
  ToWindowRect(window, ScreenRect{r.left, first, r.right, first + lh + gap}, &bx1, &by1, &bx2, &by2);
  const float pitch = by2 - by1;
  const int savedV = s.alignV;
  // Each slot may include the gap, so the strings must sit at the top of it; the caller's vertical
  // alignment is put back after the loop.
  s.alignV = 1;
  {
    TextState state(font, blend);
    float y = by1;
    // y stays a float and is cut to an integer only for each call, so rounding does not add up: a
    // pitch of 10.5 gives 0, 10, 21, 31. A null string leaves its slot empty.
    for (int i = 0; i < count; ++i, y += pitch)
      if (strings[i]) qorGUI_DrawString(window, strings[i], (int)bx1, (int)y, (int)bx2, (int)(y + pitch), blend, 0);
  }
  s.alignV = savedV;
}

void qorGUI_DrawSysString(void* window, const char* text, int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!text) return;
  const ScreenRect r = ToScreenRect(window, x1, y1, x2, y2);
  qorConsole_DrawText(text, (int)r.left, (int)r.top, (int)r.right, (int)r.bottom, colour, (QORCONSOLE_TEXTALIGN)5,
                      (QORCONSOLE_TEXTALIGN)5, 1.0f, 1.0f);
}

// ---------------------------------------------------------------- texts

void* qorGUI_LoadText(const char* source) {
  // Each source line that holds more than white space becomes a paragraph, and a null source gives
  // an empty text. The lines to draw stay empty until qorGUI_FormatText runs.
  auto* text = new GuiText();
  if (source) {
    const char* p = source;
    while (*p) {
      while (*p == '\n' || *p == '\r') ++p;
      if (!*p) break;
      const char* end = p;
      while (*end && *end != '\n' && *end != '\r') ++end;
      const char* start = p;
      while (start < end && std::isspace((unsigned char)*start)) ++start;
      if (start < end) {  // a line of white space alone is dropped
        auto* paragraph = new TextParagraph(start, (size_t)(end - start));
        const char* copy = paragraph->copy.data();
        const size_t n = (size_t)(end - start);
        for (size_t i = 0; i < n;) {
          while (i < n && (copy[i] == ' ' || copy[i] == '\t')) ++i;
          if (i >= n) break;
          // AddWord ends the previous word by writing a zero just before this offset, behind the
          // scan position. In "ab cd" the offsets are 0 and 3, and the blank at 2 becomes the
          // zero.
          paragraph->AddWord(i);
          while (i < n && copy[i] != ' ' && copy[i] != '\t' && copy[i] != 0) ++i;
        }
        if (text->paragraphs)
          text->paragraphs->Append(paragraph);
        else
          text->paragraphs = paragraph;
      }
      p = end;
    }
  }
  AppendTo(State().texts, text);
  return text;
}

void qorGUI_FormatText(void* handle, void* font, int height, int width, int lineWidth) {
  GuiText* text = AsText(handle);
  if (!text || !font) return;
  GuiState& s = State();
  void* savedFont = s.font;
  const int savedHeight = s.fontHeight, savedWidth = s.fontWidth;
  // WordWrap measures with the size in State(), so the values are swapped in for the call and
  // restored afterwards; the caller's drawing font does not change.
  s.font = font;
  s.fontHeight = height;
  s.fontWidth = width;
  WordWrap(text, AsFont(font), (float)lineWidth);
  s.font = savedFont;
  s.fontHeight = savedHeight;
  s.fontWidth = savedWidth;
}

void qorGUI_DrawText(void* window, void* handle, int x1, int y1, int x2, int y2, uint32_t blend) {
  GuiState& s = State();
  const GuiFont* font = AsFont(s.font);
  GuiText* text = AsText(handle);
  if (!font || !text || s.fontHeight <= 0) return;
  const ScreenRect r = ToScreenRect(window, x1, y1, x2, y2);
  const float lh = ToScreenY(s.fontHeight);
  float bx1, by1, bx2, by2;
  ToWindowRect(window, ScreenRect{r.left, r.top, r.right, r.top + lh}, &bx1, &by1, &bx2, &by2);
  const float pitch = by2 - by1;
  // Only whole lines count: a height of 100 with a font height of 30 gives at most 3, and never
  // more than the text holds.
  size_t lines = (size_t)((y2 - y1) / s.fontHeight);
  if (lines > text->lines.size()) lines = text->lines.size();
  TextState state(font, blend);
  float y = by1;
  for (size_t i = 0; i < lines; ++i, y += pitch)
    qorGUI_DrawString(window, text->lines[i].data(), (int)bx1, (int)y, (int)bx2, (int)(y + pitch), blend, 0);
}

void qorGUI_UnloadText(void* handle) {
  GuiText* text = AsText(handle);
  if (!text) return;
  ListNode* node = text;
  // The text leaves the shared list before it is deleted, and a handle that is not in the list is
  // not deleted.
  if (!Unlink(State().texts, node)) return;
  delete text;
}
