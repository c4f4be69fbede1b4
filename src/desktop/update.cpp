#include "desktop/update.hpp"

#include <fmt/core.h>

#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "core/environment.hpp"
#include "core/events.hpp"
#include "core/runtime_state.hpp"
#include "desktop/base64.hpp"
#include "desktop/update_release.hpp"
#include "platform/application.hpp"
#include "platform/env.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/http_fetch.hpp"
#include "platform/minisign.hpp"
#include "platform/package_stage.hpp"
#include "services/supervisor.hpp"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace vask {

// The registered component: what the settings decoded to, and where we are installed.
struct Updater {
  std::string endpoint;
  platform::MinisignPublicKey key;
  std::string package_version;
  manifest::SemVer version;
  bool allow_loopback_http = false;
  fs::path install_dir;  // taken at start: after a swap our own executable's path leads elsewhere
};

// The running task's handle. Its fields are read and written only under the `update_download`
// lock, which is what makes a cancel and the task's own events strictly ordered.
struct UpdateTask {
  platform::GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  bool cancelled = false;
};

namespace {

constexpr uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;
constexpr std::string_view kDevDisabled = "开发环境不启用桌面端更新。";
constexpr auto kInstalledNotice = std::chrono::milliseconds(1500);
// A page too busy to take the event within this long does not hold the restart back.
constexpr auto kInstalledDelivery = std::chrono::seconds(10);

std::expected<std::shared_ptr<const Updater>, std::string> obtain_updater(platform::App& app) {
  auto& slot = app.state<DesktopUpdaterSlot>();
  std::lock_guard lock(slot.mutex);
  if (!slot.updater) return std::unexpected(std::string("the updater is not registered"));
  return slot.updater;
}

std::expected<Updater, std::string> make_updater(const UpdaterSettings& settings, fs::path install_dir) {
  Updater u;
  if (!release_url_allowed(settings.endpoint, settings.allow_loopback_http))
    return std::unexpected("release endpoint is not https: " + settings.endpoint);
  auto key_file = base64_decode_strict(settings.public_key);
  if (!key_file) return std::unexpected("the update public key is not base64: " + key_file.error());
  auto key = platform::parse_minisign_public_key(*key_file);
  if (!key) return std::unexpected(key.error());
  auto version = manifest::parse_semver(settings.package_version);
  if (!version) return std::unexpected(version.error());
  u.endpoint = settings.endpoint;
  u.key = *key;
  u.package_version = settings.package_version;
  u.version = *version;
  u.allow_loopback_http = settings.allow_loopback_http;
  u.install_dir = std::move(install_dir);
  return u;
}

platform::FetchOptions fetch_options(const Updater& u, uint64_t max_bytes) {
  platform::FetchOptions o;
  o.url_allowed = [allow = u.allow_loopback_http](const std::string& url) { return release_url_allowed(url, allow); };
  o.max_bytes = max_bytes;
  return o;
}

std::expected<std::optional<OfferedRelease>, std::string> check(const Updater& u) {
  auto answer = platform::http_fetch(release_check_url(u.endpoint, u.package_version),
                                     fetch_options(u, kMaxReleaseDocumentBytes));
  if (!answer) return std::unexpected(answer.error());
  return parse_release_answer(answer->status, answer->body, u.version, u.package_version, u.allow_loopback_http);
}

json event(std::string_view status, std::optional<std::string> version, std::optional<uint64_t> downloaded,
           std::optional<uint64_t> total, std::optional<std::string> message) {
  json e;
  e["status"] = status;
  e["version"] = version ? json(*version) : json(nullptr);
  e["downloaded"] = downloaded ? json(*downloaded) : json(nullptr);
  e["total"] = total ? json(*total) : json(nullptr);
  e["message"] = message ? json(*message) : json(nullptr);
  return e;
}

class TaskRun {
 public:
  TaskRun(platform::App& app, std::shared_ptr<UpdateTask> task)
      : app_(app), state_(app.state<DesktopRuntimeState>()), task_(std::move(task)) {}

