/*
 * Checks linked chains whose nodes carry their own next pointer, so that any node stands for the
 * chain from itself onward. Searching, counting and indexing start at the node they are called on
 * and never look back. Deleting a named or value node also deletes those after it, so a node must
 * be unlinked with Remove before it can be deleted alone. The logging elements record their
 * destruction in one shared list, which tests clear before they rely on its order.
 */
#include "qor/utils/container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Elements that log their own destruction.
std::vector<std::string> g_destroyed;

// The destructor is virtual, so deleting through a NamedNode pointer reaches it. It runs before
// the base destructor, while name is still there to be logged.
struct LoggedNamed : NamedNode {
  explicit LoggedNamed(const char* n) : NamedNode(n) {}
  ~LoggedNamed() override { g_destroyed.push_back(name); }
};

// The number itself is stored in the pointer-sized value, which is compared and logged but never
// dereferenced here.
struct LoggedValue : ListNode {
  explicit LoggedValue(intptr_t v) : ListNode(reinterpret_cast<void*>(v)) {}
  ~LoggedValue() override { g_destroyed.push_back(std::to_string(reinterpret_cast<intptr_t>(value))); }
};

// Names of a chain from head, in order.
std::vector<std::string> Names(NamedNode* head) {
  std::vector<std::string> names;
  for (NamedNode* n = head; n; n = n->next) names.push_back(n->name);
  return names;
}

class NamedChain : public ::testing::Test {
 protected:
  void SetUp() override {
    g_destroyed.clear();
    head_ = new LoggedNamed("Alpha");
    head_->Append(new LoggedNamed("beta"));
    head_->Append(new LoggedNamed("GAMMA"));
    head_->Append(new LoggedNamed("Alphabet"));
  }
  // Frees whatever chain head_ still leads to, so a test that removes or deletes the head has to
  // update head_.
  void TearDown() override { delete head_; }
  NamedNode* head_ = nullptr;
};

TEST_F(NamedChain, FindComparesCaseBlindWithinLimit) {
  struct Case {
    const char* text;
    unsigned length;
    const char* expected;  // null: nothing found
  };
  // The length limits how many characters are compared. "alp" at 1024 matches no whole name, but
  // at 3 it matches Alpha. "alphabet" at 5 also stops at Alpha, which comes before Alphabet, and a
  // length of 0 compares nothing, so the first element matches.
  const Case cases[] = {
      {"gamma", 1024, "GAMMA"},    {"ALPHABET", 1024, "Alphabet"}, {"alp", 1024, nullptr},
      {"alp", 3, "Alpha"},         {"BET", 3, "beta"},            {"alphabet", 5, "Alpha"},
      {"delta", 1024, nullptr},    {"GAMMA", 256, "GAMMA"},        {"x", 0, "Alpha"},
  };
  for (const Case& c : cases) {
    NamedNode* found = head_->Find(c.text, c.length);
    if (c.expected) {
      ASSERT_NE(found, nullptr) << c.text;
      EXPECT_STREQ(found->name, c.expected) << c.text << "/" << c.length;
    } else {
      EXPECT_EQ(found, nullptr) << c.text << "/" << c.length;
    }
  }
  // Find starts at the element it is called on.
  EXPECT_EQ(head_->Nth(1)->Find("alpha", 1024), nullptr);
  // The search starts at beta, past Alpha, so five characters now match Alphabet at index 3.
  EXPECT_EQ(head_->Nth(1)->Find("alpha", 5), head_->Nth(3));
  EXPECT_EQ(head_->Find(nullptr, 1024), nullptr);
}

TEST_F(NamedChain, NthCountAndGetName) {
  EXPECT_EQ(head_->Count(), 4u);
  EXPECT_EQ(head_->Nth(0), head_);
  EXPECT_EQ(head_->Nth(head_->Count()), nullptr);
  EXPECT_EQ(head_->Nth(3)->Count(), 1u);
  char buffer[QOR_NAME_SIZE];
  // The text is copied into the caller's buffer, but the pointer returned is the node's own name.
  EXPECT_EQ(head_->Nth(2)->GetName(buffer), head_->Nth(2)->name);
  EXPECT_STREQ(buffer, "GAMMA");
}

