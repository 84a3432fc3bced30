// The test program opens editors as the deliverables do: their wiring is in place before any test
// runs, and a "--unit-tests" editor shows the product's self-test suites.
#include "LoudnessEditorWiring.h"

#include <gtest/gtest.h>

namespace
{
class LoudnessEditorsEnvironment : public testing::Environment
{
public:
    void SetUp() override { installLoudnessEditors(); }
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment (new LoudnessEditorsEnvironment);
} // namespace
