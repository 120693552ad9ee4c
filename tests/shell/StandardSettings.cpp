#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The notices and the version check read the standard settings: for this test program they live
// in a temporary folder, never in the user's own.
class StandardSettingsInTemporaryFolder : public testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder_->isValid());
        qputenv("PLOVIK_CONFIG_DIR", folder_->path().toUtf8());
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

[[maybe_unused]] testing::Environment* const standardSettings =
    testing::AddGlobalTestEnvironment(new StandardSettingsInTemporaryFolder);

} // namespace
