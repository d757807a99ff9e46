// minisign verification against keys and signatures made here by Debian's minisign program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/minisign.h"
#include "update_fixtures/support.h"

namespace ferrodoc::update {
namespace {

using namespace testing;

// Views the string's bytes without copying them, as the span verifyMinisign takes for the file's
// contents; the view is only good while the string lives.
std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Decodes standard base64 (the '+' and '/' alphabet, with padding) into raw bytes. The buffer
// starts at the input's length, which is always at least the decoded size, and is then cut to the
// count that sodium reports.
std::string decode(const std::string& b64) {
  std::string out(b64.size(), '\0');
  size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(), b64.size(),
                    nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(len);
  return out;
}

// Splits on '\n' with getline, so a final newline adds no empty element and any '\r' stays at the
// end of its line; a signature file of four lines gives four elements.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Every element, the last one too, gets a '\n', so joinLines(lines(t)) returns t whenever t ends
// in a newline.
std::string joinLines(const std::vector<std::string>& ls) {
  std::string out;
  for (const auto& l : ls) out += l + "\n";
  return out;
}

// Keys and signatures are made once for the whole suite and are only read by the tests, so every
// test sees the same payload and the same three signatures.
class MinisignTest : public ::testing::Test {
 protected:
  // The payload must be on disk before it is signed. Both keys keep their files in the one
  // temporary folder.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    key_ = new MinisignKey(dir_->path, "release");
    otherKey_ = new MinisignKey(dir_->path, "other");
    // A 0x7f byte and a run of 0xa5 bytes make the payload binary rather than text.
    payload_ = "\x7f" "ELF installer bytes\n" + std::string(5000, '\xa5');
    writeText(dir_->path / "payload", payload_);
    prehashed_ = key_->sign(dir_->path / "payload");
    legacy_ = key_->sign(dir_->path / "payload", /*legacy=*/true);
    fromOtherKey_ = otherKey_->sign(dir_->path / "payload");
  }
  // Deletes in reverse order of creation, so the folder holding the keys' files goes last.
  static void TearDownTestSuite() {
    delete otherKey_;
    delete key_;
    delete dir_;
  }
  static inline TempDir* dir_;
  static inline MinisignKey *key_, *otherKey_;
  static inline std::string payload_, prehashed_, legacy_, fromOtherKey_;
};

TEST_F(MinisignTest, ReadsTheKeyFileMinisignWrites) {
  auto key = parseMinisignPublicKey(key_->publicKeyBase64);
  ASSERT_TRUE(key) << key.error();
  // minisign names the key id in the comment line.
  EXPECT_NE(readText(key_->publicKey).find(keyIdText(key->keyId)), std::string::npos);
}

// Each case first asserts that verification ran, because bytes that do not match give a false
// result, not an error, and then checks the bool.
TEST_F(MinisignTest, VerifiesBothFormsAndRejectsAnyChange) {
  std::string altered = payload_;
  // Flips the lowest bit of one byte inside the 0xa5 run, so the length stays the same.
  altered[100] ^= 0x01;
  std::string truncated = payload_.substr(0, payload_.size() - 1);
  std::string extended = payload_ + "\n";
  struct Case {
    const char* name;
    const std::string& file;
    const std::string& signature;
    bool valid;
  } cases[] = {
      {"prehashed", payload_, prehashed_, true},  {"legacy", payload_, legacy_, true},
      {"altered byte, prehashed", altered, prehashed_, false},
      {"altered byte, legacy", altered, legacy_, false},
      {"truncated", truncated, prehashed_, false}, {"extended", extended, legacy_, false},
      {"empty file", std::string(), prehashed_, false},
  };
  for (const auto& c : cases) {
    auto r = verifyMinisign(bytes(c.file), c.signature, key_->publicKeyBase64);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.valid) << c.name;
  }
}

// A key id that differs from ours is an error (the result holds no value), unlike a bad signature
// on the bytes.
TEST_F(MinisignTest, ASignatureFromAnotherKeyIsRefused) {
  auto r = verifyMinisign(bytes(payload_), fromOtherKey_, key_->publicKeyBase64);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("signed with another key"), std::string::npos) << r.error();

  // The other key's signature relabelled with our key id still fails on the bytes.
  auto ours = lines(decode(prehashed_));
  auto theirs = lines(decode(fromOtherKey_));
  std::string ourSig = decode(ours[1]), theirSig = decode(theirs[1]);
  theirSig.replace(2, 8, ourSig.substr(2, 8));
  theirs[1] = base64(theirSig);
  auto relabelled = verifyMinisign(bytes(payload_), base64(joinLines(theirs)), key_->publicKeyBase64);
  ASSERT_TRUE(relabelled) << relabelled.error();
  EXPECT_FALSE(*relabelled);
}

