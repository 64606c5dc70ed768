/*
 * Runs one HTTP request through libcurl's multi interface on whichever thread calls it, one easy
 * handle per hop, with curl's own redirect following turned off. send loops over hops: it checks
 * each URL with the caller's predicate, start_hop configures the handle, and drive pumps curl
 * until on_header publishes a head, marks a redirect or the hop fails; a redirect is resolved,
 * adjusted by fetch's rules and tried as the next hop. Afterwards read_body serves buffered chunks
 * to readers in call order, and the reader whose turn it is drives curl itself. The callbacks,
 * readers and cancel share state under m_mutex.
 */
#include "framework/plugins/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>

#include "framework/http_head.h"
#include "framework/text.h"

namespace orvanel::framework::plugins::http {

namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait in curl_multi_poll, so a time-out or a drained buffer is noticed within
// about this long even without socket activity.
constexpr int kPollMillis = 100;

// libcurl's global setup runs once per process, on the first Transfer.
std::once_flag g_curl_init;

// Only these five codes are followed; a 300 or 304 is published as an ordinary head.
bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The origin of a canonical URL, to tell whether a redirect leaves it.
std::string origin_of(const acl::CanonicalUrl& url) {
  // Scheme, host and port together, so http and https on one host, or two ports of it, count as
  // different origins.
  return url.scheme + "://" + url.host + ":" + std::to_string(url.port);
}

// RFC 9110 §10.2.2: Location may be relative to the request's URL.
Result<acl::CanonicalUrl> resolve_location(const std::string& base, const std::string& location) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return make_error("invalid redirect location");
  std::string resolved;
  // Setting the location after the base makes curl resolve it against the base; any scheme is let
  // through here, and the scope check at the top of the next hop decides.
  if (curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(handle, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
          CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK && text != nullptr) {
      resolved = text;
      curl_free(text);
    }
  }
  curl_url_cleanup(handle);
  // Every failed step leaves resolved empty, so all failures give one error naming the raw
  // location; the result is canonicalised like a first URL so the scope check sees the same form.
  if (resolved.empty()) return make_error("invalid redirect location: " + location);
  auto canonical = acl::canonicalize_url(resolved);
  if (!canonical) return make_error("invalid redirect location: " + location);
  return canonical;
}
}  // namespace

