// The argument records' decoders: optional nulls, the two shapes of a file filter, and keys that
// are not read.
#include <gtest/gtest.h>

#include "core/command_args.hpp"

using nlohmann::json;
using vask::decode_args;

// Decodes small JSON objects through decode_args and checks the typed records that come back. Each
// test stands alone and stops at has_value before it reads a field. Null and a missing key must
// look the same: subtitle is null and tag is absent, and both end up empty.
TEST(CommandArgs, OptionalsAcceptNullAndAbsence) {
  auto notify = decode_args<vask::NotifyArgs>(
      "desktop_notify",
      {{"title", "t"}, {"body", "b"}, {"subtitle", nullptr}, {"sessionId", "s1"}, {"state", nullptr}});
  ASSERT_TRUE(notify.has_value());
  EXPECT_FALSE(notify->subtitle.has_value());
  EXPECT_EQ(notify->session_id, "s1");
  EXPECT_FALSE(notify->tag.has_value());

  auto pick = decode_args<vask::PickFolderArgs>("desktop_pick_workspace_folder", {{"current", nullptr}});
  ASSERT_TRUE(pick.has_value());
  EXPECT_FALSE(pick->current.has_value());
}

// A filter may be an object with name and extensions or a two-element array of the same values;
// the order of the list is kept.
TEST(CommandArgs, FileFiltersAsObjectsOrPairs) {
  auto r = decode_args<vask::FsDialogArgs>(
      "desktop_fs_dialog", {{"mode", "save"},
                            {"defaultPath", "/tmp/a.png"},
                            {"filters", json::array({{{"name", "Images"}, {"extensions", {"png", "jpg"}}},
                                                     json::array({"Text", {"txt"}})})}});
  ASSERT_TRUE(r.has_value()) << r.error();
  const vask::FsDialogArgs& d = *r;
  ASSERT_TRUE(d.filters.has_value());
  ASSERT_EQ(d.filters->size(), 2u);
  EXPECT_EQ((*d.filters)[0].name, "Images");
  EXPECT_EQ((*d.filters)[0].extensions, (std::vector<std::string>{"png", "jpg"}));
  EXPECT_EQ((*d.filters)[1].name, "Text");
  EXPECT_EQ(d.default_path, "/tmp/a.png");
}

// The other keys carry a number and a null, which must not make the decoding fail.
TEST(CommandArgs, NativeViewReadsOnlyTheOperation) {
  auto r = decode_args<vask::NativeViewArgs>("desktop_native_view",
                                             {{"client", 1}, {"appId", nullptr}, {"operation", "close"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->operation, "close");
}
