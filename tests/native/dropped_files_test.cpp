#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/dropped_files.h"

namespace ferrodoc {
namespace {

namespace fs = std::filesystem;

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
  EXPECT_EQ(std::string(first->body.begin(), first->body.end()), "%PDF-1.7 bytes");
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
  DroppedFiles drops;
  std::string script = drops.dropScript(10, 20, {"/tmp/we\"ird <b> name.pdf"});
  EXPECT_NE(script.find("window.__ferrodocDrop(10.000000,20.000000,[{"), std::string::npos) << script;
  EXPECT_NE(script.find(R"("name":"we\"ird <b> name.pdf")"), std::string::npos) << script;
}

}  // namespace
}  // namespace ferrodoc
