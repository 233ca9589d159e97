// The test programs take the fixtures' slow-to-make files (the demo's encoded
// sounds and streams) from the cache the build fills beside them, unless the
// environment names another.
#include <cstdlib>
#include "support/test_paths.h"

namespace {
const bool kCacheNamed = [] { return setenv("VORUNDEL_FIXTURE_CACHE", kTestFixtureCacheDir, 0) == 0; }();
}  // namespace
