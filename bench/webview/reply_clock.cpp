// Preloaded into the program under measurement (never linked into the
// product). Stamps CLOCK_MONOTONIC when main is entered and at each
// webkit_script_message_reply_return_value, and writes the stamps at exit to
// the file named by BENCH_CLOCK_OUT:
//   exec <ns>      (from BENCH_EXEC_NS, when set)
//   main <ns>
//   gtk <ns>       (gtk_init_check entered)
//   load <ns>      (first webkit_web_view_load_uri)
//   reply <ns>     (one line per reply, in order)
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kMaxReplies = 1 << 16;
long long g_replies[kMaxReplies];
std::atomic<std::size_t> g_reply_count{0};
long long g_main_ns = 0;
long long g_gtk_ns = 0;
long long g_load_ns = 0;
std::atomic<bool> g_dumped{false};

long long now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void dump() {
  // Every process of the tree inherits the preload (the launcher, timeout,
  // the web processes); only the one that answered the page writes.
  if (g_reply_count.load() == 0 || g_dumped.exchange(true)) return;
  const char* path = std::getenv("BENCH_CLOCK_OUT");
  if (!path) return;
  FILE* out = std::fopen(path, "w");
  if (!out) return;
  if (const char* exec = std::getenv("BENCH_EXEC_NS")) std::fprintf(out, "exec %s\n", exec);
  std::fprintf(out, "main %lld\n", g_main_ns);
  std::fprintf(out, "gtk %lld\n", g_gtk_ns);
  std::fprintf(out, "load %lld\n", g_load_ns);
  const std::size_t count = std::min(g_reply_count.load(), kMaxReplies);
  for (std::size_t i = 0; i < count; ++i) std::fprintf(out, "reply %lld\n", g_replies[i]);
  std::fclose(out);
}

__attribute__((destructor)) void dump_at_exit() { dump(); }

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  static auto real = next<void (*)(WebKitScriptMessageReply*, JSCValue*)>(
      "webkit_script_message_reply_return_value");
  const std::size_t index = g_reply_count.fetch_add(1);
  if (index < kMaxReplies) g_replies[index] = now_ns();
  real(reply, value);
}

gboolean gtk_init_check(int* argc, char*** argv) {
  if (!g_gtk_ns) g_gtk_ns = now_ns();
  return next<gboolean (*)(int*, char***)>("gtk_init_check")(argc, argv);
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  if (!g_load_ns) g_load_ns = now_ns();
  next<void (*)(WebKitWebView*, const gchar*)>("webkit_web_view_load_uri")(view, uri);
}

using MainFn = int (*)(int, char**, char**);
using StartMainFn = int (*)(MainFn, int, char**, void (*)(), void (*)(), void (*)(), void*);

int __libc_start_main(MainFn main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
  g_main_ns = now_ns();
  return next<StartMainFn>("__libc_start_main")(main, argc, argv, init, fini, rtld_fini, stack_end);
}

// The process plugin leaves with _exit, which skips destructors.
[[noreturn]] void _exit(int status) {
  dump();
  next<void (*)(int)>("_exit")(status);
  __builtin_unreachable();
}

}  // extern "C"
