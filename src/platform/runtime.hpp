#pragma once
// Where work runs: the main thread (GTK, WebKit, JSC), a shared pool for blocking work, and
// timers on the main loop. Built on GLib so it cooperates with the GTK main context.
#include <functional>

namespace platform {

// Queues `fn` to run on the main thread's loop. Callable from any thread.
void post_main(std::function<void()> fn);
// Runs `fn` on the main thread and waits for it; runs at once when already there.
void call_on_main(const std::function<void()>& fn);
bool is_main_thread();
// Marks the calling thread as the main thread (called once at start).
void mark_main_thread();
// Runs `fn` on the blocking-task pool.
void run_blocking(std::function<void()> fn);
// Runs `fn` on the main loop after `ms` milliseconds.
void after(unsigned ms, std::function<void()> fn);

}  // namespace platform
