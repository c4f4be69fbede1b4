#pragma once
// Every event the shell emits to the pages, by name. The web interface listens for the same
// names from one module of its own; the contract test holds the two lists equal.
#include <array>
#include <string_view>

namespace vask::events {

// Payload {port}, once the daemon answers its health check after a start.
inline constexpr std::string_view kDaemonReady = "vask://daemon-ready";
// Payload {port, occupant}: the preferred port was held, the service starts on another.
inline constexpr std::string_view kDaemonPortFallback = "vask://daemon-port-fallback";
inline constexpr std::string_view kEnginePortFallback = "vask://engine-port-fallback";
// No payload: the service has no port to start on, or keeps crashing.
inline constexpr std::string_view kDaemonFatal = "vask://daemon-fatal";
inline constexpr std::string_view kEngineFatal = "vask://engine-fatal";
// Payload {url, state}: an auth callback link reached the program.
inline constexpr std::string_view kDesktopAuthCallback = "vask://desktop-auth-callback";
// Payload {status, version, downloaded, total, message}: the self-updater's progress.
inline constexpr std::string_view kDesktopUpdate = "vask://desktop-update";
// Payload: the link as received.
inline constexpr std::string_view kDesktopDeepLink = "vask://desktop-deep-link";
// Payload {label}: a pop-out window is about to close; the main window's registry forgets it.
inline constexpr std::string_view kPopoutCloseWindow = "vask-popout:close-window";

inline constexpr std::array kShellEvents{kDaemonReady,   kDaemonPortFallback, kEnginePortFallback,
                                         kDaemonFatal,   kEngineFatal,        kDesktopAuthCallback,
                                         kDesktopUpdate, kDesktopDeepLink,    kPopoutCloseWindow};

}  // namespace vask::events