std::string url_refused_text(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

std::string redirect_refused_text(std::string_view url) {
  return "redirect not allowed on the configured scope: " + std::string(url);
}

Transfer::Transfer(RequestSpec spec)
    : m_spec(std::move(spec)), m_error_buffer(CURL_ERROR_SIZE, '\0') {
  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  m_multi = curl_multi_init();
}

Transfer::~Transfer() {
  // The easy handle is detached and freed first, while the multi handle it belongs to still
  // exists.
  end_hop();
  if (m_multi != nullptr) curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

bool Transfer::claim_run() {
  std::lock_guard lock(m_mutex);
  // The first caller wins under the mutex; every later call returns false.
  if (m_claimed) return false;
  m_claimed = true;
  return true;
}

void Transfer::set_on_closed(std::function<void()> callback) {
  std::lock_guard lock(m_close_mutex);
  m_on_closed = std::move(callback);
}

// The callback is moved out under the close lock and run after it is released, so it fires at most
// once however many paths close the transfer, and it may take other locks without nesting inside
// this one.
void Transfer::close() {
  std::function<void()> callback;
  {
    std::lock_guard lock(m_close_mutex);
    if (m_closed) return;
    m_closed = true;
    callback = std::move(m_on_closed);
  }
  if (callback) callback();
}

Result<ResponseHead> Transfer::send(const UrlCheck& allowed) {
  // One deadline covers every hop up to the final head, e.g. a 5 s time-out with 3 s spent on a
  // redirect leaves 2 s for the rest.
  m_head_deadline = m_spec.timeout ? Clock::now() + *m_spec.timeout : Clock::time_point::max();
  // Keeps the first error, marks the transfer finished so readers see the end, and closes it,
  // which runs the on-closed callback.
  auto fail_before_head = [&](std::string message) -> Result<ResponseHead> {
    {
      std::lock_guard lock(m_mutex);
      if (!m_error) m_error = message;
      m_finished = true;
    }
    close();
    return make_error(std::move(message));
  };
  if (m_multi == nullptr) return fail_before_head("request failed: cannot start libcurl");

  // The hop points at the spec's body instead of copying it; the spec lives as long as the
  // transfer.
  m_hop = Hop{m_spec.method, m_spec.url, m_spec.headers, m_spec.body ? &*m_spec.body : nullptr};
  for (unsigned redirects = 0;; ++redirects) {
    if (!allowed(m_hop.url))
      return fail_before_head(redirects == 0 ? url_refused_text(m_hop.url.text)
                                             : redirect_refused_text(m_hop.url.text));
    // A redirect is followed only while fewer than max_redirections have been followed: with a
    // limit of 2, hops 0 and 1 may redirect and a third redirect response becomes the
    // too-many-redirects error.
    m_may_redirect = redirects < m_spec.max_redirections;
    const Progress progress = start_hop() ? drive(Goal::head) : Progress::failed;
    // Reaching the head keeps the handle for the body; every other outcome, a redirect included,
    // frees it before the next hop or the return.
    if (progress != Progress::reached) end_hop();
    if (progress != Progress::redirect) {
      std::string message;
      bool published;
      {
        std::lock_guard lock(m_mutex);
        message = m_error.value_or("request failed");
        published = m_head_published;
      }
      // After the head an error waits for the body's reader.
      if (published) return m_head;
      return fail_before_head(std::move(message));
    }

    // Resolved against the current hop's URL, so relative locations chain across several
    // redirects.
    auto next = resolve_location(m_hop.url.text, m_redirect_location);
    if (!next) return fail_before_head(next.error());
    // Fetch's redirect rules: a POST after 301/302, and anything but GET or
    // HEAD after 303, becomes a GET without body.
    const long status = m_head.status;
    if (((status == 301 || status == 302) && m_hop.method == "POST") ||
        (status == 303 && m_hop.method != "GET" && m_hop.method != "HEAD")) {
      m_hop.method = "GET";
      m_hop.body = nullptr;
      std::erase_if(m_hop.headers, [](const auto& header) {
        return equals_ignoring_ascii_case(header.first, "content-type") ||
               equals_ignoring_ascii_case(header.first, "content-encoding") ||
               equals_ignoring_ascii_case(header.first, "content-language") ||
               equals_ignoring_ascii_case(header.first, "content-location");
      });
    }
    // Credentials meant for one origin are not handed to another.
    if (origin_of(*next) != origin_of(m_hop.url))
      std::erase_if(m_hop.headers, [](const auto& header) {
        return equals_ignoring_ascii_case(header.first, "authorization");
      });
    m_hop.url = std::move(next).value();
  }
}

// Each hop gets a fresh easy handle and header list, kept in members until end_hop frees them; the
// per-hop head state is reset here so on_header starts from nothing.
bool Transfer::start_hop() {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    std::lock_guard lock(m_mutex);
    m_error = "request failed: cannot start libcurl";
    return false;
  }
  const Hop& hop = m_hop;
  // Cleared so that a failure text in drive comes only from this hop.
  std::fill(m_error_buffer.begin(), m_error_buffer.end(), '\0');
  // A request carries a body when it has one, and POST, PUT and PATCH always
  // do (an empty one, with "Content-Length: 0", as browsers send it).
  const bool sends_body =
      hop.body != nullptr || hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH";
  curl_slist* headers = nullptr;
  auto append = [&](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(headers, line.c_str())) headers = grown;
  };
  bool has_content_type = false;
  for (const auto& [name, value] : hop.headers) {
    // An empty value is written as "Name;", curl's form for sending a header with no value;
    // "Name:" would remove the header instead.
    append(value.empty() ? name + ";" : name + ": " + value);
    has_content_type = has_content_type || equals_ignoring_ascii_case(name, "content-type");
  }
  // curl's own "Expect: 100-continue" would stall large uploads to servers
  // that do not answer it.
  append("Expect:");
  // Nor does the body get curl's form content type unless the page asks.
  if (sends_body && !has_content_type) append("Content-Type:");

  m_head = ResponseHead{};
  m_reader = HttpHeadReader{};
  m_redirect_pending = false;
  m_redirect_location.clear();
  // Becomes the url of the published head, so the page sees the URL it finally reached after
  // redirects.
  m_current_url = hop.url.text;

  curl_easy_setopt(easy, CURLOPT_URL, hop.url.text.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // The URL is already normalised; curl must not rewrite it again.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  // No proxy from the environment: the admitted host is the one connected to.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // An empty encoding makes curl offer every decoder it has and decode the body itself, which is
  // why the page's accept-encoding is ignored.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_error_buffer.data());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  // Only the connect phase gets a curl limit, from what is left of the head deadline and at least
  // 1 ms; all other timing is done in drive.
  if (m_head_deadline != Clock::time_point::max()) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_head_deadline - Clock::now());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, left.count())));
  }

  if (hop.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (sends_body) {
    static const std::vector<std::uint8_t> kNoBody;
    const std::vector<std::uint8_t>& body = hop.body ? *hop.body : kNoBody;
    // The explicit size lets binary bodies with zero bytes inside go whole; an empty body still
    // gets a non-null pointer with size 0.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                     body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
    // POSTFIELDS makes curl send POST, so other methods with a body, such as PUT, replace the
    // method name on the request line.
    if (hop.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // Bodiless methods such as DELETE or OPTIONS are sent the way GET is, with only the method
    // name replaced.
    if (hop.method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

  m_easy = easy;
  m_header_list = headers;
  curl_multi_add_handle(static_cast<CURLM*>(m_multi), easy);
  std::lock_guard lock(m_mutex);
  // The progress clock starts when the hop is handed to curl.
  m_last_progress = Clock::now();
  return true;
}

// May run again after it has run: the handle is reset to null, and freeing a null header list does
// nothing.
void Transfer::end_hop() {
  if (m_easy != nullptr) {
    curl_multi_remove_handle(static_cast<CURLM*>(m_multi), static_cast<CURL*>(m_easy));
    curl_easy_cleanup(static_cast<CURL*>(m_easy));
    m_easy = nullptr;
  }
  curl_slist_free_all(static_cast<curl_slist*>(m_header_list));
  m_header_list = nullptr;
}

// Pumps curl on the calling thread until the goal is met (head published, or any bytes buffered),
// or returns early on a redirect, the end of the body, a cancel, a curl failure or a time-out;
// every failure leaves an error in m_error.
Transfer::Progress Transfer::drive(Goal goal) {
  CURLM* multi = static_cast<CURLM*>(m_multi);
  CURL* easy = static_cast<CURL*>(m_easy);
  if (easy == nullptr) {
    // Nothing is under way: a hop that could not start, or one already over.
    std::lock_guard lock(m_mutex);
    if (!m_error) m_error = "request failed";
    return Progress::failed;
  }
  if (goal == Goal::bytes) {
    // The time the page took to ask is not the server's.
    std::lock_guard lock(m_mutex);
    m_last_progress = Clock::now();
  }
  for (;;) {
    {
      std::unique_lock lock(m_mutex);
      // A paused transfer resumes once readers have drained the buffer below half of kBufferCap;
      // the resume call is made after unlocking because curl may run on_body from inside it, and
      // on_body takes the same mutex.
      if (m_paused && m_buffered < kBufferCap / 2) {
        m_paused = false;
        m_last_progress = Clock::now();
        lock.unlock();
        curl_easy_pause(easy, CURLPAUSE_CONT);
      }
    }
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    std::optional<CURLcode> done;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued))
      if (message->msg == CURLMSG_DONE) done = message->data.result;

    // Read without the lock: only on_header writes it, and on_header runs inside
    // curl_multi_perform on this same thread.
    if (m_redirect_pending) return Progress::redirect;

    std::unique_lock lock(m_mutex);
    if (m_cancelled) {
      if (!m_error) m_error = std::string(kCancelledText);
      return Progress::failed;
    }
    // A multi-level error is reported only when no transfer result came back; a result takes
    // precedence.
    if (code != CURLM_OK && !done) {
      m_error = std::string("request failed: ") + curl_multi_strerror(code);
      return Progress::failed;
    }
    if (done) {
      // A clean end counts as finished only after a head was published; otherwise it fails with
      // curl's buffered error text when there is one, or the text of its code.
      if (*done == CURLE_OK && m_head_published) {
        m_finished = true;
        return Progress::finished;
      }
      if (!m_error)
        m_error = std::string("request failed: ") +
                  (m_error_buffer[0] != '\0' ? m_error_buffer.data() : curl_easy_strerror(*done));
      return Progress::failed;
    }
    if (goal == Goal::head ? m_head_published : m_buffered > 0) return Progress::reached;
    const Clock::time_point now = Clock::now();
    if (m_spec.timeout) {
      // Before the head the fixed deadline applies; after it, the idle limit runs only while curl
      // is not paused, so a page that reads slowly is not timed out. With 10 s, a head at 4 s
      // followed by 10 s without a byte fails.
      const bool waiting_for_server = !m_head_published || !m_paused;
      if ((!m_head_published && now >= m_head_deadline) ||
          (m_head_published && waiting_for_server && now - m_last_progress >= *m_spec.timeout)) {
        m_error = std::string(kTimedOutText);
        return Progress::failed;
      }
    }
    lock.unlock();
    // Wakes on socket activity, after the poll interval, or on curl_multi_wakeup from cancel.
    curl_multi_poll(multi, nullptr, 0, kPollMillis, nullptr);
  }
}

// curl calls this once per header line, across every interim and final head of the hop; returning
// 0 aborts the transfer.
std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  {
    std::lock_guard lock(self->m_mutex);
    if (self->m_cancelled) return 0;
  }

  // The head is published once; what follows it (trailers) and the rest of
  // a redirect that is left are not read.
  if (self->m_head_published || self->m_redirect_pending) return length;
  switch (self->m_reader.feed(line)) {
    case HttpHeadReader::Step::more:
      return length;
    case HttpHeadReader::Step::invalid: {
      std::lock_guard lock(self->m_mutex);
      self->m_error = "request failed: " + self->m_reader.error();
      return 0;
    }
    case HttpHeadReader::Step::complete:
      break;
  }
  const HttpHead& parsed = self->m_reader.head();
  self->m_head.status = parsed.status;
  self->m_head.status_text = parsed.reason;
  self->m_head.headers = parsed.fields;

  const long status = parsed.status;
  // Interim 1xx heads are overwritten by the next one and never published.
  if (status >= 100 && status < 200 && status != 101) return length;  // more heads follow
  if (is_redirect_status(status)) {
    std::optional<std::string> location;
    for (const auto& [name, value] : parsed.fields)
      if (equals_ignoring_ascii_case(name, "location")) location = value;
    if (location && self->m_may_redirect) {
      // The loop leaves this hop and decides the target before connecting.
      self->m_redirect_location = std::move(*location);
      self->m_redirect_pending = true;
      return length;
    }
    // Past the limit a redirect fails only when a limit was set; with a limit of 0 the redirect
    // response itself, Location included, is published as the head.
    if (location && self->m_spec.max_redirections > 0) {
      std::lock_guard lock(self->m_mutex);
      self->m_error = std::string(kTooManyRedirectsText);
      return 0;
    }
  }
  self->m_head.url = self->m_current_url;
  {
    std::lock_guard lock(self->m_mutex);
    self->m_head_published = true;
    self->m_last_progress = Clock::now();
  }
  return length;
}

