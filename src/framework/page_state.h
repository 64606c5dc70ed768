// The bridge's record of the documents that one webview shows, free of any
// toolkit. Every load that starts gets a fresh document: a process-unique id
// and a token that only the page script of that load carries. When the load
// commits, its document becomes the current one, judged by the URL it was
// committed at, and every earlier document is gone: its token no longer names
// a caller, messages for it are dropped, and what it owned is to be released.
// A load that never commits leaves the current document working.
//
// Back and Forward are loads like any other (the window keeps no page cache),
// so a page they bring back is a fresh document with a fresh token, local or
// remote by its own URL.
//
// Byte-array replies of script-message calls wait here until the document
// that made the call fetches them; they go with it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bridge.h"
#include "framework/channel.h"

namespace orvanel::framework {

class PageState {
 public:
  // Makes the token of a new document: unguessable, never empty.
  using TokenSource = std::function<std::string()>;

  struct Document {
    DocumentId id = kNoDocument;
    std::string token;
    std::optional<std::string> url;  // once committed
  };

  explicit PageState(TokenSource tokens) : m_tokens(std::move(tokens)) {}

  // A load starts; its page script is to carry the returned document's token
  // and id. A load still pending is superseded.
  const Document& begin_load();
  // The newest load is in at `url`. Returns the documents that went away.
  std::vector<DocumentId> commit(std::string url);

  // The document whose page holds `token`: only the current one.
  const Document* caller(std::string_view token) const;
  DocumentId current() const { return m_current ? m_current->id : kNoDocument; }
  // Whether a message for `document` may still reach its page.
  bool is_current(DocumentId document) const {
    return document != kNoDocument && document == current();
  }

  // A call as the bridge sees it: local only from the holder of the current
  // document's token when that document is an application page; any other
  // caller is remote, unnamed and of no document.
  CallRequest describe_call(std::string command, std::string_view window_label,
                            std::string_view token) const;

  // Keeps a byte-array reply for `owner`; its id, or nothing when the owner
  // is gone (the reply is dropped).
  std::optional<std::uint64_t> stash(DocumentId owner, std::vector<std::uint8_t> bytes);
  // Hands reply `id` to the holder of `token`, once; nothing when the reply
  // is not that document's or is gone.
  std::optional<std::vector<std::uint8_t>> collect(std::string_view id, std::string_view token);
  std::size_t stashed_count() const { return m_stash.size(); }

 private:
  struct Stashed {
    DocumentId owner;
    std::vector<std::uint8_t> bytes;
  };

  TokenSource m_tokens;
  std::optional<Document> m_current;
  std::optional<Document> m_loading;
  std::map<std::uint64_t, Stashed> m_stash;
  std::uint64_t m_next_stash = 1;
};

}  // namespace orvanel::framework
