/*
 * Keeps the per-webview document bookkeeping. begin_load makes the pending document, and commit
 * makes it, or an unannounced one, current while dropping replies stashed for other documents.
 * caller gates every token-based request, describe_call and collect alike. stash and collect pair
 * up through a numeric id that the page hands back as text.
 */
#include "framework/page_state.h"

#include <atomic>
#include <charconv>

#include "framework/bridge_script.h"

namespace orvanel::framework {
namespace {

// The counter is shared by every PageState, so document ids are unique across all webviews of the
// process.
DocumentId next_document_id() {
  static std::atomic<DocumentId> next{1};
  return next.fetch_add(1);
}

}  // namespace

const PageState::Document& PageState::begin_load() {
  m_loading = Document{next_document_id(), m_tokens(), std::nullopt};
  return *m_loading;
}

std::vector<DocumentId> PageState::commit(std::string url) {
  std::vector<DocumentId> gone;
  if (m_current) gone.push_back(m_current->id);
  // A document that no load announced holds no token it could call with.
  m_current = m_loading ? std::move(*m_loading) : Document{next_document_id(), {}, std::nullopt};
  m_loading.reset();
  m_current->url = std::move(url);
  // Every stashed reply was accepted for the document that was current at the time, and the new
  // current id is fresh, so this empties the stash.
  std::erase_if(m_stash, [&](const auto& entry) { return entry.second.owner != m_current->id; });
  return gone;
}

const PageState::Document* PageState::caller(std::string_view token) const {
  // An empty token never matches, even against a document whose token is empty.
  if (token.empty() || !m_current || m_current->token != token) return nullptr;
  return &*m_current;
}

CallRequest PageState::describe_call(std::string command, std::string_view window_label,
                                     std::string_view token) const {
  const Document* document = caller(token);
  // An unknown token gives a remote call with no URL and no document.
  if (document == nullptr)
    return framework::describe_call(std::move(command), window_label, "", false);
  CallRequest call =
      framework::describe_call(std::move(command), window_label, *document->url, true);
  call.message.document = document->id;
  return call;
}

std::optional<std::uint64_t> PageState::stash(DocumentId owner, std::vector<std::uint8_t> bytes) {
  if (!is_current(owner)) return std::nullopt;
  // Reply ids count up from 1 and are never reused within one PageState.
  std::uint64_t id = m_next_stash++;
  m_stash.emplace(id, Stashed{owner, std::move(bytes)});
  return id;
}

std::optional<std::vector<std::uint8_t>> PageState::collect(std::string_view id,
                                                            std::string_view token) {
  const Document* holder = caller(token);
  std::uint64_t key = 0;
  // The id must be only digits: "12" parses, while "12x" fails the end test and "" fails with an
  // error.
  auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), key);
  if (holder == nullptr || error != std::errc() || end != id.data() + id.size())
    return std::nullopt;
  auto found = m_stash.find(key);
  if (found == m_stash.end() || found->second.owner != holder->id) return std::nullopt;
  // The entry is erased after its bytes are moved out, so each reply can be collected only once.
  std::vector<std::uint8_t> bytes = std::move(found->second.bytes);
  m_stash.erase(found);
  return bytes;
}

}  // namespace orvanel::framework
