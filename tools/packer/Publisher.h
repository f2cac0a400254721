#pragma once
// Turns a content source into what is shipped: the content server tree (Publish) and the package's
// built-in data (Package).
//
// Publish writes, for every app, into <out>/<platform>/<channel>/<version>/: every listed file under its
// path, the packs <app>bytes.zip, <app>.zip and <app>raw.zip each with its "md5|size" metadata file
// <pack>.txt, and, after every app's files, the version files <app>.txt, so that a client never sees a
// version file before its files. Every file and pack goes into the tree's object store too, and each version
// folder that changes gets its next release (ReleaseStore.h): a device still installing the last release
// keeps getting what that release lists, since it asks for <path>?<digest>. With a content key, each metadata
// file and version file gets its detached signature <file>.sig carrying the release
// (runtime/hotupdate/ContentSignature.h), written just before the file itself. PlanPublish tells beforehand
// which versions are new, unchanged or changed; PublishHazards what would stop devices from taking it.
//
// Package writes <package>/StreamingAssets/: config.json, mainapp.txt and, for Android (and the desktop
// players, which read the same form), bytes.zip, mainapp.zip, mainappraw.zip and each local sub-app's
// <name>.txt and <name>.zip; iOS installs by copying the folder, so there the files stand unpacked under
// their paths instead of the packs.
#include "engine/hotcode/Signature.h"
#include "tools/packer/ContentSource.h"
#include "tools/packer/Progress.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace packer {

enum class VersionState {
    New,       // no version file of the app in its version folder yet
    Unchanged, // the same version file: publishing again rewrites the same bytes
    Changed,   // another version file is published there
};

// What publishing one app does.
struct AppPublish {
    std::string name;
    std::int32_t version = 0;
    std::filesystem::path versionFile; // <out>/<platform>/<channel>/<version>/<app>.txt
    std::string versionText;           // the version file to write
    VersionState state = VersionState::New;
    std::string folder;        // below the tree: "android/production/12"
    std::uint32_t release = 0; // the folder's release this publish writes (its last one when unchanged)
    std::size_t files = 0;
    std::uintmax_t bytes = 0; // of the files
    std::size_t packs = 0;
    std::optional<std::uintmax_t> packBytes; // once the packs are written
    // Changed: files the published version file lists and the new one does not; removed after the new
    // version file is in place.
    std::vector<std::string> orphans;
};

struct PublishResult {
    bool ok = false;
    std::string error;
    std::vector<std::filesystem::path> written; // version files, packs and metadata files, in writing order
    std::vector<AppPublish> apps;               // Publish only
};

// The app's version file: one "path|md5" line per file, sorted by path.
std::string VersionFileText(const AppContent& app);

// Reads the digests of every file and the version files already published; writes nothing.
std::vector<AppPublish> PlanPublish(const Content& content, const std::filesystem::path& out);

// What in the plan would stop devices from taking it, one line each: a version folder signed so far that would
// be published unsigned or under another key (devices with the content key would refuse every update), or a
// game-logic module whose release is below the one published there (devices that loaded it refuse the older
// one). Empty: safe to publish. contentKey: the public key of the key publishing signs with.
std::vector<std::string> PublishHazards(const Content& content, const std::filesystem::path& out,
                                        const std::vector<AppPublish>& plan,
                                        const std::optional<engine::PublicKey>& contentKey);

PublishResult Publish(const Content& content, const std::filesystem::path& out, const Progress& progress = {},
                      const std::optional<engine::PrivateKey>& contentKey = std::nullopt);
// Publishes into out as planned by PlanPublish for the same content and out.
PublishResult Publish(const Content& content, const std::filesystem::path& out, std::vector<AppPublish> plan,
                      const Progress& progress = {},
                      const std::optional<engine::PrivateKey>& contentKey = std::nullopt);

// Needs the description's "package" settings and at least one sub-app (the launch configuration's version
// list must not be empty).
PublishResult Package(const Content& content, const std::filesystem::path& packageDir, const Progress& progress = {});

} // namespace packer
