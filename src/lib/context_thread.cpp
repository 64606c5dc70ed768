/*
 * Runs a callable on a newly created, named pthread with a chosen stack size and blocks until that
 * thread ends.
 */
#include "lib/context_thread.h"

#include <pthread.h>

#include <string>

#include "framework/os_error.h"

namespace orvanel {
namespace {

// The thread's entry point: it names the thread, then calls the std::function whose address
// arrives as arg.
void* thread_main(void* arg) {
  // The system keeps at most 15 bytes of a thread's name.
  pthread_setname_np(pthread_self(), std::string(kContextThreadName.substr(0, 15)).c_str());
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

framework::Result<void> run_on_context_thread(const std::function<void()>& work,
                                              std::size_t stack_size) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int error = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  if (error == 0)
    error = pthread_create(&thread, &attr, &thread_main, const_cast<std::function<void()>*>(&work));
  // The attributes are destroyed whether or not creation succeeded; error holds the first failure,
  // from either the stack size or the creation.
  pthread_attr_destroy(&attr);
  if (error != 0)
    return framework::make_error("unable to create thread with 8MiB stack: " +
                                 framework::os_error_text(error));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace orvanel