// Copies each write into its own chunk under the mutex; at the cap it returns
// CURL_WRITEFUNC_PAUSE, and curl keeps those bytes and delivers them again after the resume in
// drive, so none are lost.
std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  const std::size_t length = size * count;
  {
    std::lock_guard lock(self->m_mutex);
    if (self->m_cancelled) return 0;
    if (self->m_redirect_pending) return length;  // a redirect's own body is dropped
    if (self->m_buffered >= kBufferCap) {
      self->m_paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (length > 0) {
      self->m_chunks.emplace_back(reinterpret_cast<std::uint8_t*>(data),
                                  reinterpret_cast<std::uint8_t*>(data) + length);
      self->m_buffered += length;
    }
    self->m_last_progress = Clock::now();
  }
  return length;
}

// Needs m_mutex held. Joins chunks front first up to kMaxChunk bytes and splits the last one: with
// chunks of 3 and 5 bytes and a limit of 4, it takes 3 plus 1 and leaves 4 at the front.
std::vector<std::uint8_t> Transfer::take_chunk_locked() {
  std::vector<std::uint8_t> chunk;
  chunk.reserve(std::min(m_buffered, kMaxChunk));
  while (!m_chunks.empty() && chunk.size() < kMaxChunk) {
    auto& front = m_chunks.front();
    std::size_t take = std::min(front.size(), kMaxChunk - chunk.size());
    chunk.insert(chunk.end(), front.begin(), front.begin() + static_cast<std::ptrdiff_t>(take));
    if (take == front.size())
      m_chunks.pop_front();
    else
      front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(take));
  }
  m_buffered -= chunk.size();
  return chunk;
}

