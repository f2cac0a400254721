#pragma once
// Turns a content source into what is shipped: the content server tree (Publish) and the package's
// built-in data (Package).
//
// Publish writes, for every app, into <out>/<platform>/<channel>/<version>/: every listed file under its
// path, the packs <app>bytes.zip, <app>.zip and <app>raw.zip each with its "md5|size" metadata file
// <pack>.txt, and last the version file <app>.txt, so that a client never sees a version file before its
// files. With a content key, each metadata file and version file gets its detached signature <file>.sig
// (runtime/hotupdate/ContentSignature.h), written just before the file itself.
//
// Package writes <package>/StreamingAssets/: config.json, mainapp.txt and, for Android (and the desktop
// players, which read the same form), bytes.zip, mainapp.zip, mainappraw.zip and each local sub-app's
// <name>.txt and <name>.zip; iOS installs by copying the folder, so there the files stand unpacked under
// their paths instead of the packs.
#include "engine/hotcode/Signature.h"
#include "tools/packer/ContentSource.h"
#include "tools/packer/Progress.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace packer {

struct PublishResult {
    bool ok = false;
    std::string error;
    std::vector<std::filesystem::path> written; // version files, packs and metadata files, in writing order
};

// The app's version file: one "path|md5" line per file, sorted by path.
std::string VersionFileText(const AppContent& app);

PublishResult Publish(const Content& content, const std::filesystem::path& out, const Progress& progress = {},
                      const std::optional<engine::PrivateKey>& contentKey = std::nullopt);

// Needs the description's "package" settings and at least one sub-app (the launch configuration's version
// list must not be empty).
PublishResult Package(const Content& content, const std::filesystem::path& packageDir, const Progress& progress = {});

} // namespace packer
