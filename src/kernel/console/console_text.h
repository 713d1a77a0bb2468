#pragma once
// The console text's pieces: the one writer and the one walker of its colour
// codes, used by the output, the log and the console window.
//
// A console text is made of
// - colour codes: "~" and the four bytes of the colour (blue, green, red,
//   alpha). A colour byte is never 0, 8 or 10, and the first is never "~"
//   (qorConsole_SetFontColor raises such bytes by one);
// - quoted tildes: "~~", a "~" of text that was printed as an argument (a
//   name, a path, a line the user typed), shown as one "~";
// - plain characters. A "~" followed by a byte that no colour holds (a line
//   end, a backspace) is a plain "~" as well.
// A "~" at the text's end whose bytes have not all been printed yet is a code
// still being printed: it is taken as a code from its start, and no position
// inside it is ever used until it is whole.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace qorcon {

constexpr char kCodeMark = '~';
constexpr int kCodeSize = 5;  // the mark and four colour bytes

enum class PieceKind : uint8_t {
  kChar,     // one plain character
  kTilde,    // "~~": one "~" shown
  kCode,     // a whole colour code
  kPending,  // a colour code still being printed: the rest of the text
};

struct Piece {
  PieceKind kind;
  int size;  // bytes
};

inline bool IsColourByte(char c) { return c != 0 && c != '\b' && c != '\n'; }

// Writes the colour code of argb into code[0, kCodeSize): the mark and the
// colour's bytes, blue first. A byte that no colour holds (0, 8, 10, and "~"
// as the first) is raised by one.
inline void WriteCode(char* code, uint32_t argb) {
  code[0] = kCodeMark;
  for (int i = 0; i < 4; ++i) {
    unsigned char b = (argb >> (8 * i)) & 0xFF;
    if (!IsColourByte(char(b)) || (i == 0 && b == kCodeMark)) ++b;
    code[1 + i] = char(b);
  }
}

// Appends the colour code of argb (WriteCode).
inline void AppendCode(std::string& out, uint32_t argb) {
  char code[kCodeSize];
  WriteCode(code, argb);
  out.append(code, sizeof(code));
}

// The piece that begins at text[at] (at < length).
inline Piece PieceAt(const char* text, int length, int at) {
  if (text[at] != kCodeMark) return {PieceKind::kChar, 1};
  const int after = length - at - 1;
  if (after >= 1 && text[at + 1] == kCodeMark) return {PieceKind::kTilde, 2};
  const int bytes = after < kCodeSize - 1 ? after : kCodeSize - 1;
  for (int k = 1; k <= bytes; ++k)
    if (!IsColourByte(text[at + k])) return {PieceKind::kChar, 1};
  if (after >= kCodeSize - 1) return {PieceKind::kCode, kCodeSize};
  return {PieceKind::kPending, after + 1};
}

// The colour of a whole code that begins at code[0].
inline uint32_t CodeColour(const char* code) {
  const auto* b = reinterpret_cast<const unsigned char*>(code + 1);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Calls visit(at, piece) for every piece that begins in [from, to), from a
// position where a piece begins (plain characters only when chars is true:
// otherwise runs of them are skipped at once); visit returns false to stop.
// Returns where the walk stopped: the first piece boundary at or after to
// (at most the length), the start of a code still being printed, or the piece
// for which visit returned false.
template <typename Visit>
int WalkPieces(const char* text, int length, int from, int to, bool chars, Visit&& visit) {
  const int stop = to < length ? to : length;
  int at = from;
  while (at < stop) {
    if (text[at] != kCodeMark) {
      if (chars) {
        if (!visit(at, Piece{PieceKind::kChar, 1})) return at;
        ++at;
      } else {
        const void* mark = std::memchr(text + at, kCodeMark, size_t(stop - at));
        at = mark ? int(static_cast<const char*>(mark) - text) : stop;
      }
      continue;
    }
    const Piece piece = PieceAt(text, length, at);
    if (piece.kind == PieceKind::kPending) return at;
    if ((chars || piece.kind != PieceKind::kChar) && !visit(at, piece)) return at;
    at += piece.size;
  }
  return at;
}

// pos, or, where pos falls inside a piece, that piece's end; a code still
// being printed holds every position from its start on at its start.
inline int PieceBoundary(const char* text, int length, int pos) {
  return WalkPieces(text, length, 0, pos, false, [](int, Piece) { return true; });
}

// The colour of the last whole code in [from, end) (otherwise when none).
inline uint32_t ColourBefore(const char* text, int length, int from, int end, uint32_t otherwise) {
  uint32_t colour = otherwise;
  WalkPieces(text, length, from, end, false, [&](int at, Piece piece) {
    if (piece.kind == PieceKind::kCode) colour = CodeColour(text + at);
    return true;
  });
  return colour;
}

// Appends text [from, to) as it is shown and logged: without its colour codes,
// a quoted tilde as one "~". A code still being printed is left out.
inline void AppendShown(std::string& out, const char* text, int length, int from, int to) {
  int run = from;  // start of the plain characters not appended yet
  const int end = WalkPieces(text, length, from, to, false, [&](int at, Piece piece) {
    out.append(text + run, size_t(at - run));
    if (piece.kind == PieceKind::kTilde) out += kCodeMark;
    run = at + piece.size;
    return true;
  });
  if (end > run) out.append(text + run, size_t(end - run));
}

// Appends text as the console shows an argument: every "~" quoted.
inline void AppendQuoted(std::string& out, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    out += text[i];
    if (text[i] == kCodeMark) out += kCodeMark;
  }
}

}  // namespace qorcon