// The lines are: untrusted comment, signature, trusted comment, global signature. Every case
// changes one line and must give false, not an error.
TEST_F(MinisignTest, TheTrustedCommentAndTheAlgorithmAreCovered) {
  auto sig = lines(decode(prehashed_));
  ASSERT_EQ(sig.size(), 4u);
  struct Case {
    const char* name;
    int line;
    std::string replacement;
  } cases[] = {
      {"trusted comment changed", 2, "trusted comment: timestamp:1700000001"},
      {"trusted comment emptied", 2, "trusted comment: "},
      {"global signature of another comment", 3, lines(decode(legacy_))[3]},
      // Claiming the plain form for a prehashed signature must not verify either.
      {"algorithm flipped", 1, [&] {
         // Only the second tag byte changes, so the key id and signature bytes stay as they were.
         std::string raw = decode(sig[1]);
         raw[1] = 'd';
         return base64(raw);
       }()},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so only one line differs from the good signature.
    auto changed = sig;
    changed[c.line] = c.replacement;
    auto r = verifyMinisign(bytes(payload_), base64(joinLines(changed)), key_->publicKeyBase64);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_FALSE(*r) << c.name;
  }
  // The untrusted comment is not signed: changing it keeps the signature valid.
  auto untrusted = sig;
  untrusted[0] = "untrusted comment: anything";
  auto r = verifyMinisign(bytes(payload_), base64(joinLines(untrusted)), key_->publicKeyBase64);
  // Passes only when the result holds a value and that value is true.
  ASSERT_TRUE(r && *r);
}

// Each text below must give an error, not a false result: malformed input is told apart from a
// signature that does not match.
TEST_F(MinisignTest, MalformedSignaturesAndKeysAreErrors) {
  auto sig = lines(decode(prehashed_));
  // Replaces one line of the decoded signature file and re-encodes the whole text.
  auto withLine = [&](int i, const std::string& text) {
    auto copy = sig;
    copy[i] = text;
    return base64(joinLines(copy));
  };
  std::string rawSig = decode(sig[1]);
  std::string unknownAlgorithm = rawSig;
  // The first tag byte is changed, and the key id and signature bytes are kept.
  unknownAlgorithm[0] = 'X';
  const std::string signatures[] = {
      "",
      "not base64!",
      prehashed_.substr(0, prehashed_.size() - 4),  // whole groups gone
      prehashed_.substr(0, prehashed_.size() - 1),  // broken padding
      prehashed_ + "=",
      " " + prehashed_,
      base64(joinLines({sig[0], sig[1], sig[2]})),          // no global signature
      base64(joinLines({sig[0], sig[1], sig[2], sig[3], "extra"})),
      base64(joinLines({sig[1], sig[2], sig[3]})),          // no untrusted comment
      withLine(0, "comment: no prefix"),
      withLine(2, "timestamp:1700000000"),                 // trusted prefix missing
      withLine(1, sig[1].substr(0, sig[1].size() - 4)),    // short signature line
      withLine(1, base64(rawSig + "x")),                   // long signature line
      withLine(1, base64(unknownAlgorithm)),
      withLine(3, sig[3].substr(4)),
      withLine(3, "!" + sig[3].substr(1)),
      base64(joinLines(sig).insert(5, 1, '\0')),
  };
  for (const auto& s : signatures) {
    auto r = verifyMinisign(bytes(payload_), s, key_->publicKeyBase64);
    EXPECT_FALSE(r) << "accepted signature text: " << decode(s);
  }

  // The key file has two lines: a comment, then the base64 key line.
  auto pub = lines(readText(key_->publicKey));
  ASSERT_EQ(pub.size(), 2u);
  std::string rawKey = decode(pub[1]);
  std::string otherAlgorithm = rawKey;
  // Changes the second tag byte, keeping the key bytes' length.
  otherAlgorithm[1] = 'D';
  // Cut inside the key line itself: cutting the base64 of the whole text would only drop the
  // final line end whenever the file's length leaves it alone in the last group.
  std::string cutShort = readText(key_->publicKey);
  // find_last_not_of finds the key line's last character. Erasing from four bytes before the
  // position just after it removes that line's last four characters and the line end: "...ABCD\n"
  // becomes "...".
  cutShort.erase(cutShort.find_last_not_of("\r\n") + 1 - 4);
  const std::string keys[] = {
      "",
      "@@@@",
      base64(pub[1]),  // key line alone
      base64(joinLines({pub[0], pub[1], pub[1]})),
      base64(joinLines({"comment", pub[1]})),
      base64(joinLines({pub[0], base64(rawKey.substr(0, 41))})),
      base64(joinLines({pub[0], base64(otherAlgorithm)})),
      base64(cutShort),
  };
  for (const auto& k : keys) {
    auto r = verifyMinisign(bytes(payload_), prehashed_, k);
    EXPECT_FALSE(r) << "accepted key text: " << decode(k);
  }
  // Empty key text gives this exact message, not a base64 or format error.
  EXPECT_EQ(parseMinisignPublicKey("").error(), "no public key is configured for updates");
}

// Turns every '\n' into "\r\n" before re-encoding, so the reader must drop the '\r' on each line,
// and the verification must still succeed.
TEST_F(MinisignTest, CrlfLineEndsAreRead) {
  std::string text = decode(prehashed_);
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto r = verifyMinisign(bytes(payload_), base64(crlf), key_->publicKeyBase64);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(*r);
}

}  // namespace
}  // namespace ferrodoc::update