  void run() {
    if (auto failure = update(); failure) fail(*failure);
  }

 private:
  // Emits (and optionally moves the status) unless the task was cancelled; from a worker an emit
  // only posts to the main loop, so holding the lock across it is brief.
  bool emit_live(const json& payload, std::optional<std::string_view> status = std::nullopt) {
    return state_.update_download.with([&](DesktopUpdateDownloadState& d) {
      if (task_->cancelled) return false;
      if (status) d.status = std::string(*status);
      app_.emit(events::kDesktopUpdate, payload);
      return true;
    });
  }

  void fail(const std::string& text) {
    if (staging_) {
      std::error_code ec;
      fs::remove_all(*staging_, ec);
    }
    state_.update_download.with([&](DesktopUpdateDownloadState& d) {
      if (task_->cancelled) return;
      app_.emit(events::kDesktopUpdate, event("error", {}, {}, {}, text));
      if (d.task == task_) {
        d.task.reset();
        d.status.reset();
      }
    });
  }

  // The failure text, or nothing when the task ended by restarting or by a cancel.
  std::optional<std::string> update() {
    auto obtained = obtain_updater(app_);
    if (!obtained) return "初始化更新器失败: " + obtained.error();
    const Updater* updater = obtained->get();
    auto offered = check(*updater);
    if (!offered) return "检查更新失败: " + offered.error();
    if (!*offered) return std::string("当前已是最新版本。");
    const OfferedRelease& release = **offered;
    if (auto installed = check_package_installation(updater->install_dir); !installed)
      return "安装更新失败: " + installed.error();

    if (!emit_live(event("downloading", release.info.version, 0, {}, {}), "downloading")) return std::nullopt;
    uint64_t received = 0;
    auto options = fetch_options(*updater, kMaxPackageBytes);
    options.cancellable = task_->cancellable.get();
    options.on_chunk = [&](size_t chunk, std::optional<uint64_t> total) {
      received += chunk;
      emit_live(event("downloading", release.info.version, received, total, {}));
    };
    auto download = platform::http_fetch(release.info.download_url, options);
    if (cancelled()) return std::nullopt;
    if (!download) return "下载更新失败: " + download.error();
    if (download->status != 200) return fmt::format("下载更新失败: HTTP {}", download->status);

    // From here the task can no longer be cancelled.
    if (!emit_live(event("installing", {}, {}, {}, std::string("下载完成，正在安装更新。")), "installing"))
      return std::nullopt;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(download->body.data()),
                                         download->body.size());
    auto comment = platform::verify_minisign(bytes, release.signature_file, updater->key);
    if (!comment) return "下载更新失败: " + comment.error();
    if (auto same = check_trusted_comment(*comment, release.info.version, release.info.target); !same)
      return "下载更新失败: " + same.error();

    auto staging = platform::make_staging_dir(updater->install_dir);
    if (!staging) return "安装更新失败: " + staging.error();
    staging_ = *staging;
    platform::PackageRules rules;
    rules.max_bytes = 4 * kMaxPackageBytes;
    rules.required_executable = std::string(kPackageExecutable);
    if (auto unpacked = platform::unpack_package(bytes, *staging_, rules); !unpacked)
      return "安装更新失败: " + unpacked.error();
    if (auto listed = check_package_installation(*staging_); !listed) return "安装更新失败: " + listed.error();

    // Only a verified, fully unpacked package stops the services.
    prepare_for_update_install(app_);
    if (auto swapped = platform::exchange_folders(*staging_, updater->install_dir); !swapped)
      return fmt::format("安装更新失败: cannot replace {}: {}", updater->install_dir.string(),
                         swapped.error().message());
    // The staging path now holds the old installation; our mapped executable survives its removal.
    std::error_code ec;
    fs::remove_all(*staging_, ec);
    staging_.reset();

