// Signature checks against keys and signatures that the minisign tool makes at test time.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/base64.hpp"
#include "platform/minisign.hpp"
#include "temp_dir.hpp"

namespace {

using vask::test_support::TempDir;

// Takes its arguments by value because argv needs writable pointers into them, which stay valid
// until the call ends. A failed ASSERT leaves only this function and the calling test goes on, so
// the output of a failed tool may be missing later.
void run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  gint status = 0;
  g_autofree char* err = nullptr;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err, &status,
                           &error))
      << error->message;
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << args[0] << " " << args[1] << ": " << err;
}

std::string slurp(const std::filesystem::path& p) {
  std::ostringstream s;
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

// The line ends are dropped here and `join` puts one after each line, so a file that ends in a
// line break survives the round trip unchanged.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Flips one bit of the decoded base64 line `index` at byte `at`.
std::string flip_in_line(const std::string& file, size_t index, size_t at) {
  // The changed bytes are encoded again, so the line stays valid base64 of the same length. The
  // failure then has to come from the check itself and not from decoding.
  auto lines = lines_of(file);
  auto raw = vask::base64_decode_strict(lines[index]);
  EXPECT_TRUE(raw.has_value());
  (*raw)[at] ^= 1;
  lines[index] = vask::base64_encode(*raw);
  return join(lines);
}

class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    // The -W option makes a key without a password, so signing later does not stop to ask for one.
    run({"minisign", "-G", "-W", "-p", (dir.path() / "a.pub").string(), "-s", (dir.path() / "a.key").string()});
    run({"minisign", "-G", "-W", "-p", (dir.path() / "b.pub").string(), "-s", (dir.path() / "b.key").string()});
    dir.write("pkg", package);
  }
  std::string sign(const char* key, bool legacy, const std::string& comment) {
    std::vector<std::string> args{
        "minisign", "-S",    "-s", (dir.path() / key).string(),      "-m", (dir.path() / "pkg").string(),
        "-t",       comment, "-x", (dir.path() / "pkg.sig").string()};
    // The flag goes in right after "-S". Each call writes the same "pkg.sig", which is why the
    // text is returned and not the path.
    if (legacy) args.insert(args.begin() + 2, "-l");
    run(args);
    return slurp(dir.path() / "pkg.sig");
  }
  platform::MinisignPublicKey key(const char* name) {
    auto k = platform::parse_minisign_public_key(slurp(dir.path() / name));
    EXPECT_TRUE(k.has_value()) << k.error();
    return *k;
  }
  // The span only borrows the string, which must outlive the verification.
  std::span<const uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  }

  TempDir dir;
  // The length is given because the text holds a zero byte; without it the package would end after
  // "package bytes ".
  std::string package = std::string("package bytes \0 with a zero", 27);
};

TEST_F(Minisign, BothAlgorithmsVerifyAndAnswerTheTrustedComment) {
  for (bool legacy : {false, true}) {
    auto sig = sign("a.key", legacy, "vask-desktop 1.0.26 linux-x86_64");
    // The signature line starts with two algorithm letters: "Ed" encodes to "RW" for the legacy
    // form, and "ED" to "RU" for the prehashed one.
    EXPECT_EQ(lines_of(sig)[1].substr(0, 2), legacy ? "RW" : "RU") << "algorithm as minisign writes it";
    auto comment = platform::verify_minisign(bytes(package), sig, key("a.pub"));
    ASSERT_TRUE(comment.has_value()) << comment.error();
    EXPECT_EQ(*comment, "vask-desktop 1.0.26 linux-x86_64");
  }
}

TEST_F(Minisign, EveryAlteredPartFails) {
  const std::string good = sign("a.key", false, "vask-desktop 1.0.26 linux-x86_64");
  auto a = key("a.pub");
  auto other = key("b.pub");
  // Carrying the right id, this key gets past the comparison of ids, so only the signature
  // arithmetic can reject it.
  auto same_id_other_key = other;
  same_id_other_key.key_id = a.key_id;
  std::string changed_package = package;
  changed_package[3] ^= 1;
  auto changed_comment = lines_of(good);
  changed_comment[2] = "trusted comment: vask-desktop 1.0.99 linux-x86_64";
  auto bad_base64 = lines_of(good);
  bad_base64[1].insert(5, "!");

  // The decoded signature line holds 2 algorithm bytes, 8 of key id and 64 of signature, so byte 4
  // falls in the id and byte 20 in the signature. The trusted comment is covered by the global
  // signature on the last line.
  struct Case {
    const char* what;
    std::string data;
    std::string sig;
    platform::MinisignPublicKey key;
  } cases[] = {
      {"another key", package, good, other},
      {"same key id, other key", package, good, same_id_other_key},
      {"flipped package byte", changed_package, good, a},
      {"flipped key id in signature", package, flip_in_line(good, 1, 4), a},
      {"flipped signature byte", package, flip_in_line(good, 1, 20), a},
      {"changed trusted comment", package, join(changed_comment), a},
      {"flipped global signature", package, flip_in_line(good, 3, 7), a},
      {"bad base64", package, join(bad_base64), a},
      {"three lines", package, join({lines_of(good)[0], lines_of(good)[1], lines_of(good)[2]}), a},
  };
  for (const auto& c : cases) {
    auto r = platform::verify_minisign(bytes(c.data), c.sig, c.key);
    ASSERT_FALSE(r.has_value()) << c.what;
    // The interface turns any text naming the signature into its one signature message.
    EXPECT_NE(r.error().find("signature"), std::string::npos) << c.what << ": " << r.error();
  }
}

TEST_F(Minisign, PublicKeyFileIsChecked) {
  const std::string good = slurp(dir.path() / "a.pub");
  auto lines = lines_of(good);
  // In turn: an empty file, a key line without the comment line above it, a key line one character
  // short, and one that starts with "RUR". That last one still decodes to the full length but
  // names the algorithm "ED", which belongs to signatures and not to public keys.
  for (const std::string& bad : {std::string(), lines[1] + "\n", lines[0] + "\n" + lines[1].substr(1) + "\n",
                                 lines[0] + "\nRUR" + lines[1].substr(3) + "\n"})
    EXPECT_FALSE(platform::parse_minisign_public_key(bad).has_value()) << bad;
}

}  // namespace
