/*
 * Tests PageState, which tracks one webview's documents and the tokens pages use to call in.
 * begin_load makes a new document id and a token from the supplied generator. commit(url) makes
 * the newest load current and returns the ids it replaced. describe_call maps a token to the
 * current document, local or remote by its URL. stash keeps bytes for a document, and collect
 * hands them over once, to the current document's token and by exact key. A commit drops the
 * replies of the document it replaced.
 */
#include "framework/page_state.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace orvanel::framework {
namespace {

constexpr const char* kIndex = "app://localhost/index.html";
constexpr const char* kOther = "app://localhost/other.html";
constexpr const char* kRemote = "http://127.0.0.1:8000/remote.html";

// Tokens t1, t2, ... in the order loads start.
PageState numbered_tokens() {
  // The counter lives inside the mutable lambda, so each PageState counts from t1.
  return PageState([n = 0]() mutable { return "t" + std::to_string(++n); });
}

// "local <url>", "remote <url>" or "none" for a call carrying `token`.
std::string standing(const PageState& state, const std::string& token) {
  CallRequest call = state.describe_call("get_desktop_arch", "main", token);
  // A token that names no document gives kNoDocument, a remote origin and an empty URL. All three
  // are checked, so "none" means strictly none.
  if (call.message.document == kNoDocument) {
    EXPECT_EQ(call.message.origin, CallOrigin::remote);
    EXPECT_EQ(call.message.url, "");
    return "none";
  }
  // A token that is recognised always names the current document, never an older one.
  EXPECT_EQ(call.message.document, state.current());
  return (call.message.origin == CallOrigin::local ? "local " : "remote ") + call.message.url;
}

TEST(PageState, TokenLifeCycle) {
  // A step starts a load (empty text) or commits the newest load at a URL.
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::map<std::string, std::string> standing;  // by token; others must be "none"
  };
  // When two loads start before a commit, the commit goes to the newest, t3, and t2 never names a
  // caller. A commit no load announced leaves no token valid, not even t1.
  const Case cases[] = {
      {"nothing committed: no caller", {""}, {}},
      {"issue: the first commit makes the page local",
       {"", kIndex},
       {{"t1", std::string("local ") + kIndex}}},
      {"a load in progress leaves the current page working",
       {"", kIndex, ""},
       {{"t1", std::string("local ") + kIndex}}},
      {"commit: the earlier document's token is dead",
       {"", kIndex, "", kOther},
       {{"t2", std::string("local ") + kOther}}},
      {"restore by Back: the page brought back has a fresh token, the old one stays dead",
       {"", kIndex, "", kOther, "", kIndex},
       {{"t3", std::string("local ") + kIndex}}},
      {"a remote page in history stays remote when brought back",
       {"", kIndex, "", kRemote, "", kIndex, "", kRemote},
       {{"t4", std::string("remote ") + kRemote}}},
      {"a page loaded after a remote one is local again",
       {"", kRemote, "", kIndex},
       {{"t2", std::string("local ") + kIndex}}},
      {"a superseded load never names a caller",
       {"", kIndex, "", "", kOther},
       {{"t3", std::string("local ") + kOther}}},
      {"a document no load announced holds no token", {"", kIndex, kOther}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageState state = numbered_tokens();
    int loads = 0;
    for (const auto& step : c.steps) {
      if (step.empty()) {
        ++loads;
        EXPECT_EQ(state.begin_load().token, "t" + std::to_string(loads));
      } else {
        state.commit(step);
      }
    }
    // The loop also checks one token past the last issued, which must never match.
    for (int n = 1; n <= loads + 1; ++n) {
      std::string token = "t" + std::to_string(n);
      auto expected = c.standing.find(token);
      EXPECT_EQ(standing(state, token), expected == c.standing.end() ? "none" : expected->second)
          << token;
    }
    // The empty token, an unknown one, and a real token with a newline added are all refused, so
    // tokens must match exactly.
    for (const char* foreign : {"", "bogus", "t1\n"}) EXPECT_EQ(standing(state, foreign), "none");
  }
}

TEST(PageState, EachCommitReplacesTheCurrentDocumentWithANewOne) {
  PageState state = numbered_tokens();
  EXPECT_EQ(state.current(), kNoDocument);
  // kNoDocument is never current, even before the first commit.
  EXPECT_FALSE(state.is_current(kNoDocument));

  std::set<DocumentId> seen;
  DocumentId before = kNoDocument;
  // Load, reload, Back: every document is new, and only the one before it goes.
  for (const char* url : {kIndex, kIndex, kOther, kIndex}) {
    DocumentId loading = state.begin_load().id;
    EXPECT_TRUE(seen.insert(loading).second);
    // A loading document becomes current only when it commits.
    EXPECT_FALSE(state.is_current(loading));
    std::vector<DocumentId> gone = state.commit(url);
    EXPECT_EQ(state.current(), loading);
    EXPECT_TRUE(state.is_current(loading));
    if (before == kNoDocument)
      EXPECT_TRUE(gone.empty());
    else
      EXPECT_EQ(gone, std::vector<DocumentId>{before});
    EXPECT_FALSE(state.is_current(before));
    before = loading;
  }
  // A load that never commits changes nothing.
  state.begin_load();
  EXPECT_EQ(state.current(), before);

  // Ids are unique across webviews too.
  PageState other = numbered_tokens();
  // A second PageState never hands out an id the first one used.
  EXPECT_FALSE(seen.contains(other.begin_load().id));
}

TEST(PageState, ByteRepliesWaitForTheirOwnDocumentAndGoWithIt) {
  PageState state = numbered_tokens();
  state.begin_load();
  state.commit(kIndex);
  const DocumentId first = state.current();

  // stash returns an id, and its decimal text is the key collect takes.
  auto id = state.stash(first, {1, 2, 3});
  ASSERT_TRUE(id);
  const std::string key = std::to_string(*id);
  // A wrong or empty token fails and leaves the reply in place, because t1 then collects it.
  EXPECT_FALSE(state.collect(key, "bogus"));
  EXPECT_FALSE(state.collect(key, ""));
  EXPECT_EQ(state.collect(key, "t1"), (std::vector<std::uint8_t>{1, 2, 3}));
  // collect removes the reply, so a second collect finds nothing.
  EXPECT_FALSE(state.collect(key, "t1")) << "collected twice";

  auto kept = state.stash(first, {9});
  // The key must be the exact decimal id. Extra characters, a leading space, a sign, a number past
  // range or a trailing newline all fail.
  for (const std::string& bad :
       {std::string(), std::string("x"), key + "x", " " + key, std::string("-1"),
        std::string("99999999999999999999999"), std::to_string(*kept) + "\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(state.collect(bad, "t1"));
  }
  // The failed attempts removed nothing: the reply kept at id 'kept' is still the only one
  // stashed.
  EXPECT_EQ(state.stashed_count(), 1u);

  // A reload: the old document's reply is dropped and it may stash no more.
  state.begin_load();
  // begin_load does not change the current document, so t1 can still collect.
  EXPECT_EQ(state.collect(std::to_string(*kept), "t1"), std::vector<std::uint8_t>{9})
      << "a load in progress leaves the page's replies";
  // Stashing for the current document still works while a load is pending.
  auto late = state.stash(first, {7});
  ASSERT_TRUE(late);
  state.commit(kIndex);
  // The commit drops every reply of the replaced document, including the late one.
  EXPECT_EQ(state.stashed_count(), 0u);
  EXPECT_FALSE(state.collect(std::to_string(*late), "t2"));
  // Neither the replaced document nor kNoDocument may stash any more.
  EXPECT_FALSE(state.stash(first, {8}));
  EXPECT_FALSE(state.stash(kNoDocument, {8}));
  auto fresh = state.stash(state.current(), {5});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(state.collect(std::to_string(*fresh), "t2"), std::vector<std::uint8_t>{5});
}

}  // namespace
}  // namespace orvanel::framework
