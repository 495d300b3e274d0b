#pragma once
// File and folder utilities for the launcher and the downloaded game code: MD5 digests, saving
// and reading files, recursive copies with exclusion rules, clearing folders, and collecting
// file and folder lists over a tree of script folders ("Start", "Lobby", "Game_*").
//
// Index: digests · sizes and folders · reading and saving · copying · clearing and deleting ·
// collecting · path helpers.
//
// Paths are plain strings. Where an operation joins two strings it joins them exactly as
// written below: no separator is added unless one is named. Listings come in the order the file
// system gives them; nothing is sorted. A listed entry's full path is its absolute path.
//
// Errors: the file system's own errors reach the caller as std::filesystem::filesystem_error,
// unchanged; work done before a failure is not undone. The digests wrap their failures in a
// std::runtime_error with a prefix of their own. Everything runs on the calling thread except
// SaveFileTest.
//
// Text files are written as UTF-8 without a byte-order mark, lines ending in "\n". Reading
// skips a UTF-8 byte-order mark and converts UTF-16 text (little or big endian, marked) to UTF-8.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/Export.h"
#include "engine/platform/ThreadPool.h"

namespace Orvane {

class ORVANE_API FileTool {
 public:
  FileTool() = default;

  // --- digests ---

  // 32 lower-case hex digits of the file's MD5; "" when no file exists there. Other failures:
  // std::runtime_error("GetMD5HashFromFile() fail,error:" + reason).
  static std::string GetFileMd5(const std::string& fileName);
  // 32 lower-case hex digits of the bytes' MD5. Failures: std::runtime_error("GetMD5Hash() fail,error:" + reason).
  static std::string GetMD5Hash(std::span<const uint8_t> bytedata);

  // --- sizes and folders ---

  static uint64_t GetFileSize(const std::string& fileName);
  // Creates the folder and its missing parents.
  static void MakeSureFolderExists(const std::string& folderPath);

  // --- reading and saving ---

  // The whole text of the file.
  static std::string FileRead(const std::string& path);
  // The file's lines, split at "\r\n", "\n" or "\r"; a final line break adds no empty line.
  static std::vector<std::string> ReadFile(const std::string& path);

  // Creates folder `path` (with parents) if missing; if `filePathName` holds "/", also creates
  // `path` + its part up to the last "/"; then writes `path` + `filePathName`. So `path` must end
  // in "/" (or `filePathName` start with one). The write is atomic and flushed: a crash leaves
  // the old file or the new one, never part of it. Folders it makes and the file are owner-only
  // (0700 / 0600).
  static void SaveFile(std::span<const uint8_t> bytes, const std::string& path,
                       const std::string& filePathName);
  // Writes `txt` to `path` + `fileName`, replacing it. Creates no folders.
  static void SaveFile(const std::string& txt, const std::string& path, const std::string& fileName);
  // Writes each string as a line (each ending in "\n") to `path`, replacing it.
  static void SaveFile(const std::string& path, const std::vector<std::string>& allLine);
  // The bytes form of SaveFile on a thread-pool worker; the bytes are copied first. A failure
  // ends the task faulted (its exception() is the filesystem_error); nothing is raised here.
  // Do not touch the same file until the task is done.
  static Engine::Task SaveFileTest(std::span<const uint8_t> bytes, const std::string& path,
                                   const std::string& filePathName);

  // --- copying ---

  // Every "/" in both paths becomes four backslashes; files whose full path ends with
  // `exception` are skipped; files go to `desPath` + two backslashes + name, replacing any;
  // subfolders recurse with `desPath` + two backslashes + name and the exception ".zip". The
  // file system reads each run of backslashes as one separator.
  static void CopyDirectory(const std::string& srcdir, const std::string& desPath,
                            const std::string& exception);
  // Files whose full path ends with any of `exceptions` are skipped; files go to `desPath` +
  // "/" + name, replacing any; subfolders recurse with the same list.
  static void CopyDirectory(const std::string& srcdir, const std::string& desPath,
                            const std::vector<std::string>& exceptions);
  // Copies everything but "*.meta" files to `desPath` + "/" + name. An existing destination
  // file fails the copy at that file.
  static void CopyDirectoryAll(const std::string& srcdir, const std::string& desPath);
  // Copies the "*.lua" files directly in `srcdir` (not "*.meta") to `desPath` + "/" + the name
  // with every ".lua" replaced by `suffix`, replacing any. No subfolders; `desPath` must exist;
  // `extension` is not used.
  static void CopyLua(const std::string& srcdir, const std::string& desPath,
                      const std::string& suffix, const std::string& extension);

  // --- clearing and deleting ---

  // Deletes everything inside folder `path` (read-only files included); the folder stays. A
  // missing folder is left alone. Links are deleted, never followed.
  static void ClearFolder(const std::string& path);
  // Deletes the files CollectionFile(path, extension, …, exception) lists; folders stay. A
  // missing folder fails.
  static void DeleteAllFileByExtension(const std::string& path, const std::string& extension,
                                       const std::string& exception);

  // --- collecting (the lists are appended to) ---

  // Appends the full paths ("\" turned into "/") of the files in the tree whose extension (from
  // the last ".", included) is `extension` and whose name does not end with "." + `exception`;
  // every file when `extension` is empty. A folder's own files come before its subfolders'.
  static void CollectionFile(const std::string& folderName, const std::string& extension,
                             std::vector<std::string>& fileNameList, const std::string& exception);
  // Appends the subfolders of `folderName` named "Start", "Lobby" or "Game_*" (full path or
  // name); right after "Start" come its subfolders, as CollectionBuildSubLuadFolder lists them.
  static void CollectionFolder(const std::string& folderName, bool isFullName,
                               std::vector<std::string>& list);
  // CollectionFolder, passing over ".vscode" first; the same list.
  static void CollectionBuildLuadFolder(const std::string& folderName, bool isFullName,
                                        std::vector<std::string>& list);
  // Appends every subfolder of `folderName` but ".vscode", then does the same inside each
  // subfolder (".vscode" included), so a folder's children precede its grandchildren.
  static void CollectionBuildSubLuadFolder(const std::string& folderName, bool isFullName,
                                           std::vector<std::string>& list);

  // --- path helpers ---

  // The second-to-last piece of `fullPath` split at "/" ("a/b/c.txt" → "b", "a/b/" → "b").
  // std::out_of_range when there is no "/".
  static std::string GetFolderName(const std::string& fullPath);
  // The folder path of `fullPath` below `startFolder`: "Assets/Lua" and
  // "C:/proj/Assets/Lua/Game_1/ui/main.lua" give "Game_1/ui"; a file directly in the start
  // folder gives "". std::out_of_range when `startFolder` is not in the path.
  static std::string CreateRelativePath(const std::string& startFolder, const std::string& fullPath);
  // For `resPath` "x/y/z.png" creates `path`/x and `path`/x/y; nothing when `resPath` has no "/".
  static void CreatePath(const std::string& path, const std::string& resPath);
  // Moves the folder; fails if `newFullPath` exists.
  static void RenameFolder(const std::string& oldFullPath, const std::string& newFullPath);
  // Replaces every `srcStr` by `desStr` in each line of the file and writes the lines back
  // ("\n" line ends, no byte-order mark). An empty `srcStr` replaces nothing.
  static void FileContentReplace(const std::string& path, const std::string& srcStr,
                                 const std::string& desStr);
};

}  // namespace Orvane
