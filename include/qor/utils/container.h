#pragma once
// Singly linked lists of the engine's registries.
//
// ListNode chains plain values (handles, pointers, numbers); NamedNode chains
// objects found by name. Registries derive their elements from them. A chain
// owns its tail: deleting an element deletes every element behind it, each
// through its own (virtual) destructor, front to back. An element that must
// survive is unlinked first with Remove.
#include <cstddef>
#include <cstring>
#include <strings.h>

#include "qor/platform/assert.h"

// Links node (with its own tail) behind the last element of the chain starting
// at first. A node already in that chain is refused: linking it again would
// close a loop.
template <class T>
void AppendToChain(T* first, T* node) {
  if (!node) return;
  T* last = first;
  for (;;) {
    if (last == node) {
      QOR_ASSERT(!"node already in the chain");
      return;
    }
    if (!last->next) break;
    last = last->next;
  }
  last->next = node;
}

// Deletes the elements from next on, each through its own destructor, front to
// back, and clears next: a loop, so long chains do not nest destructor calls.
template <class T>
void DeleteChain(T*& next) {
  T* node = next;
  next = nullptr;
  while (node) {
    T* after = node->next;
    node->next = nullptr;
    delete node;
    node = after;
  }
}

template <class T>
class ChainNode {
 public:
  T* next = nullptr;

  ChainNode() = default;
  ChainNode(const ChainNode&) = delete;
  ChainNode& operator=(const ChainNode&) = delete;
  virtual ~ChainNode() { DeleteChain(next); }

  // Links node (with its own tail) behind the last element; see AppendToChain.
  void Append(T* node) { AppendToChain(Self(), node); }

  // This element for n = 0, the n-th following one otherwise; null past the end.
  T* Nth(unsigned n) {
    T* node = Self();
    while (node && n--) node = node->next;
    return node;
  }

  // Elements from this one to the end (at least 1).
  unsigned Count() const {
    unsigned count = 1;
    for (const T* node = next; node; node = node->next) ++count;
    return count;
  }

  // Unlinks node from the chain that starts at head and returns the new head;
  // node's next is cleared. A node that is not in the chain is a programming
  // error: reported, and the chain is left as it is.
  static T* Remove(T* head, T* node) {
    if (!node) return head;
    if (head == node) {
      T* after = node->next;
      node->next = nullptr;
      return after;
    }
    T* before = head;
    while (before && before->next != node) before = before->next;
    QOR_ASSERT(before != nullptr);
    if (!before) return head;
    before->next = node->next;
    node->next = nullptr;
    return head;
  }

 private:
  T* Self() { return static_cast<T*>(this); }
};

class ListNode : public ChainNode<ListNode> {
 public:
  void* value;

  explicit ListNode(void* v = nullptr) : value(v) {}
  void* GetValue() const { return value; }
  bool Holds(const void* v) const { return value == v; }
  // First element from this one holding v; null when none.
  ListNode* Find(const void* v) {
    for (ListNode* node = this; node; node = node->next)
      if (node->Holds(v)) return node;
    return nullptr;
  }
};

#define QOR_NAME_SIZE 256

class NamedNode : public ChainNode<NamedNode> {
 public:
  char name[QOR_NAME_SIZE];

  // Copies at most 255 characters of text; a longer name is cut there.
  explicit NamedNode(const char* text) {
    size_t length = text ? strnlen(text, QOR_NAME_SIZE - 1) : 0;
    std::memcpy(name, text ? text : "", length);
    std::memset(name + length, 0, QOR_NAME_SIZE - length);
  }

  // The element's name; copied first into buffer (QOR_NAME_SIZE characters) when given.
  char* GetName(char* buffer = nullptr) {
    if (buffer) std::memcpy(buffer, name, QOR_NAME_SIZE);
    return name;
  }

  // Case-blind comparison over at most min(length, 256) characters.
  bool NameEquals(const char* text, unsigned length) const {
    if (!text) return false;
    return strncasecmp(name, text, length < QOR_NAME_SIZE ? length : QOR_NAME_SIZE) == 0;
  }

  // First element from this one whose name equals text (see NameEquals); null when none.
  NamedNode* Find(const char* text, unsigned length) {
    for (NamedNode* node = this; node; node = node->next)
      if (node->NameEquals(text, length)) return node;
    return nullptr;
  }
};

// A plain value list without a virtual table. Delete releases the chain.
struct ValueList {
  void* value = nullptr;
  ValueList* next = nullptr;

  explicit ValueList(void* v = nullptr) : value(v) {}

  // Whether v occurs from this node on.
  bool Contains(const void* v) const {
    for (const ValueList* node = this; node; node = node->next)
      if (node->value == v) return true;
    return false;
  }

  // Links node (with its tail) behind the last node; see AppendToChain.
  void Append(ValueList* node) { AppendToChain(this, node); }

  // Deletes the nodes behind this one, then this one.
  void Delete() {
    ValueList* node = next;
    while (node) {
      ValueList* after = node->next;
      delete node;
      node = after;
    }
    delete this;
  }
};
