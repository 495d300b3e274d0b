#pragma once
// The release format: the names of the files a release and a package hold, where they lie on
// the update server, and the metadata images that come with the module. The launcher reads what
// orvane-publish writes; both take every name from here.
//
//   persistent data folder  newest-release.sig: the statement of the newest release taken;
//                           key-chain.json: the newest key list taken and the newest timestamp
//   package data folder     config.bytes, FileInfos.txt, versions.csv, uigamestart,
//                           startLogo.png, startBg.png, the module bundle, the metadata bundles
//   update server, below a base URL:
//     version/keys/N.json                   the key lists, 1, 2, ... (KeyList.h; never changed)
//     version/PLATFORM/timestamp.json       the timestamp statement (TimestampStatement.h)
//     version/PLATFORM/version.txt          the version list ([{"channel", "version"}, ...])
//     version/PLATFORM/init/config.txt      the start-up document
//     version/PLATFORM/V/versions.csv       the manifest of version V
//     version/PLATFORM/V/versions.csv.sig   the signed release statement (ReleaseStatement.h)
//     version/PLATFORM/V/<row path>         the files the manifest lists (the bundles among them)
//     version/PLATFORM/V/delta/index.json   the patch index (PatchIndex.h), when the statement names it
//     version/PLATFORM/V/delta/<row path>.<md5>.zst              a row's file, zstd-compressed
//     version/PLATFORM/V/delta/<row path>.<base md5>-<md5>.patch a zstd patch from the file of MD5
//                                                                <base md5> to the row's file
//
// A version names one folder: a single plain path part. An empty version names the platform
// folder itself (the launcher's joins skip an empty part).

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Orvane::ReleaseFormat {

// ---- files of a package (and, where the launcher copies them, the persistent data folder)
inline constexpr char ConfigFile[] = "config.bytes";       // the build configuration (AppConfig JSON)
inline constexpr char FirstStartList[] = "FileInfos.txt";  // what the first start copies (PathAndName JSON)
inline constexpr char StartScreenBundle[] = "uigamestart";  // the start-screen bundle, and its template's name
inline constexpr char StartLogo[] = "startLogo.png";        // the start screen's logo picture
inline constexpr char StartBackground[] = "startBg.png";    // the start screen's background picture

// ---- files of a version folder (and of a package)
inline constexpr char ManifestFile[] = "versions.csv";               // the manifest
inline constexpr char ManifestSignatureFile[] = "versions.csv.sig";  // the signed release statement of the manifest

// ---- the launcher's own record, in the persistent data folder
// The release statement of the newest release the launcher took (a copy of its versions.csv.sig):
// an older release is refused.
inline constexpr char NewestReleaseFile[] = "newest-release.sig";
// The newest key list taken (its text), the root key it was walked from, and the issue time of
// the newest timestamp statement taken: an older one is refused.
inline constexpr char KeyChainFile[] = "key-chain.json";

// ---- the hot-update module
inline constexpr char ModuleBundle[] = "hotupdatedll";  // the module's bundle and manifest row path
inline constexpr char ModuleAsset[] = "HotUpdate.dll";  // the text asset in it whose bytes are the module image
inline constexpr char ModuleName[] = "HotUpdate";       // the module's assembly name
inline constexpr char EntryType[] = "Entry";            // the type whose static method starts it
inline constexpr char EntryMethod[] = "Run";            // that method, called without arguments

// One supplementary metadata image and the bundle that carries it (as a text asset named after
// the image, whose bytes are the image).
struct ORVANE_API MetadataImage {
  const char* image;   // "mscorlib.dll"
  const char* bundle;  // "mscorlibdll"
};
// In the order they are handed to the metadata runtime.
inline constexpr std::array<MetadataImage, 3> MetadataImages{{
    {"mscorlib.dll", "mscorlibdll"},
    {"System.dll", "systemdll"},
    {"System.Core.dll", "systemcoredll"},
}};

// ---- the update server's tree
inline constexpr char VersionRoot[] = "version";       // the folder of the platforms, below a base URL
inline constexpr char VersionListFile[] = "version.txt";  // in a platform folder
inline constexpr char InitFolder[] = "init";           // in a platform folder: the start-up document's
inline constexpr char InitFile[] = "config.txt";       // the start-up document, in InitFolder
inline constexpr char KeysFolder[] = "keys";           // in the version folder: the key lists
inline constexpr char TimestampFile[] = "timestamp.json";  // in a platform folder

// The most the launcher takes of each document from the update server: a longer one is a failed
// transfer, stopped as it arrives. (The module is held to its manifest row's size.)
inline constexpr uint64_t MaxVersionListBytes = uint64_t{1} << 20;  // version.txt, 1 MiB
inline constexpr uint64_t MaxInitBytes = uint64_t{1} << 20;         // init/config.txt, 1 MiB
inline constexpr uint64_t MaxManifestBytes = uint64_t{64} << 20;    // versions.csv, 64 MiB
inline constexpr uint64_t MaxSignatureBytes = uint64_t{64} << 10;   // versions.csv.sig, 64 KiB
inline constexpr uint64_t MaxKeyListBytes = uint64_t{64} << 10;     // keys/N.json, 64 KiB
inline constexpr uint64_t MaxTimestampBytes = uint64_t{2} << 20;    // timestamp.json, 2 MiB (it carries the version list)
inline constexpr uint64_t MaxPatchIndexBytes = uint64_t{64} << 20;  // delta/index.json, 64 MiB
// The most the launcher reads of its own small files (a longer one is unreadable, not read on).
inline constexpr uint64_t MaxConfigBytes = uint64_t{1} << 20;       // config.bytes, 1 MiB

// Whether a version from a server (a version list entry, a manifest row's version) may name a
// folder: one plain path part, not "." or "..", without "/", "\\" or a control character (CR,
// LF, ESC, NUL, ...: it would reach the log and every address built from it). An empty version
// is not one (callers that allow it, for the platform folder itself, test for it first).
inline bool SafeVersion(std::string_view version) {
  if (version.empty() || version == "." || version == "..") return false;
  for (char c : version) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

// "version/" + platform: a platform's folder relative to the server's root.
inline std::string PlatformFolder(std::string_view platform) {
  return std::string(VersionRoot) + "/" + std::string(platform);
}
// base + "/version/" + platform: a platform's folder below a base URL or server folder, the base
// used as given (one that ends in "/" keeps both slashes).
inline std::string PlatformPath(std::string_view base, std::string_view platform) {
  return std::string(base) + "/" + PlatformFolder(platform);
}
// base + "/version/keys/" + N + ".json": key list N below a base URL or server folder.
inline std::string KeyListPath(std::string_view base, int64_t number) {
  return std::string(base) + "/" + VersionRoot + "/" + KeysFolder + "/" + std::to_string(number) + ".json";
}
// "init/config.txt": the start-up document relative to a platform folder.
inline std::string InitDocument() { return std::string(InitFolder) + "/" + InitFile; }
// version + "/" + file, or file alone for an empty version: a release file relative to a
// platform folder.
inline std::string VersionFile(std::string_view version, std::string_view file) {
  return version.empty() ? std::string(file) : std::string(version) + "/" + std::string(file);
}

// ---- deltas: smaller ways to the files of a version, in its folder beside them
// Their names hold the MD5 of what they give (and of the file a patch starts from), so a name
// always stands for the same bytes and caches may keep them for good. A content file cannot lie
// below DeltaFolder.
inline constexpr char DeltaFolder[] = "delta";
inline constexpr char PatchIndexFile[] = "delta/index.json";  // relative to a version folder

// "delta/" + path + "." + md5 + ".zst": the compressed copy of a row's file.
inline std::string CompressedFile(std::string_view path, std::string_view md5) {
  return std::string(DeltaFolder) + "/" + std::string(path) + "." + std::string(md5) + ".zst";
}
// "delta/" + path + "." + baseMd5 + "-" + md5 + ".patch": the patch that makes the row's file
// (MD5 md5) from the file of MD5 baseMd5 at the same path.
inline std::string PatchFile(std::string_view path, std::string_view baseMd5, std::string_view md5) {
  return std::string(DeltaFolder) + "/" + std::string(path) + "." + std::string(baseMd5) + "-" + std::string(md5) +
         ".patch";
}

// A time of the release format (seconds since 1970 UTC) as people read it: "2026-01-31 17:05 UTC".
inline std::string ReadableTime(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  char text[40];
  if (!::gmtime_r(&time, &parts) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts) == 0)
    return std::to_string(seconds);
  return text;
}

}  // namespace Orvane::ReleaseFormat
