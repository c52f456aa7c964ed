// Removing a sandbox's tree on Windows: names only a \\?\ path reaches,
// read-only entries, paths past MAX_PATH, a link out of the tree, and an
// entry that resists, named with the system's text.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/sandbox_tree.h"
#include "platform/system_message_windows.h"

namespace {

namespace fs = std::filesystem;

std::wstring Extended(const fs::path& path) {
  std::wstring full = fs::absolute(path).native();
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  return L"\\\\?\\" + full;
}

bool Exists(const fs::path& path) {
  return GetFileAttributesW(Extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Makes `name` below `directory` through its \\?\ path; false on failure.
bool MakeFile(const std::wstring& directory, const std::wstring& name, DWORD attributes = 0) {
  const HANDLE file = CreateFileW((directory + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

fs::path Scratch(const char* name) {
  return fs::temp_directory_path() /
         (std::string(name) + "_" + std::to_string(GetCurrentProcessId()));
}

TEST(RemoveTree, ReachesEveryNameAndOpensUpReadOnlyEntries) {
  const fs::path root = Scratch("remove_tree_names");
  const std::wstring tree = Extended(root);
  ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr)) << GetLastError();
  // Names that a plain path turns into something else.
  for (const wchar_t* name : {L"x.", L"space ", L"con", L"nul.txt", L"COM1"}) {
    EXPECT_TRUE(MakeFile(tree, name)) << GetLastError();
  }
  EXPECT_TRUE(MakeFile(tree, L"read_only.txt", FILE_ATTRIBUTE_READONLY)) << GetLastError();
  const std::wstring read_only_directory = tree + L"\\read_only_directory";
  ASSERT_TRUE(CreateDirectoryW(read_only_directory.c_str(), nullptr)) << GetLastError();
  EXPECT_TRUE(MakeFile(read_only_directory, L"inner.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(SetFileAttributesW(read_only_directory.c_str(), FILE_ATTRIBUTE_READONLY));
  // A path well past MAX_PATH.
  std::wstring deep = tree;
  for (int level = 0; level < 8; ++level) {
    deep += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + level));
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
  }
  ASSERT_GT(deep.size(), 400u);
  EXPECT_TRUE(MakeFile(deep, L"deep."));

  EXPECT_EQ(platform::RemoveTree(root), std::nullopt);
  EXPECT_FALSE(Exists(root));
}

// The link is made on the build machine (Wine cannot make one), where Wine
// shows it as a reparse point. It is never entered: what it points at stays.
// Windows removes such a link as itself; Wine 8 refuses to, and then the
// failure must name the link, not anything behind it.
TEST(RemoveTree, ALinkToAnOutsideDirectoryIsNeverEntered) {
  const fs::path fixture = fs::path(WINDOWS_TESTS_REMOVAL_FIXTURE);
  const fs::path link = fixture / "tree" / "link";
  const DWORD attributes = GetFileAttributesW(Extended(link).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no reparse point at " << link.string()
                 << " (the build makes it; it goes once this test has run)";
  }
  const std::optional<std::string> failure = platform::RemoveTree(fixture / "tree");
  EXPECT_TRUE(Exists(fixture / "outside" / "keep.txt"));
  if (failure) {
    EXPECT_TRUE(failure->starts_with("cannot remove " + (fixture / "tree").string() + "\\link: "))
        << *failure;
    EXPECT_TRUE(Exists(link));
  } else {
    EXPECT_FALSE(Exists(fixture / "tree"));
  }
}

TEST(RemoveTree, AnEntryThatResistsIsNamedWithTheSystemsText) {
  const fs::path root = Scratch("remove_tree_held");
  const std::wstring tree = Extended(root);
  ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr)) << GetLastError();
  ASSERT_TRUE(MakeFile(tree, L"gone.txt"));
  // Open without FILE_SHARE_DELETE: nobody may delete it meanwhile.
  const HANDLE held = CreateFileW((tree + L"\\held.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();

  const std::optional<std::string> failure = platform::RemoveTree(root);
  const bool gone_removed = !Exists(root / "gone.txt");
  CloseHandle(held);

  EXPECT_EQ(failure, "cannot remove " + root.string() +
                         "\\held.txt: " + platform::SystemMessage(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(gone_removed);
  EXPECT_EQ(platform::RemoveTree(root), std::nullopt);
}

}  // namespace
