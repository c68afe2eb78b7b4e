#pragma once
// The files-tool test session under the name some tests use.
#include "tools/files/files_tool_fixture.hpp"

namespace ostrel::tools::test_support {

using FilesFixture = FilesToolFixture;

}  // namespace ostrel::tools::test_support