    // The windows close with the process. So the restart waits until they have the event (past
    // "installing" nothing cancels, so no lock is needed), then leaves the notice a moment on screen.
    app_.emit_and_wait(events::kDesktopUpdate,
                       event("installed", {}, {}, {}, std::string("更新已安装，Vask 将自动重启。")),
                       kInstalledDelivery);
    std::this_thread::sleep_for(kInstalledNotice);
    auto args = app_.config().args;
    const fs::path program = updater->install_dir / kPackageExecutable;
    if (!args.empty()) args[0] = program.string();
    if (auto restarted = app_.restart(program, args); !restarted) return "安装更新失败: " + restarted.error();
    return std::nullopt;
  }

  bool cancelled() {
    return state_.update_download.with([&](const DesktopUpdateDownloadState&) { return task_->cancelled; });
  }

  platform::App& app_;
  DesktopRuntimeState& state_;
  std::shared_ptr<UpdateTask> task_;
  std::optional<fs::path> staging_;
};

DesktopEnvironment environment_of(platform::App& app) {
  return DesktopEnvironment::from_state_or_env(app.state<DesktopRuntimeState>(), platform::process_env());
}

}  // namespace

void start_desktop_updater(platform::App& app, bool enabled) {
  if (!enabled) return;
  auto updater = make_updater(app.state<UpdaterSettings>(), app.exe_dir());
  if (!updater) {
    std::cerr << "[vask-desktop] updater plugin init failed: " << updater.error() << "\n";
    return;
  }
  auto& slot = app.state<DesktopUpdaterSlot>();
  std::lock_guard lock(slot.mutex);
  slot.updater = std::make_shared<const Updater>(std::move(*updater));
}

CommandResult desktop_check_update(platform::App& app) {
  const auto environment = environment_of(app);
  const std::string current = environment.app_version(platform::process_env());
  json answer;
  answer["status"] = "disabled";
  answer["currentVersion"] = current;
  answer["update"] = nullptr;
  answer["message"] = nullptr;
  if (environment == DesktopEnvironment::Dev) {
    answer["message"] = kDevDisabled;
    return answer;
  }
  auto updater = obtain_updater(app);
  if (!updater) return std::unexpected("初始化更新器失败: " + updater.error());
  auto offered = check(**updater);
  if (!offered) return std::unexpected("检查更新失败: " + offered.error());
  answer["status"] = *offered ? "available" : "none";
  if (*offered) answer["update"] = to_json((*offered)->info);
  return answer;
}

CommandResult desktop_install_update(platform::App& app) {
  if (environment_of(app) == DesktopEnvironment::Dev) return std::unexpected(std::string(kDevDisabled));
  auto& state = app.state<DesktopRuntimeState>();
  return state.update_download.with([&](DesktopUpdateDownloadState& d) -> CommandResult {
    if (d.task) return std::unexpected(std::string("更新下载正在进行中。"));
    d.status = "checking";
    // The handle is stored before this lock is let go; the task's clean-up needs the same lock.
    auto task = std::make_shared<UpdateTask>();
    d.task = task;
    std::thread([&app, task] { TaskRun(app, task).run(); }).detach();
    return json(nullptr);
  });
}

CommandResult desktop_cancel_update(platform::App& app) {
  auto& state = app.state<DesktopRuntimeState>();
  auto taken = state.update_download.with([&](DesktopUpdateDownloadState& d) -> std::expected<bool, std::string> {
    if (d.status == "installing") return std::unexpected(std::string("更新正在安装，无法取消。"));
    auto task = std::exchange(d.task, nullptr);
    if (!task) return false;
    task->cancelled = true;
    g_cancellable_cancel(task->cancellable.get());
    d.status.reset();
    return true;
  });
  if (!taken) return std::unexpected(taken.error());
  // The task checks the flag under the lock before every event, so nothing of it follows this one.
  if (*taken) app.emit(events::kDesktopUpdate, event("cancelled", {}, {}, {}, std::string("已取消更新下载。")));
  return json(nullptr);
}

}  // namespace vask
