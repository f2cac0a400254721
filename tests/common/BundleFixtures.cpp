/*
 * Turns bundle specs into a packer plan and has the packer build it. The plan names its source
 * files by path, so the bytes are first written to a temporary directory that must last until the
 * build returns.
 */
#include "tests/common/BundleFixtures.h"

#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"
#include "tools/packer/BundleBuilder.h"

#include <gtest/gtest.h>

namespace testing_support {

void BuildBundles(const std::filesystem::path& root, const std::string& folder, const std::vector<BundleSpec>& bundles,
                  const std::string& tag) {
    TempDir sources;
    const std::filesystem::path out = root / folder;
    // The plan takes the last part of the folder: "a/b" gives "b".
    packer::FolderPlan plan{out.filename().string(), {}};
    for (const BundleSpec& spec : bundles) {
        packer::BundlePlan bundle{spec.name, {}, spec.dependencies};
        // One source directory per bundle keeps equal file names in different bundles apart.
        const auto marker = sources.path() / spec.name / "marker.txt";
        WriteBytes(marker, Bytes(spec.name + tag));
        bundle.files.push_back({marker, engine::EntryType::Text, kMarkerEntry});
        for (const BundleFileSpec& file : spec.files) {
            const auto path = sources.path() / spec.name / file.path;
            WriteBytes(path, file.bytes);
            bundle.files.push_back({path, file.type, file.name});
        }
        plan.bundles.push_back(std::move(bundle));
    }
    const packer::BuildResult result = packer::BuildBundles(plan, out);
    ASSERT_TRUE(result.ok) << result.error;
}

} // namespace testing_support
