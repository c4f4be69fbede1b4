#include "platform/child_process.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <future>
#include <thread>

#include "platform/glib_error.hpp"

namespace platform {
namespace {

// How long the end of a child waits for its pipes to drain; a helper that inherited them may keep
// them open long after the child itself is gone.
constexpr guint kDrainTimeoutMs = 1000;
// One read from a pipe. With the line cap, this is all that a child's output can make us hold.
constexpr gsize kReadChunkBytes = 64 * 1024;

GMainContext* supervisor_context() {
  static GMainContext* context = [] {
    GMainContext* ctx = g_main_context_new();
    std::thread([ctx] {
      g_main_context_push_thread_default(ctx);
      g_autoptr(GMainLoop) loop = g_main_loop_new(ctx, FALSE);
      g_main_loop_run(loop);
    }).detach();
    return ctx;
  }();
  return context;
}

struct SourceDeleter {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};

}  // namespace

struct ChildWatch;

namespace {

// One output pipe of a child, read in fixed chunks and cut into bounded lines.
struct Pipe {
  ChildWatch* watch = nullptr;
  ChildEvent::Kind kind = ChildEvent::Kind::Stdout;
  GObjectPtr<GInputStream> stream;
  LineSplitter lines;
  std::array<char, kReadChunkBytes> chunk{};
};

}  // namespace

// One child's reading state, alive until its termination has been reported and both pipes have
// finished. It shares the child, so the process is there for as long as it is read.
struct ChildWatch {
  std::shared_ptr<ChildProcess> child;
  std::function<void(const ChildEvent&)> on_event;
  Pipe out;
  Pipe err;
  int open_pipes = 2;
  bool exited = false;
  bool reported = false;
  std::unique_ptr<GSource, SourceDeleter> drain_timer;

  GSubprocess* process() const { return child->process_.get(); }
};

namespace {

// The one place a watch ends: once its end is reported and neither pipe is being read.
void release_if_done(ChildWatch* w) {
  if (w->reported && w->open_pipes == 0) delete w;
}

void maybe_report(ChildWatch* w, bool timed_out = false) {
  if (w->reported || !w->exited || (w->open_pipes > 0 && !timed_out)) return;
  w->reported = true;
  w->drain_timer.reset();
  ChildEvent event{ChildEvent::Kind::Terminated, {}, std::nullopt, std::nullopt};
  if (g_subprocess_get_if_exited(w->process()))
    event.code = g_subprocess_get_exit_status(w->process());
  else if (g_subprocess_get_if_signaled(w->process()))
    event.signal = g_subprocess_get_term_sig(w->process());
  w->on_event(event);
}

void read_next(Pipe* pipe);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pipe = static_cast<Pipe*>(data);
  ChildWatch* w = pipe->watch;
  g_autoptr(GError) error = nullptr;
  const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  const LineSplitter::Sink deliver = [w, kind = pipe->kind](std::string line, std::size_t cut) {
    if (!w->reported) w->on_event(ChildEvent{kind, std::move(line), {}, {}, cut});
  };
  if (got > 0) {
    pipe->lines.feed({pipe->chunk.data(), static_cast<std::size_t>(got)}, deliver);
    read_next(pipe);
    return;
  }
  pipe->lines.finish(deliver);
  if (error && !w->reported) w->on_event(ChildEvent{ChildEvent::Kind::Error, error_text(error, ""), {}, {}});
  --w->open_pipes;
  maybe_report(w);
  release_if_done(w);
}

void read_next(Pipe* pipe) {
  g_input_stream_read_async(pipe->stream.get(), pipe->chunk.data(), pipe->chunk.size(), G_PRIORITY_DEFAULT, nullptr,
                            on_read, pipe);
}

void on_exit(GObject*, GAsyncResult* result, gpointer data) {
  auto* w = static_cast<ChildWatch*>(data);
  g_subprocess_wait_finish(w->process(), result, nullptr);
  w->exited = true;
  if (w->open_pipes > 0) {
    // Runs on the supervisor context, where this callback runs too.
    w->drain_timer.reset(g_timeout_source_new(kDrainTimeoutMs));
    g_source_set_callback(
        w->drain_timer.get(),
        +[](gpointer p) -> gboolean {
          maybe_report(static_cast<ChildWatch*>(p), true);
          return G_SOURCE_REMOVE;
        },
        w, nullptr);
    g_source_attach(w->drain_timer.get(), supervisor_context());
    return;
  }
  maybe_report(w);
  release_if_done(w);
}

// Runs in the child between fork and exec, so only async-signal-safe calls. The death signal
// comes too late for a parent that died before it was set; the pid taken before the fork shows
// that case, and the child ends at once.
void end_with_parent(gpointer parent_pid) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != static_cast<pid_t>(GPOINTER_TO_INT(parent_pid))) _exit(1);
}

