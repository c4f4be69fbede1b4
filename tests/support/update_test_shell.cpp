// The shell as a test builds it for self-update: the same program, except that the release
// endpoint, its public key and the package version come from the test (and plain http to loopback
// is allowed), so a test can publish releases signed with its own key.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app.hpp"

int main(int argc, char** argv) {
  auto value = [](const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return std::string(v ? v : fallback);
  };
  vask::UpdaterSettings settings{
      .endpoint = value("VASK_TEST_RELEASE_ENDPOINT", ""),
      .public_key = value("VASK_TEST_RELEASE_PUBKEY", ""),
      .package_version = value("VASK_TEST_PACKAGE_VERSION", "1.0.25"),
      .allow_loopback_http = true,
  };
  int status = vask::run(argc, argv, settings);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(status);
}
