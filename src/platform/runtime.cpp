/*
 * Hands closures to GLib, either to the main context or to a thread pool. Each closure is moved to
 * the heap because GLib carries only a pointer; destroy_fn frees those given to the main context,
 * and pool_worker frees its own after the call. mark_main_thread has to run before other threads
 * ask is_main_thread, since the stored id has no lock.
 */
#include "platform/runtime.hpp"

#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::thread::id g_main_thread;

gboolean run_once(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void pool_worker(gpointer data, gpointer) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  delete fn;
}

GThreadPool* pool() {
  // Unbounded, shared: blocking work (files, probes, dialogs waiting) must not queue behind itself.
  static GThreadPool* p = g_thread_pool_new(pool_worker, nullptr, -1, FALSE, nullptr);
  return p;
}

}  // namespace

void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }
bool is_main_thread() { return std::this_thread::get_id() == g_main_thread; }

// When the calling thread already owns the main context, GLib runs fn at once, before this
// returns.
void post_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)),
                             destroy_fn);
}

void call_on_main(const std::function<void()>& fn) {
  if (is_main_thread()) {
    fn();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // Capturing the locals by reference works because this frame waits until done is set. Notifying
  // under the lock keeps the waiter from returning and destroying cv during the notify.
  post_main([&] {
    fn();
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

void run_blocking(std::function<void()> fn) {
  g_thread_pool_push(pool(), new std::function<void()>(std::move(fn)), nullptr);
}

void after(unsigned ms, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
}

}  // namespace platform
