#include "platform/child_process.hpp"

#include <gio/gio.h>

#include <thread>

namespace platform {
namespace {

// How long the end of a child waits for its pipes to drain; a helper that inherited them may keep
// them open long after the child itself is gone.
constexpr guint kDrainTimeoutMs = 1000;

GMainContext* supervisor_context() {
  static GMainContext* context = [] {
    GMainContext* ctx = g_main_context_new();
    std::thread([ctx] {
      g_main_context_push_thread_default(ctx);
      GMainLoop* loop = g_main_loop_new(ctx, FALSE);
      g_main_loop_run(loop);
    }).detach();
    return ctx;
  }();
  return context;
}

// One child's reading state, alive until its termination has been reported.
struct Watch {
  std::function<void(const ChildEvent&)> on_event;
  GSubprocess* process = nullptr;
  GDataInputStream* out = nullptr;
  GDataInputStream* err = nullptr;
  int open_pipes = 2;
  bool exited = false;
  bool reported = false;
  GSource* drain_timer = nullptr;

  ~Watch() {
    if (out) g_object_unref(out);
    if (err) g_object_unref(err);
    if (process) g_object_unref(process);
  }
};

void maybe_report(Watch* w, bool timed_out = false) {
  if (w->reported || !w->exited || (w->open_pipes > 0 && !timed_out)) return;
  w->reported = true;
  if (w->drain_timer) {
    g_source_destroy(w->drain_timer);
    g_source_unref(w->drain_timer);
    w->drain_timer = nullptr;
  }
  ChildEvent event{ChildEvent::Kind::Terminated, {}, std::nullopt, std::nullopt};
  if (g_subprocess_get_if_exited(w->process))
    event.code = g_subprocess_get_exit_status(w->process);
  else if (g_subprocess_get_if_signaled(w->process))
    event.signal = g_subprocess_get_term_sig(w->process);
  w->on_event(event);
  // Pending reads still hold the watch; it is freed once both have finished.
  if (w->open_pipes == 0) delete w;
}

void read_next(Watch* w, GDataInputStream* stream);

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  auto* stream = G_DATA_INPUT_STREAM(source);
  bool is_err = stream == w->err;
  gsize length = 0;
  GError* error = nullptr;
  char* line = g_data_input_stream_read_line_finish(stream, result, &length, &error);
  if (line) {
    std::string text(line, length);
    g_free(line);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (!w->reported)
      w->on_event(ChildEvent{is_err ? ChildEvent::Kind::Stderr : ChildEvent::Kind::Stdout, std::move(text), {}, {}});
    read_next(w, stream);
    return;
  }
  if (error) {
    if (!w->reported) w->on_event(ChildEvent{ChildEvent::Kind::Error, error->message, {}, {}});
    g_error_free(error);
  }
  --w->open_pipes;
  if (w->reported) {
    if (w->open_pipes == 0) delete w;
    return;
  }
  maybe_report(w);
}

void read_next(Watch* w, GDataInputStream* stream) {
  g_data_input_stream_read_line_async(stream, G_PRIORITY_DEFAULT, nullptr, on_line, w);
}

void on_exit(GObject*, GAsyncResult* result, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  g_subprocess_wait_finish(w->process, result, nullptr);
  w->exited = true;
  if (w->open_pipes > 0) {
    // Runs on the supervisor context, where this callback runs too.
    w->drain_timer = g_timeout_source_new(kDrainTimeoutMs);
    g_source_set_callback(w->drain_timer, +[](gpointer p) -> gboolean {
      auto* watch = static_cast<Watch*>(p);
      g_source_unref(watch->drain_timer);
      watch->drain_timer = nullptr;
      maybe_report(watch, true);
      return G_SOURCE_REMOVE;
    }, w, nullptr);
    g_source_attach(w->drain_timer, supervisor_context());
    return;
  }
  maybe_report(w);
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (process_) g_object_unref(process_);
}

void ChildProcess::kill() {
  if (process_) g_subprocess_force_exit(process_);
}

bool ChildProcess::ended() const {
  // g_subprocess_get_identifier gives NULL once the child has been reaped.
  return !process_ || g_subprocess_get_identifier(process_) == nullptr;
}

void post_supervisor(std::function<void()> fn) {
  g_main_context_invoke_full(
      supervisor_context(), G_PRIORITY_DEFAULT,
      +[](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

std::expected<std::shared_ptr<ChildProcess>, std::string> spawn_child(const SpawnOptions& options) {
  GSubprocessLauncher* launcher =
      g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                 G_SUBPROCESS_FLAGS_STDERR_PIPE));
  std::vector<const char*> envp;
  for (const auto& e : options.env) envp.push_back(e.c_str());
  envp.push_back(nullptr);
  g_subprocess_launcher_set_environ(launcher, const_cast<gchar**>(envp.data()));
  if (!options.cwd.empty()) g_subprocess_launcher_set_cwd(launcher, options.cwd.c_str());
  std::vector<const char*> argv;
  std::string program = options.program.string();
  argv.push_back(program.c_str());
  for (const auto& a : options.args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  g_object_unref(launcher);
  if (!process) {
    std::string message = error ? error->message : "spawn failed";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  auto child = std::shared_ptr<ChildProcess>(new ChildProcess());
  child->process_ = process;
  const char* id = g_subprocess_get_identifier(process);
  child->pid_ = id ? static_cast<uint32_t>(std::stoul(id)) : 0;
  return child;
}

void ChildProcess::watch(std::function<void(const ChildEvent&)> on_event) {
  if (watching_ || !process_) return;
  watching_ = true;
  auto* w = new Watch();
  w->on_event = std::move(on_event);
  w->process = G_SUBPROCESS(g_object_ref(process_));
  w->out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
  w->err = g_data_input_stream_new(g_subprocess_get_stderr_pipe(process_));
  post_supervisor([w] {
    read_next(w, w->out);
    read_next(w, w->err);
    g_subprocess_wait_async(w->process, nullptr, on_exit, w);
  });
}

}  // namespace platform
