#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app/dropped_files.h"

namespace ferrodoc {
namespace {

namespace fs = std::filesystem;

// What the web view would read: the file the answer hands over, from its start.
std::string bodyOf(AssetResponse& r) {
  if (!r.file) return std::string(r.body.begin(), r.body.end());
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(r.file->fd, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  return out;
}

TEST(DroppedFiles, EachDroppedFileIsReadableOnceAndNothingElse) {
  fs::path dir = fs::temp_directory_path() / "ferrodoc-drop-test";
  fs::create_directories(dir);
  std::ofstream(dir / "a.pdf", std::ios::binary) << "%PDF-1.7 bytes";
  std::ofstream(dir / "secret.txt") << "not dropped";

  DroppedFiles drops;
  std::string url = drops.add((dir / "a.pdf").string());
  ASSERT_TRUE(url.starts_with("ferrodoc://app/__drop/"));
  EXPECT_GE(url.size() - std::string("ferrodoc://app/__drop/").size(), 64u);

  auto first = drops.serve(url);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  ASSERT_TRUE(first->file);
  EXPECT_EQ(first->file->length, 14u);
  EXPECT_EQ(bodyOf(*first), "%PDF-1.7 bytes");
  EXPECT_EQ(drops.serve(url)->status, 404);  // used up

  for (const char* other : {"ferrodoc://app/__drop/", "ferrodoc://app/__drop/../secret.txt",
                            "ferrodoc://app/__drop/0000000000000000000000000000000000000000"})
    EXPECT_EQ(drops.serve(other)->status, 404) << other;
  EXPECT_FALSE(drops.serve("ferrodoc://app/index.html"));  // not a drop address: the table's

  EXPECT_NE(drops.add((dir / "a.pdf").string()), url);  // a new address every time
  EXPECT_EQ(drops.serve(drops.add(dir.string()))->status, 404);  // a folder is not a file
  fs::remove_all(dir);
}

TEST(DroppedFiles, DropScriptCarriesNamesAsJson) {
  fs::path dir = fs::temp_directory_path() / "ferrodoc-drop-names";
  fs::create_directories(dir);
  const fs::path odd = dir / "we\"ird <b> name.pdf";
  std::ofstream(odd) << "x";
  DroppedFiles drops;
  std::string script = drops.dropScript(10, 20, {odd.string()});
  EXPECT_NE(script.find("window.__ferrodocDrop(10.000000,20.000000,[{"), std::string::npos) << script;
  EXPECT_NE(script.find(R"("name":"we\"ird <b> name.pdf")"), std::string::npos) << script;
  EXPECT_TRUE(script.ends_with("}],0,0);")) << script;
  fs::remove_all(dir);
}

// A drop with a folder, a file without permission, a vanished file, a named pipe and an item
// with no local path still delivers its readable files; the rest are only counted.
TEST(DroppedFiles, UnreadableItemsAreCountedAndLeftOut) {
  fs::path dir = fs::temp_directory_path() / "ferrodoc-drop-mixed";
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "a.pdf") << "%PDF-1.7 a";
  std::ofstream(dir / "b.pdf") << "%PDF-1.7 b";
  std::ofstream(dir / "locked.pdf") << "secret";
  fs::permissions(dir / "locked.pdf", fs::perms::none);
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;  // root reads a file without permission bits

  DroppedFiles drops;
  const std::string script = drops.dropScript(
      1, 2,
      {(dir / "a.pdf").string(), (dir / "folder").string(), (dir / "locked.pdf").string(),
       (dir / "gone.pdf").string(), (dir / "pipe.pdf").string(), "", "relative.pdf",
       (dir / "b.pdf").string()});
  const std::string tail = "]," + std::to_string(root ? 5 : 6) + ",0);";
  EXPECT_TRUE(script.ends_with(tail)) << script;
  EXPECT_NE(script.find(R"("name":"a.pdf")"), std::string::npos) << script;
  EXPECT_NE(script.find(R"("name":"b.pdf")"), std::string::npos) << script;
  for (const char* left : {"folder", "gone.pdf", "pipe.pdf", "relative.pdf"})
    EXPECT_EQ(script.find(left), std::string::npos) << left;

  // A readable file that went away after the drop: 404, which the page counts as skipped.
  const std::string url = drops.add((dir / "b.pdf").string());
  fs::remove(dir / "b.pdf");
  EXPECT_EQ(drops.serve(url)->status, 404);
  // A pipe swapped in after the drop does not hang the reader.
  const std::string pipeUrl = drops.add((dir / "pipe.pdf").string());
  EXPECT_EQ(drops.serve(pipeUrl)->status, 404);

  fs::permissions(dir / "locked.pdf", fs::perms::owner_all);
  fs::remove_all(dir);
}

// A file larger than the page can hold is left out of the drop and never read; one that grows
// past that after the drop is refused with a plain answer. Sparse: no disk is used.
TEST(DroppedFiles, AFileTooLargeForThePageIsLeftOutAndNeverRead) {
  fs::path dir = fs::temp_directory_path() / "ferrodoc-drop-large";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path huge = dir / "huge.pdf", edge = dir / "edge.pdf";
  std::ofstream(huge) << "%PDF";
  std::ofstream(edge) << "%PDF";
  fs::resize_file(huge, uint64_t(64) << 30);
  fs::resize_file(edge, kMaxDroppedBytes);

  DroppedFiles drops;
  const std::string script = drops.dropScript(0, 0, {huge.string(), edge.string()});
  EXPECT_EQ(script.find("huge.pdf"), std::string::npos) << script;
  EXPECT_NE(script.find(R"("name":"edge.pdf")"), std::string::npos) << script;
  EXPECT_TRUE(script.ends_with("],1,1);")) << script;  // skipped, and why

  const std::string url = drops.add(edge.string());
  auto whole = drops.serve(url);  // handed over as a file, not read into memory
  ASSERT_TRUE(whole && whole->file);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->file->length, kMaxDroppedBytes);
  EXPECT_TRUE(whole->body.empty());

  const std::string grown = drops.add(edge.string());
  fs::resize_file(edge, kMaxDroppedBytes + 1);
  auto refused = drops.serve(grown);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_FALSE(refused->file);
  EXPECT_EQ(std::string(refused->body.begin(), refused->body.end()),
            "the dropped file is larger than the page can hold");
  fs::remove_all(dir);
}

// The read takes exactly the file that was dropped: whatever is put at its name since (a link
// to another file, another file renamed there) is refused, while a dropped link still gives the
// file it led to at the drop.
TEST(DroppedFiles, AFileSwappedInAfterTheDropIsRefused) {
  fs::path dir = fs::temp_directory_path() / "ferrodoc-drop-swap";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "secret.txt") << "not dropped";
  const auto answer = [](std::optional<AssetResponse> r) {
    return std::to_string(r->status) + " " + bodyOf(*r);
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& dropped)> swap;
  } cases[] = {
      {"a link to another file", [&](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(dir / "secret.txt", p);
       }},
      {"another file renamed there", [&](const fs::path& p) {
         std::ofstream(dir / "other.pdf") << "other bytes";
         fs::rename(dir / "other.pdf", p);
       }},
      {"a link to a link", [&](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(dir / "secret.txt", dir / "hop");
         fs::create_symlink(dir / "hop", p);
       }},
  };
  DroppedFiles drops;
  for (const Case& c : cases) {
    const fs::path dropped = dir / "a.pdf";
    fs::remove(dropped);
    fs::remove(dir / "hop");
    std::ofstream(dropped) << "%PDF dropped";
    const std::string url = drops.add(dropped.string());
    c.swap(dropped);
    EXPECT_EQ(answer(drops.serve(url)), "404 the dropped item is not a file") << c.what;
  }

  // A link the user dropped: the file it named then, and only that one.
  std::ofstream(dir / "target.pdf") << "%PDF target";
  fs::create_symlink(dir / "target.pdf", dir / "link.pdf");
  EXPECT_EQ(answer(drops.serve(drops.add((dir / "link.pdf").string()))), "200 %PDF target");
  const std::string url = drops.add((dir / "link.pdf").string());
  fs::remove(dir / "link.pdf");
  fs::create_symlink(dir / "secret.txt", dir / "link.pdf");
  EXPECT_EQ(answer(drops.serve(url)), "200 %PDF target");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ferrodoc