TEST_F(NamedChain, RemoveHeadAndMiddle) {
  NamedNode* beta = head_->Nth(1);
  NamedNode* oldHead = head_;
  // Remove returns the head to use from now on, and it must be kept: the old one no longer leads
  // to the chain.
  head_ = NamedNode::Remove(head_, oldHead);
  EXPECT_EQ(head_, beta);
  EXPECT_EQ(oldHead->next, nullptr);
  delete oldHead;  // only itself
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"Alpha"}));

  NamedNode* gamma = head_->Nth(1);
  EXPECT_EQ(NamedNode::Remove(head_, gamma), head_);
  EXPECT_EQ(gamma->next, nullptr);
  EXPECT_EQ(Names(head_), (std::vector<std::string>{"beta", "Alphabet"}));
  // Once unlinked, gamma is out of TearDown's reach and has to be deleted here.
  delete gamma;

  NamedNode single("one");
  EXPECT_EQ(NamedNode::Remove(&single, &single), nullptr);
}

TEST_F(NamedChain, DeletingHeadRunsEachDestructorFrontToBack) {
  delete head_;
  // Keeps TearDown from deleting the chain a second time.
  head_ = nullptr;
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"Alpha", "beta", "GAMMA", "Alphabet"}));
}

TEST(ListNodeChain, ValuesFindAppendRemove) {
  g_destroyed.clear();
  ListNode* head = new LoggedValue(1);
  ListNode* tail = new LoggedValue(3);
  tail->Append(new LoggedValue(4));
  head->Append(new LoggedValue(2));
  // The chains 1, 2 and 3, 4 join into 1, 2, 3, 4, so value v sits at index v - 1.
  head->Append(tail);  // a whole chain is appended
  EXPECT_EQ(head->Count(), 4u);
  for (intptr_t v = 1; v <= 4; ++v) {
    ListNode* found = head->Find(reinterpret_cast<void*>(v));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, head->Nth(static_cast<unsigned>(v - 1)));
    EXPECT_TRUE(found->Holds(reinterpret_cast<void*>(v)));
    EXPECT_EQ(found->GetValue(), reinterpret_cast<void*>(v));
  }
  EXPECT_EQ(head->Find(reinterpret_cast<void*>(5)), nullptr);
  EXPECT_EQ(tail->Find(reinterpret_cast<void*>(1)), nullptr);

  ListNode* two = head->Nth(1);
  EXPECT_EQ(ListNode::Remove(head, two), head);
  EXPECT_EQ(head->Nth(1), tail);
  delete two;
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"2"}));
  delete head;
  // The removed 2 was logged by its own delete; the rest follow from the head, without it.
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"2", "1", "3", "4"}));
}

TEST(ValueListChain, ContainsAppendDelete) {
  auto* list = new ValueList(nullptr);  // the effects keep a null entry first
  int a = 0, b = 0, c = 0;
  list->Append(new ValueList(&a));
  list->Append(new ValueList(&b));
  EXPECT_TRUE(list->Contains(nullptr));
  EXPECT_TRUE(list->Contains(&a));
  EXPECT_TRUE(list->Contains(&b));
  EXPECT_FALSE(list->Contains(&c));
  EXPECT_FALSE(list->next->next->Contains(&a));  // from this node on
  EXPECT_EQ(list->next->next->value, &b);
  list->Delete();  // the sanitizer build checks that every node is released
}

TEST(UtilsBadInput, NamedNodeCutsLongNames) {
  const std::string longName(300, 'n');
  NamedNode node(longName.c_str());
  EXPECT_EQ(std::strlen(node.name), 255u);
  EXPECT_EQ(node.name[255], 0);
  EXPECT_TRUE(node.NameEquals(longName.c_str(), 255));
  // At 1024 the comparison reaches index 255, where the stored name ends but the long one still
  // has an n.
  EXPECT_FALSE(node.NameEquals(longName.c_str(), 1024));  // the stored name is shorter
  NamedNode empty(nullptr);
  EXPECT_STREQ(empty.name, "");
}

TEST(UtilsBadInput, ChainMisuseIsReportedNotFollowed) {
  g_destroyed.clear();
  NamedNode* head = new LoggedNamed("a");
  NamedNode* b = new LoggedNamed("b");
  head->Append(b);
  // This node is on the stack, so it must never be linked in: deleting head would then delete it
  // too.
  LoggedNamed stranger("s");
  stranger.next = nullptr;

  unsigned asserts = qorAssertCount();
  EXPECT_EQ(NamedNode::Remove(head, &stranger), head);  // not in the chain
  EXPECT_EQ(qorAssertCount(), asserts + 1);
  EXPECT_EQ(Names(head), (std::vector<std::string>{"a", "b"}));

  asserts = qorAssertCount();
  // Each refused append adds one assert and leaves the chain as it was, so Count and the delete
  // below still come to an end.
  head->Append(b);  // would close a loop
  head->Append(head);
  EXPECT_EQ(qorAssertCount(), asserts + 2);
  EXPECT_EQ(head->Count(), 2u);
  EXPECT_EQ(NamedNode::Remove(head, nullptr), head);
  delete head;
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
