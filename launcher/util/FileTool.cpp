/*
 * Reads, writes, hashes, copies, clears and collects files and folders, and takes path strings
 * apart. Reading runs from ReadAll through DecodeText to SplitLines. Saving bytes replaces the
 * file atomically, while the text overloads write straight into it through WriteAll. The recursive
 * copies and CollectionFile take a finished one-level listing from List, handle its files, then
 * call themselves for its subfolders. The collecting functions append to the caller's list and do
 * not clear it first.
 */
#include "launcher/util/FileTool.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/data/Digest.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/TextConverter.h"

namespace Orvane {
namespace {

namespace fs = std::filesystem;

// Gives failures of the C and engine file calls the same exception type that std::filesystem
// throws, so callers can catch both alike.
[[noreturn]] void ThrowFs(const std::string& what, const std::string& path, int err) {
  throw fs::filesystem_error("FileTool: " + what, path, std::error_code(err, std::generic_category()));
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` would match at each position and the loop would not end.
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again: "/" to "//" turns "a/b" into "a//b" and stops.
    pos += to.size();
  }
  return text;
}

// The one-exception copy builds backslash-separated paths; the file system it was made for
// reads a run of backslashes as one separator, and so do we when such a path reaches it.
std::string NativePath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '\\') {
      out += path[i];
      continue;
    }
    // One slash stands for the whole run, which the inner loop then skips: "a", four backslashes
    // and "b" become "a/b". Forward slashes already in the path are copied one by one.
    out += '/';
    while (i + 1 < path.size() && path[i + 1] == '\\') ++i;
  }
  return out;
}

// Empty pieces are kept, so the result has one piece more than there are separators: "/a/" gives
// "", "a" and "". Empty text gives a single empty piece, never an empty vector.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(separator, start);
    if (pos == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

// Missing parent folders are made as well. A link to a folder counts as a folder and is left
// alone.
void EnsureFolder(const std::string& path) {
  if (fs::is_directory(path)) return;
  fs::create_directories(path);
}

struct Entry {
  std::string name;      // last component
  std::string fullPath;  // absolute
  fs::path path;         // as listed
};

struct Listing {
  std::vector<Entry> files;
  std::vector<Entry> folders;
};

// One pass over the folder, in the file system's order. Links count as what they point to; a
// link that points nowhere counts as a file.
Listing List(const std::string& folder) {
  Listing listing;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    // With an error code, a failed status query yields false instead of an exception that would
    // end the whole listing.
    std::error_code ec;
    bool isFolder = entry.is_directory(ec);
    Entry e{entry.path().filename().string(), fs::absolute(entry.path()).string(), entry.path()};
    (isFolder ? listing.folders : listing.files).push_back(std::move(e));
  }
  return listing;
}

std::string ReadAll(const std::string& path) {
  std::string data;
  if (std::optional<Engine::FileError> failed = Engine::ReadFileInto(path, data)) {
    ThrowFs(failed->step == Engine::FileError::Step::Open ? "cannot open file" : "cannot read file", path,
            failed->error);
  }
  return data;
}

void WriteAll(const std::string& path, std::string_view data) {
  // Mode "wb" truncates an existing file before anything is written, so empty data leaves an empty
  // file.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) ThrowFs("cannot create file", path, errno);
  bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  // errno is saved at once because fclose may change it.
  int err = errno;
  // fclose flushes buffered data, so a write error such as a full disk may show up only here. An
  // earlier fwrite error keeps its own code.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) ThrowFs("cannot write file", path, err);
}

std::string FromUtf16(std::string_view bytes, const char* charset) {
  std::optional<std::string> text = Engine::ConvertToUtf8(bytes, charset);
  if (!text) throw std::runtime_error(std::string("FileTool: no converter for ") + charset);
  return std::move(*text);
}

// The byte-order mark picks the encoding and is removed: the bytes FF FE 41 00 give "A". Data
// without a mark is returned unchanged and is not checked for valid UTF-8.
std::string DecodeText(std::string data) {
  if (data.starts_with("\xEF\xBB\xBF")) return data.substr(3);
  // UTF-16 after its byte-order mark; unpaired surrogates and an odd last byte become U+FFFD.
  if (data.starts_with("\xFF\xFE")) return FromUtf16(std::string_view(data).substr(2), "UTF-16LE");
  if (data.starts_with("\xFE\xFF")) return FromUtf16(std::string_view(data).substr(2), "UTF-16BE");
  return data;
}

// Accepts "\n", "\r" and "\r\n" as line ends. Blank lines are kept, but a final line end adds no
// empty line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(std::move(line));
    // A moved-from string has an unspecified value, so it is cleared before the next line is
    // gathered.
    line.clear();
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void CopyOneException(const std::string& srcdir, const std::string& desPath,
                      const std::string& exception) {
  // Each "/" becomes four backslashes, which NativePath folds back into one "/" before the file
  // system sees the path, so "a/b" still opens "a/b".
  const std::string src = ReplaceAll(srcdir, "/", "\\\\\\\\");
  const std::string des = ReplaceAll(desPath, "/", "\\\\\\\\");
  EnsureFolder(NativePath(des));
  Listing listing = List(NativePath(src));
  for (const Entry& file : listing.files) {
    // The ending is compared with the absolute path, so it may include folder names. An empty
    // exception matches every file, and then none is copied at this level.
    if (file.fullPath.ends_with(exception)) continue;
    fs::copy_file(file.path, NativePath(des + "\\\\" + file.name),
                  fs::copy_options::overwrite_existing);
  }
  // Subfolders are copied with ".zip" as the ending to pass over, so `exception` governs only the
  // files directly in srcdir.
  for (const Entry& folder : listing.folders)
    CopyOneException(folder.fullPath, des + "\\\\" + folder.name, ".zip");
}

bool IsScriptFolder(const std::string& name) {
  return name == "Start" || name == "Lobby" || name.starts_with("Game_");
}

// Looks at the direct subfolders only, except that below "Start" every level is searched, whatever
// the folders there are called. With Start/UI and Game_1 in the folder, the short names collected
// are "Start", "UI" and "Game_1", in listing order.
void CollectScriptFolders(const std::string& folderName, bool isFullName,
                          std::vector<std::string>& list, bool passOverVscode) {
  for (const Entry& folder : List(folderName).folders) {
    if (passOverVscode && folder.name == ".vscode") continue;
    if (IsScriptFolder(folder.name)) list.push_back(isFullName ? folder.fullPath : folder.name);
    if (folder.name == "Start")
      FileTool::CollectionBuildSubLuadFolder(folder.fullPath, isFullName, list);
  }
}

// The extension as the collection compares it: from the last ".", included; "" without one.
std::string ExtensionOf(const std::string& name) {
  // A leading dot counts too, unlike in fs::path::extension: ".lua" gives ".lua". Only the last
  // part is taken, so "a.tar.gz" gives ".gz".
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

// --- digests ---

std::string FileTool::GetFileMd5(const std::string& fileName) {
  // A path that is absent or not a regular file gives "", so callers can tell it from a failed
  // hash, which throws.
  std::error_code ec;
  if (!fs::is_regular_file(fileName, ec)) return "";
  try {
    return Engine::Digest::Md5FileHex(fileName);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("GetMD5HashFromFile() fail,error:") + e.what());
  }
}

std::string FileTool::GetMD5Hash(std::span<const uint8_t> bytedata) {
  try {
    return Engine::Digest::Md5Hex(bytedata);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("GetMD5Hash() fail,error:") + e.what());
  }
}

// --- sizes and folders ---

uint64_t FileTool::GetFileSize(const std::string& fileName) { return fs::file_size(fileName); }

void FileTool::MakeSureFolderExists(const std::string& folderPath) { EnsureFolder(folderPath); }

// --- reading and saving ---

std::string FileTool::FileRead(const std::string& path) { return DecodeText(ReadAll(path)); }

std::vector<std::string> FileTool::ReadFile(const std::string& path) {
  return SplitLines(FileRead(path));
}

void FileTool::SaveFile(std::span<const uint8_t> bytes, const std::string& path,
                        const std::string& filePathName) {
  // Stored files are the app's own: folders made here and the file are owner-only.
  Engine::CreateFolders(path, Engine::OwnerOnlyFolder);
  // The two strings are joined without a separator, so one of them must supply the slash. With
  // path "data/" and filePathName "a/b/c.txt", the last slash is at 3, "data/a/b/" is created, and
  // the file lands inside it.
  size_t slash = filePathName.rfind('/');
  if (slash != std::string::npos) Engine::CreateFolders(path + filePathName.substr(0, slash + 1), Engine::OwnerOnlyFolder);
  // Stored files (the downloaded module among them) are replaced atomically and flushed.
  Engine::WriteFileAtomic(path + filePathName, bytes, /*flush=*/true, Engine::OwnerOnlyFile);
}

// Expects the folder to exist already, and joins path and fileName without adding a slash.
void FileTool::SaveFile(const std::string& txt, const std::string& path,
                        const std::string& fileName) {
  WriteAll(path + fileName, txt);
}

// Every line gets a "\n", the last one included, so lines read from a "\r\n" file are saved with
// "\n". An empty list writes an empty file.
void FileTool::SaveFile(const std::string& path, const std::vector<std::string>& allLine) {
  std::string text;
  for (const std::string& line : allLine) {
    text += line;
    text += '\n';
  }
  WriteAll(path, text);
}

Engine::Task FileTool::SaveFileTest(std::span<const uint8_t> bytes, const std::string& path,
                                    const std::string& filePathName) {
  // A copy, so that the caller's buffer may go away before the worker gets to it.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  // Both strings are captured by value for the same reason as the bytes: the references may be
  // gone when the worker runs.
  return Engine::ThreadPool::Run([copy = std::move(copy), path, filePathName] {
    SaveFile(copy, path, filePathName);
  });
}

// --- copying ---

void FileTool::CopyDirectory(const std::string& srcdir, const std::string& desPath,
                             const std::string& exception) {
  CopyOneException(srcdir, desPath, exception);
}

void FileTool::CopyDirectory(const std::string& srcdir, const std::string& desPath,
                             const std::vector<std::string>& exceptions) {
  // desPath must lie outside srcdir. It is created before srcdir is listed, so a target inside
  // would turn up as a source folder and be copied into itself over and over.
  EnsureFolder(desPath);
  Listing listing = List(srcdir);
  for (const Entry& file : listing.files) {
    bool skipped = false;
    for (const std::string& exception : exceptions)
      if (file.fullPath.ends_with(exception)) skipped = true;
    if (skipped) continue;
    fs::copy_file(file.path, desPath + "/" + file.name, fs::copy_options::overwrite_existing);
  }
  for (const Entry& folder : listing.folders)
    CopyDirectory(folder.fullPath, desPath + "/" + folder.name, exceptions);
}

void FileTool::CopyDirectoryAll(const std::string& srcdir, const std::string& desPath) {
  EnsureFolder(desPath);
  Listing listing = List(srcdir);
  for (const Entry& file : listing.files) {
    if (file.name.ends_with(".meta")) continue;
    // Without an overwrite option an existing target file makes copy_file throw, unlike in the
    // CopyDirectory overloads.
    fs::copy_file(file.path, desPath + "/" + file.name, fs::copy_options::none);
  }
  for (const Entry& folder : listing.folders)
    CopyDirectoryAll(folder.fullPath, desPath + "/" + folder.name);
}

void FileTool::CopyLua(const std::string& srcdir, const std::string& desPath,
                       const std::string& suffix, const std::string& /*extension*/) {
  // Only files directly in srcdir are taken, and desPath must exist because it is not created
  // here.
  for (const Entry& file : List(srcdir).files) {
    if (file.name.ends_with(".meta") || !file.name.ends_with(".lua")) continue;
    // With suffix ".lua.txt", "main.lua" is copied as "main.lua.txt". Every ".lua" in the name is
    // replaced, not just the last.
    fs::copy_file(file.path, desPath + "/" + ReplaceAll(file.name, ".lua", suffix),
                  fs::copy_options::overwrite_existing);
  }
}

// --- clearing and deleting ---

void FileTool::ClearFolder(const std::string& path) {
  std::error_code ec;
  // A missing path, or one that is not a folder, counts as nothing to clear.
  if (!fs::is_directory(path, ec)) return;
  // Listed first, then deleted, so the listing never sees its own deletions.
  std::vector<fs::directory_entry> entries{fs::directory_iterator(path), fs::directory_iterator()};
  for (const fs::directory_entry& entry : entries) {
    // The status of the entry itself is read without following links, so a link to a folder is
    // removed as a link and the folder's contents stay.
    fs::file_status status = entry.symlink_status();
    if (fs::is_directory(status)) {
      // fs::remove deletes only empty folders, so the subfolder is emptied first. The folder
      // passed in by the outer caller remains.
      ClearFolder(entry.path().string());
      fs::remove(entry.path());
      continue;
    }
    // A read-only file (no owner write permission) is made writable first.
    if (!fs::is_symlink(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none)
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    fs::remove(entry.path());
  }
}

void FileTool::DeleteAllFileByExtension(const std::string& path, const std::string& extension,
                                        const std::string& exception) {
  std::vector<std::string> files;
  // The paths are gathered completely before the first removal. An empty extension selects every
  // file below `path`, and `exception` is then not consulted.
  CollectionFile(path, extension, files, exception);
  for (const std::string& file : files) fs::remove(file);
}

// --- collecting ---

void FileTool::CollectionFile(const std::string& folderName, const std::string& extension,
                              std::vector<std::string>& fileNameList, const std::string& exception) {
  Listing listing = List(folderName);
  for (const Entry& file : listing.files) {
    // `extension` includes its dot while `exception` goes without one: ".txt" with "lua.txt" takes
    // "a.txt" but not "a.lua.txt".
    bool taken = extension.empty() ||
                 (ExtensionOf(file.name) == extension && !file.name.ends_with("." + exception));
    if (taken) fileNameList.push_back(ReplaceAll(file.fullPath, "\\", "/"));
  }
  for (const Entry& folder : listing.folders)
    CollectionFile(folder.fullPath, extension, fileNameList, exception);
}

void FileTool::CollectionFolder(const std::string& folderName, bool isFullName,
                                std::vector<std::string>& list) {
  CollectScriptFolders(folderName, isFullName, list, /*passOverVscode=*/false);
}

void FileTool::CollectionBuildLuadFolder(const std::string& folderName, bool isFullName,
                                         std::vector<std::string>& list) {
  CollectScriptFolders(folderName, isFullName, list, /*passOverVscode=*/true);
}

void FileTool::CollectionBuildSubLuadFolder(const std::string& folderName, bool isFullName,
                                            std::vector<std::string>& list) {
  std::vector<Entry> folders = List(folderName).folders;
  for (const Entry& folder : folders)
    if (folder.name != ".vscode") list.push_back(isFullName ? folder.fullPath : folder.name);
  // Descending starts once the whole level has been added, so siblings A and B both come before
  // A's subfolder A1.
  for (const Entry& folder : folders) CollectionBuildSubLuadFolder(folder.fullPath, isFullName, list);
}

// --- path helpers ---

std::string FileTool::GetFolderName(const std::string& fullPath) {
  // The folder is the second-last piece: "a/b/c.txt" gives "b", and so does "a/b/", whose last
  // piece is empty. A path without a slash throws.
  std::vector<std::string> pieces = Split(fullPath, '/');
  if (pieces.size() < 2) throw std::out_of_range("FileTool: no folder in path \"" + fullPath + "\"");
  return pieces[pieces.size() - 2];
}

std::string FileTool::CreateRelativePath(const std::string& startFolder,
                                         const std::string& fullPath) {
  std::string rest = ReplaceAll(fullPath, fs::path(fullPath).filename().string(), "");
  size_t found = rest.find(startFolder);
  if (found == std::string::npos)
    throw std::out_of_range("FileTool: \"" + startFolder + "\" is not in \"" + fullPath + "\"");
  // The extra 1 steps over the slash after startFolder, which must therefore be given without one.
  // For "Assets" and "/p/Assets/ui/a.png", rest is "/p/Assets/ui/", found is 3 and cut is 10,
  // leaving "ui/" and finally "ui". A file directly in startFolder makes cut equal rest.size() and
  // gives "".
  size_t cut = found + startFolder.size() + 1;
  if (cut > rest.size())
    throw std::out_of_range("FileTool: nothing after \"" + startFolder + "\" in \"" + fullPath + "\"");
  rest = rest.substr(cut);
  if (rest == "/") return "";
  if (rest.ends_with("/")) return rest.substr(0, rest.rfind('/'));
  return rest;
}

void FileTool::CreatePath(const std::string& path, const std::string& resPath) {
  // The last piece is taken as a file name and gets no folder: "out" with "a/b/c.txt" makes out/a
  // and out/a/b. Without a slash nothing is created, not even `path`.
  if (resPath.find('/') == std::string::npos) return;
  std::vector<std::string> pieces = Split(resPath, '/');
  std::string folder = path;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    folder += "/" + pieces[i];
    EnsureFolder(folder);
  }
}

void FileTool::RenameFolder(const std::string& oldFullPath, const std::string& newFullPath) {
  std::error_code ec;
  // fs::rename can replace an existing target, so one is refused beforehand. Because links are not
  // followed, a link that points nowhere also counts as existing.
  if (fs::exists(fs::symlink_status(newFullPath, ec)))
    throw fs::filesystem_error("FileTool: rename target exists", oldFullPath, newFullPath,
                               std::make_error_code(std::errc::file_exists));
  fs::rename(oldFullPath, newFullPath);
}

void FileTool::FileContentReplace(const std::string& path, const std::string& srcStr,
                                  const std::string& desStr) {
  // Matching works line by line, so a srcStr containing a line break never matches. The file is
  // rewritten even when nothing matched, with "\n" line ends and without its byte-order mark.
  std::vector<std::string> lines = ReadFile(path);
  for (std::string& line : lines)
    if (!srcStr.empty() && line.find(srcStr) != std::string::npos) line = ReplaceAll(line, srcStr, desStr);
  SaveFile(path, lines);
}

}  // namespace Orvane