// Each caller draws a ticket from m_readers_come and waits until m_readers_served reaches it, so
// concurrent reads are answered in call order and each chunk goes to exactly one reader; the
// reader whose turn it is takes bytes, reports the end or error, or drives curl itself with the
// lock released.
Result<std::optional<std::vector<std::uint8_t>>> Transfer::read_body() {
  std::unique_lock lock(m_mutex);
  const std::uint64_t number = m_readers_come++;
  for (;;) {
    // A cancel overrides the turn order: every waiting reader wakes and fails at once.
    if (m_cancelled) return make_error(std::string(kCancelledText));
    if (number == m_readers_served) {
      if (m_buffered > 0) {
        auto chunk = take_chunk_locked();
        ++m_readers_served;
        lock.unlock();
        m_changed.notify_all();
        return std::optional(std::move(chunk));
      }
      if (m_error || m_finished) {
        // The end or the error: every reader learns it, and the transfer closes.
        ++m_readers_served;
        std::optional<std::string> error = m_error;
        lock.unlock();
        m_changed.notify_all();
        close();
        if (error) return make_error(std::move(*error));
        return std::optional<std::vector<std::uint8_t>>();
      }
      // This reader's turn and nothing there: it drives the transfer itself.
      lock.unlock();
      // A drive that did not reach bytes has ended the hop for good, leaving m_error or m_finished
      // set for the next round of the loop.
      if (drive(Goal::bytes) != Progress::reached) end_hop();
      lock.lock();
      continue;
    }
    m_changed.wait(lock);
  }
}

// Callable from any thread while another drives: it only sets flags and wakes curl_multi_poll and
// the readers, leaving the curl handles to the driving thread and the destructor.
void Transfer::cancel() {
  {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (!m_error) m_error = std::string(kCancelledText);
    // What the page has not read yet is dropped.
    m_chunks.clear();
    m_buffered = 0;
    if (m_multi != nullptr) curl_multi_wakeup(static_cast<CURLM*>(m_multi));
  }
  m_changed.notify_all();
  // Runs the on-closed callback unless an earlier close already did.
  close();
}

}  // namespace orvanel::framework::plugins::http