std::expected<GObjectPtr<GSubprocess>, std::string> spawn_on_this_thread(const SpawnOptions& options) {
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(GSubprocessFlags(
      G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  std::vector<const char*> envp;
  for (const auto& e : options.env) envp.push_back(e.c_str());
  envp.push_back(nullptr);
  g_subprocess_launcher_set_environ(launcher, const_cast<gchar**>(envp.data()));
  if (!options.cwd.empty()) g_subprocess_launcher_set_cwd(launcher, options.cwd.c_str());
  g_subprocess_launcher_set_child_setup(launcher, end_with_parent, GINT_TO_POINTER(getpid()), nullptr);
  std::vector<const char*> argv;
  std::string program = options.program.string();
  argv.push_back(program.c_str());
  for (const auto& a : options.args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  GObjectPtr<GSubprocess> process(g_subprocess_launcher_spawnv(launcher, argv.data(), &error));
  if (!process) return std::unexpected(error_text(error, "spawn failed"));
  return process;
}

}  // namespace

ChildProcess::ChildProcess(GObjectPtr<GSubprocess> process) : process_(std::move(process)) {
  const char* id = g_subprocess_get_identifier(process_.get());
  pid_ = id ? static_cast<uint32_t>(std::stoul(id)) : 0;
}

void ChildProcess::kill() {
  if (process_) g_subprocess_force_exit(process_.get());
}

bool ChildProcess::ended() const {
  // g_subprocess_get_identifier gives NULL once the child has been reaped.
  return !process_ || g_subprocess_get_identifier(process_.get()) == nullptr;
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
  std::expected<GObjectPtr<GSubprocess>, std::string> process;
  if (g_main_context_is_owner(supervisor_context())) {
    process = spawn_on_this_thread(options);
  } else {
    std::promise<std::expected<GObjectPtr<GSubprocess>, std::string>> spawned;
    auto result = spawned.get_future();
    post_supervisor([&] { spawned.set_value(spawn_on_this_thread(options)); });
    process = result.get();
  }
  if (!process) return std::unexpected(process.error());
  return std::shared_ptr<ChildProcess>(new ChildProcess(std::move(*process)));
}

void ChildProcess::watch(std::function<void(const ChildEvent&)> on_event) {
  if (watching_ || !process_) return;
  watching_ = true;
  auto* w = new ChildWatch();
  w->child = shared_from_this();
  w->on_event = std::move(on_event);
  w->out.watch = w->err.watch = w;
  w->out.kind = ChildEvent::Kind::Stdout;
  w->err.kind = ChildEvent::Kind::Stderr;
  w->out.stream = GObjectPtr<GInputStream>::ref(g_subprocess_get_stdout_pipe(process_.get()));
  w->err.stream = GObjectPtr<GInputStream>::ref(g_subprocess_get_stderr_pipe(process_.get()));
  post_supervisor([w] {
    read_next(&w->out);
    read_next(&w->err);
    g_subprocess_wait_async(w->process(), nullptr, on_exit, w);
  });
}

}  // namespace platform
