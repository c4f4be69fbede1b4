// The desktop entry that hands links to the shell: GIO must launch exactly our executable with
// exactly the link, whatever characters the executable's path holds.
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/deep_links.hpp"
#include "temp_dir.hpp"

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SchemeHandlerEntry, LaunchesTheExecutableWithTheLinkAsOneArgument) {
  vask::test_support::TempDir dir;
  auto record = dir.path() / "argv.txt";
  for (std::string name : {"plain", "with space", "q\"uote $HOME `tick` back\\slash 'single'"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove(record);
    auto exe = dir.write(name, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record.string() + "'\n");
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);

    auto text = platform::desktop_handler_entry("Vask", exe.string(), {"vask", "tond"});
    EXPECT_NE(text.find("MimeType=x-scheme-handler/vask;x-scheme-handler/tond;"), std::string::npos) << text;
    g_autoptr(GKeyFile) keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(keys, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr)) << text;
    g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_keyfile(keys);
    ASSERT_NE(info, nullptr) << "GIO refused the entry:\n" << text;
    EXPECT_TRUE(g_desktop_app_info_get_nodisplay(info));

    const std::string link = "vask://auth/callback?state=a%2Bb&x=$y";
    g_autoptr(GList) uris = g_list_append(nullptr, const_cast<char*>(link.c_str()));
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), uris, nullptr, &error)) << (error ? error->message : "");

    // The launched program runs on its own; it is done once it has written both lines. (A minute
    // only stops a test whose program never ran.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::ranges::count(read_all(record), '\n') < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_all(record), exe.string() + "\n" + link + "\n") << text;
  }
}

// '%' starts a field code, so a literal one is doubled. (GIO checks the program before expanding
// field codes, so it refuses such an entry and registration reports that; exec would be right.)
TEST(SchemeHandlerEntry, PercentSignsInThePathAreDoubled) {
  auto text = platform::desktop_handler_entry("Vask", "/opt/100%u/vask-desktop", {"vask"});
  GKeyFile* keys = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_data(keys, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
  EXPECT_STREQ(exec, "\"/opt/100%%u/vask-desktop\" %u");
  g_free(exec);
  g_key_file_free(keys);
}

}  // namespace
